/*
 * Sets up the window's start. WriteStartPage writes and shows the default page and writes out the
 * carried bank only when nothing is at DatabasePath. ConnectDatabase then connects, binds the
 * record set and starts the index's worker, or else disables the keyword box and the update
 * button.
 */
#include "bank/StartPage.h"

#include <system_error>

#include "bank/EmbeddedBank.h"
#include "bank/FileWrite.h"
#include "bank/QuestionBank.h"
#include "bank/SearchIndex.h"
#include "bank/Templates.h"
#include "controls/Controls.h"
#include "text/GbkCodec.h"

void WriteStartPage(Controls& ui, QuestionBank& bank) {
  if (WriteFileReplacing(bank.ResultPagePath, DefaultPage())) {
    ui.SetAddress(Control::超文本浏览框1, bank.ResultPagePath);
  }
  std::error_code error;
  // symlink_status: a dangling link is still "a file that exists" and is left alone.
  if (std::filesystem::exists(std::filesystem::symlink_status(bank.DatabasePath, error))) return;
  const QByteArray carried = EmbeddedQuestionBank();
  // An empty carried bank counts as a failed write-out and leaves the file untouched.
  const bool written =
      !carried.isEmpty() &&
      WriteFileIfAbsent(
          bank.DatabasePath,
          std::string_view(carried.constData(), static_cast<std::size_t>(carried.size())));
  ui.SetText(Control::透明标签1,
             Utf8ToGbk(written ? "试题数据库写出成功！" : "试题数据库写出失败！"));
}

bool ConnectDatabase(Controls& ui, QuestionBank& bank) {
  if (Connect(bank.数据库连接1, bank.DatabasePath)) {
    ui.SetTextColour(Control::透明标签1, kSilver);
    ui.SetText(Control::透明标签1, Utf8ToGbk("试题数据库连接成功！"));
    BindRecordSet(bank.记录集1, bank.数据库连接1);
    // Started only after the record set is bound on a successful connect.
    PrepareSearchIndex(bank.数据库连接1);
    return true;
  }
  ui.SetTextColour(Control::透明标签1, kWhite);
  ui.SetDisabled(Control::编辑框1, true);
  ui.SetDisabled(Control::图形按钮3, true);
  ui.SetText(Control::透明标签1, Utf8ToGbk("试题数据库连接失败！"));
  return false;
}
