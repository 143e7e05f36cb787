#pragma once
#include <functional>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "text/Text.h"

class Controls;
struct QuestionBank;

using ReplacePair = std::pair<std::string_view, std::string_view>;

// Applies the pairs (find text → replacement) one after the other, each to the
// result of the previous one, by the text rules: every occurrence from the
// start, ASCII letters without regard to case, whole characters only, inserted
// text not scanned again, an empty find text changing nothing.
Text ReplacePairs(std::string_view text, std::initializer_list<ReplacePair> pairs);

// As one pair of ReplacePairs, but only in the text between tags (a tag runs
// from "<" to the next ">"), so the keyword can never rewrite the markup.
Text ReplaceOutsideTags(std::string_view html, std::string_view find, std::string_view replacement);

// `found` in the colour the page shows what was searched for in.
Text Highlighted(std::string_view found);

// Whether a question of this type is a multiple-choice one, which the
// challenge switch leaves out.
bool IsMultipleChoice(std::string_view type);

// One question of the bank, as a result page shows it.
struct QuestionRow {
  Text subject, answer, problemOption, type;
};

// A result page made question by question. Each finished piece goes to `sink`
// at once, so a page of thousands of questions is never held whole. Every
// question's block has its answer in front, its correct options marked and
// `keyword` highlighted wherever it stands outside the markup.
class ResultPage {
 public:
  using Sink = std::function<void(std::string_view piece)>;

  // With `leaveOutMultipleChoice` (the challenge switch) multiple-choice
  // questions get no block.
  ResultPage(const Text& keyword, bool leaveOutMultipleChoice, Sink sink);
  ResultPage(const ResultPage&) = delete;
  ResultPage& operator=(const ResultPage&) = delete;

  // The question's block; false when it was left out.
  bool Add(const QuestionRow& row);
  // The end of the page; the sink has the whole page only after this.
  void Finish();
  // The questions on the page so far.
  int Count() const { return count_; }

 private:
  Text keyword_, highlight_;
  bool leaveOutMultipleChoice_;
  Sink sink_;
  int count_ = 0;
  Text blocks_;  // only when the page template cannot be cut
  std::vector<Text> answerChars_;  // room for an answer's characters, kept from row to row
};

// The whole page for these rows, as RenderResults writes it.
Text ResultPageText(const Text& keyword, const std::vector<QuestionRow>& rows,
                    bool leaveOutMultipleChoice = false);

// Turns the rows just opened in 记录集1 into the result page: writes it to
// ResultPagePath, shows it, reports the count in the status line, closes the
// record set and returns the number of questions on the page.
int RenderResults(Controls& ui, QuestionBank& bank);
