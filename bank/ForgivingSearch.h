#pragma once
// The forgiving search: when neither the question texts nor the option texts
// hold the keyword as typed, the questions that hold most of it once both are
// in their normal form (text/NormalForm.h), measured as bank/Likeness.h says.
// It finds a question copied from a quiz that shows it differently from the
// bank: blanks, punctuation, spaces, widths, a number in front, the options
// pasted after it, a character or two misread.
#include <vector>

#include "bank/ForgivingIndex.h"
#include "text/Text.h"

class Controls;
struct QuestionBank;

namespace forgiving {

// A keyword shorter than this, once in its normal form, finds nothing here:
// too little of a question to tell one from another.
inline constexpr std::size_t kLeastCharacters = 4;

// The share of the keyword a question must hold to be shown, chosen by
// measuring (bench/ForgivingMeasure.cpp, the sentences and changes of the
// tests): no question of the shipped bank holds more than 0.22 of a sentence
// that is in none of them (0.26 in a generated bank of 100,000), while every
// fifth question of it, changed, holds its keyword to 1.0 with blanks,
// spaces, numbers, mixed or in part, 0.50 without punctuation, 0.33 with its
// options; with one character misread 7 of 883 and with two 116 of 863 fall
// below, all short questions whose two or three telling characters were hit.
inline constexpr double kThreshold = 0.30;

inline constexpr int kMostShown = 20;

struct Options {
  double threshold = kThreshold;
  int most = kMostShown;
  bool leaveOutMultipleChoice = false;  // the challenge switch
};

struct Found {
  Row row;
  double score = 0;          // the share of the keyword held
  double questionShare = 0;  // the share of the question in common runs
  // The question's text and its options (as ProblemOption holds them) with
  // the runs the keyword matched, two characters or more, highlighted in the
  // keyword's colour; an option's letter is never inside a highlight.
  Text subject, problemOption;
};

// The questions of `bank` most like `keyword`, best first: by score, then by
// the share of the question in common runs, then by ID.
std::vector<Found> FindLike(IndexedBank& bank, const Text& keyword, const Options& options = {});

// The share of `keyword` the question with this ID holds, threshold or not;
// 0 for a keyword too short or a question not in the bank.
double ScoreOf(IndexedBank& bank, const Text& keyword, std::int64_t id);

}  // namespace forgiving

// The third step of a search that found nothing, on the window's thread: the
// forgiving search for the keyword in 编辑框1 over the bank the search's
// connection is open on. When it finds questions it writes the result page
// with them, shows it, reports "未找到原题，共有N条相近试题" and returns their
// number; otherwise it changes nothing and returns 0.
int SearchForgiving(Controls& ui, QuestionBank& bank);
