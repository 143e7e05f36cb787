/*
 * Searches in three steps on the window's thread: the question texts, then the option texts, then
 * the forgiving search. Each step runs only when the one before rendered no question, and all
 * share 记录集1 through RenderResults.
 */
#include "bank/Search.h"

#include "bank/ForgivingSearch.h"
#include "bank/QuestionBank.h"
#include "bank/ResultPage.h"
#include "bank/SearchIndex.h"
#include "controls/Controls.h"
#include "text/GbkCodec.h"

void StartSearch(Controls& ui, QuestionBank& bank) {
  if (ui.GetText(Control::编辑框1).empty()) {
    ui.SetText(Control::透明标签1, Utf8ToGbk("输入框不能为空，请输入试题关键词进行查询。"));
    return;
  }
  if (ui.Visible(Control::超级按钮1)) {
    ui.SetPeriod(Control::时钟1, 0);
    ui.SetVisible(Control::超级按钮1, false);
  }
  OpenKeywordQuery(bank.记录集1, SearchColumn::Subject, ui.GetText(Control::编辑框1));
  // RenderResults closes the record set; a nonzero count ends the search here and clears the
  // keyword.
  if (RenderResults(ui, bank) != 0) {
    ui.SetText(Control::编辑框1, {});
    return;
  }
  SearchInOptions(ui, bank);
}

void SearchInOptions(Controls& ui, QuestionBank& bank) {
  OpenKeywordQuery(bank.记录集1, SearchColumn::ProblemOption, ui.GetText(Control::编辑框1));
  // Found nowhere as typed: the questions most like it, if any are.
  if (RenderResults(ui, bank) == 0 && SearchForgiving(ui, bank) == 0) {
    ui.SetText(Control::透明标签1, Utf8ToGbk("非常抱歉，没有收录该试题！"));
  }
  // The keyword box is emptied whether any step found questions or none did.
  ui.SetText(Control::编辑框1, {});
}
