#include "bank/ResultPage.h"

#include <utility>
#include <vector>

#include "bank/FileWrite.h"
#include "bank/QuestionBank.h"
#include "bank/Templates.h"
#include "controls/Controls.h"
#include "text/GbkCodec.h"
#include "text/SplitChars.h"
#include "text/TextRules.h"

Text ReplacePairs(std::string_view text, std::initializer_list<ReplacePair> pairs) {
  Text result(text);
  for (const auto& [find, replacement] : pairs) {
    result = text::ReplaceAll(result, find, replacement, true);
  }
  return result;
}

Text ReplaceOutsideTags(std::string_view html, std::string_view find,
                        std::string_view replacement) {
  return text::ReplaceAllOutside(html, '<', '>', find, replacement, true);
}

Text Highlighted(std::string_view found) {
  Text text = "<font color=\"#FF6633\">";
  text += found;
  text += "</font>";
  return text;
}

bool IsMultipleChoice(std::string_view type) {
  static const Text multipleChoice = Utf8ToGbk("多选题");
  return type == multipleChoice;
}

namespace {

const Text kColourSlot = Utf8ToGbk("[颜色]");
const Text kQuestionSlot = Utf8ToGbk("[问题]");
const Text kAnswerSlot = Utf8ToGbk("[答案]");
const Text kOptionsSlot = Utf8ToGbk("[选项]");
const Text kAnswerColourSlot = Utf8ToGbk("[答案颜色]");

void AppendHighlightedOption(Text& list, const Text& option) {
  list += "<li><font class=\"text\">";
  list += option;
  list += "</font></li>";
}
void AppendPlainOption(Text& list, const Text& option) {
  list += "<li>";
  list += option;
  list += "</li>";
}

// The options of one question as list items: the correct ones highlighted; for
// an answer of several letters only the correct ones, in option order.
// `answerChars` is room for the answer's characters, kept from row to row.
Text OptionList(const Text& storedOptions, const Text& answer, std::vector<Text>& answerChars) {
  const std::vector<Text> options = text::Split(storedOptions, "/pelox/");
  SplitChars(answer, answerChars);
  Text list;
  // Room for every option with the longer markup, so the list grows once.
  list.reserve(storedOptions.size() + options.size() * 40);
  for (const Text& option : options) {
    // Left(option, 1), without making a text of it for every option.
    const std::string_view letter = std::string_view(option).substr(0, 1);
    if (answer.empty()) {
      // Nothing to mark, but the user still sees what was asked.
      AppendPlainOption(list, option);
    } else if (answer.size() == 1) {
      if (letter == answer) {
        AppendHighlightedOption(list, option);
      } else {
        AppendPlainOption(list, option);
      }
    } else {
      for (const Text& c : answerChars)
        if (letter == c) AppendHighlightedOption(list, option);
    }
  }
  return list;
}

bool HoldsBracket(std::string_view text) { return text.find('[') != std::string_view::npos; }
bool EndsInAscii(std::string_view text) {
  return !text.empty() && static_cast<unsigned char>(text.back()) < 0x80;
}

// The item template with its colour filled in, as every block begins.
const Text& ColouredItem() {
  static const Text item = ReplacePairs(ItemTemplate(), {{kColourSlot, "#F8F8FF"}});
  return item;
}

// The coloured item cut at its slots, for filling it without scanning it
// three times per question. Filling slot by slot finds each slot where the
// template has it, and only there, as long as the texts put in hold no "[":
// every slot begins with one, the template holds no other, and the walk over
// the block lands on each slot's "[" because an ASCII byte stands before the
// two slots filled after text was put in. Checked once, here.
struct ItemPieces {
  bool usable = false;
  Text beforeAnswer, beforeQuestion, beforeOptions, afterOptions;
};

const ItemPieces& Pieces() {
  static const ItemPieces pieces = [] {
    ItemPieces cut;
    const Text& item = ColouredItem();
    const int answer = text::Find(item, kAnswerSlot, 1, true);
    const int question = text::Find(item, kQuestionSlot, 1, true);
    const int options = text::Find(item, kOptionsSlot, 1, true);
    if (answer < 1 || question < answer || options < question) return cut;
    auto piece = [&item](int from, int to) {  // 1-based, `to` excluded
      return item.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from));
    };
    cut.beforeAnswer = piece(1, answer);
    cut.beforeQuestion = piece(answer + static_cast<int>(kAnswerSlot.size()), question);
    cut.beforeOptions = piece(question + static_cast<int>(kQuestionSlot.size()), options);
    cut.afterOptions = item.substr(static_cast<std::size_t>(options - 1) + kOptionsSlot.size());
    cut.usable = !HoldsBracket(cut.beforeAnswer) && !HoldsBracket(cut.beforeQuestion) &&
                 !HoldsBracket(cut.beforeOptions) && !HoldsBracket(cut.afterOptions) &&
                 EndsInAscii(cut.beforeAnswer) && EndsInAscii(cut.beforeOptions) &&
                 EndsInAscii(cut.afterOptions);
    return cut;
  }();
  return pieces;
}

// The item with the question, its answer and its option list put in, in that
// order, each slot replaced wherever the block holds it by then.
Text FilledItem(const Text& question, const Text& answer, const Text& options) {
  const ItemPieces& pieces = Pieces();
  if (pieces.usable && !HoldsBracket(question) && !HoldsBracket(answer) && !HoldsBracket(options)) {
    Text block;
    block.reserve(ColouredItem().size() + question.size() + answer.size() + options.size());
    block += pieces.beforeAnswer;
    block += answer;
    block += pieces.beforeQuestion;
    block += question;
    block += pieces.beforeOptions;
    block += options;
    block += pieces.afterOptions;
    return block;
  }
  Text block = ReplacePairs(ColouredItem(), {{kQuestionSlot, question}});
  block = ReplacePairs(block, {{kAnswerSlot, answer}});
  return ReplacePairs(block, {{kOptionsSlot, options}});
}

// The page template cut at "[ul]", the answer colour filled in on both sides,
// so the page can be written block by block as the rows come instead of being
// held whole. Filling "[ul]" with the blocks and then the colour over the
// whole page gives the same bytes as filling the colour in each block on its
// own: the part before the blocks ends in an ASCII byte that begins no colour
// slot, and every block ends with the item's closing tag, so no slot can run
// from one part into the next and the walk enters each part in step.
struct PagePieces {
  bool usable = false;
  Text head, tail;
};

const PagePieces& PageParts() {
  static const PagePieces pieces = [] {
    PagePieces cut;
    const Text& page = PageTemplate();
    const Text slot = "[ul]";
    const int at = text::Find(page, slot, 1, true);
    if (at < 1 || text::Find(page, slot, at + 1, true) > 0) return cut;
    const std::string_view head =
        std::string_view(page).substr(0, static_cast<std::size_t>(at - 1));
    const std::string_view tail = std::string_view(page).substr(at - 1 + slot.size());
    cut.head = text::ReplaceAll(head, kAnswerColourSlot, "#FF3030", true);
    cut.tail = text::ReplaceAll(tail, kAnswerColourSlot, "#FF3030", true);
    bool slotMayStraddle = false;
    for (std::size_t k = 1; k < kAnswerColourSlot.size() && k <= head.size(); ++k)
      slotMayStraddle |= head.substr(head.size() - k) == kAnswerColourSlot.substr(0, k);
    // A block keeps the item's end as it is: the slots and the keyword are
    // filled in before it, and a closing tag is never rewritten.
    const Text& itemEnd = Pieces().afterOptions;
    cut.usable = EndsInAscii(head) && !slotMayStraddle && Pieces().usable && !itemEnd.empty() &&
                 itemEnd.back() == '>' && kAnswerColourSlot.find('>') == Text::npos;
    return cut;
  }();
  return pieces;
}

}  // namespace

ResultPage::ResultPage(const Text& keyword, bool leaveOutMultipleChoice, Sink sink)
    : keyword_(keyword),
      highlight_(Highlighted(keyword)),
      leaveOutMultipleChoice_(leaveOutMultipleChoice),
      sink_(std::move(sink)) {
  if (PageParts().usable) sink_(PageParts().head);
}

bool ResultPage::Add(const QuestionRow& row) {
  if (leaveOutMultipleChoice_ && IsMultipleChoice(row.type)) return false;
  const Text block = ReplaceOutsideTags(
      FilledItem(text::ReplaceAll(row.subject, keyword_, highlight_, true), row.answer,
                 OptionList(row.problemOption, row.answer, answerChars_)),
      keyword_, highlight_);
  const PagePieces& parts = PageParts();
  if (!parts.usable) {
    blocks_ += block;
  } else if (HoldsBracket(block)) {
    sink_(text::ReplaceAll(block, kAnswerColourSlot, "#FF3030", true));
  } else {
    sink_(block);
  }
  ++count_;
  return true;
}

void ResultPage::Finish() {
  const PagePieces& parts = PageParts();
  if (parts.usable) {
    sink_(parts.tail);
  } else {
    sink_(ReplacePairs(PageTemplate(), {{"[ul]", blocks_}, {kAnswerColourSlot, "#FF3030"}}));
  }
}

Text ResultPageText(const Text& keyword, const std::vector<QuestionRow>& rows,
                    bool leaveOutMultipleChoice) {
  Text page;
  ResultPage builder(keyword, leaveOutMultipleChoice,
                     [&page](std::string_view piece) { page += piece; });
  for (const QuestionRow& row : rows) builder.Add(row);
  builder.Finish();
  return page;
}

int RenderResults(Controls& ui, QuestionBank& bank) {
  RecordSet& records = bank.记录集1;
  // Nothing else runs on the window's thread while the rows are walked, so
  // the keyword and the switch cannot change on the way: each is read once.
  const bool leaveOutMultipleChoice = ui.Checked(Control::图形按钮4);
  ReplacingWriter file(bank.ResultPagePath);
  ResultPage page(ui.GetText(Control::编辑框1), leaveOutMultipleChoice,
                  [&file](std::string_view piece) { file.Append(piece); });
  QuestionRow row;
  for (MoveFirst(records); !AtEnd(records); MoveNext(records)) {
    // The type decides only whether the question is left out.
    if (leaveOutMultipleChoice) ReadText(records, "type", &row.type);
    ReadText(records, "subject", &row.subject);
    ReadText(records, "Answer", &row.answer);
    ReadText(records, "ProblemOption", &row.problemOption);
    page.Add(row);
  }
  page.Finish();

  ui.SetText(Control::透明标签1,
             Utf8ToGbk("共查到") + std::to_string(page.Count()) + Utf8ToGbk("条试题"));
  if (file.Commit()) ui.SetAddress(Control::超文本浏览框1, bank.ResultPagePath);
  Close(records);
  return page.Count();
}
