#pragma once
// How much of a keyword a question holds, both in their normal forms
// (text/NormalForm.h): the measure of the forgiving search.
//
// The keyword and the question are laid over each other in tiles, common runs
// of two characters or more, the longest first, no character used twice
// (greedy string tiling). Every pair of neighbouring keyword characters that
// lies inside a tile is held; a run of three characters or more counts in
// full, one of two half, so that words shared by chance weigh little against
// a question that holds the keyword's own runs. A pair weighs less the
// more questions of the bank hold it, so that the phrases every question of a
// kind shares ("的下一句是") decide less than the words that tell questions
// apart. Pairs across a gap are in no one's count: a blank matches whatever
// the question has there.
#include <cstdint>
#include <string_view>
#include <vector>

#include "text/NormalForm.h"
#include "text/Text.h"

namespace likeness {

// Stands between the parts of a question (its text, each option): no tile
// and no pair runs across it.
inline constexpr text::NormalUnit kBreak = 2;

// A question laid out for comparing: its text, then each option, a break
// between every two; for every unit the part it comes from (0: the text, k:
// the k-th option) and, when asked for, where it stands there.
struct QuestionForm {
  std::vector<text::NormalUnit> units;
  std::vector<std::uint16_t> parts;
  std::vector<text::NormalText::Span> spans;
};
// `options` are the pieces of ProblemOption. Only the first kMostUnits units
// are compared: a question that long is no question.
void MakeQuestionForm(std::string_view subject, const std::vector<Text>& options,
                      QuestionForm& form, bool withSpans);
inline constexpr std::size_t kMostUnits = 4096;

// The keyword is cut to this many units: no one pastes more of a question,
// and the work per question grows with it.
inline constexpr std::size_t kMostKeywordUnits = 256;

// A pair of neighbouring characters, as the index files it; none for a pair
// with a gap or a break.
inline bool IsPair(text::NormalUnit a, text::NormalUnit b) { return a > kBreak && b > kBreak; }
inline std::uint32_t PairKey(text::NormalUnit a, text::NormalUnit b) {
  return static_cast<std::uint32_t>(a) << 16 | b;
}

// The weight of a pair that `holders` of `questions` questions hold: 1 for a
// pair one question holds (or none), falling with the cube of the share of
// the logarithm, log(questions / holders) / log(questions), towards
// kLeastWeight for a pair every question holds. The frame a whole kind of
// question shares ("下列诗句中，与……出自同一位诗人的有？") weighs next to
// nothing, so a question of that frame about a line the bank does not hold
// is held by none.
double PairWeight(std::int64_t holders, std::int64_t questions);
inline constexpr double kLeastWeight = 0.02;

// A run the keyword and the question share.
struct Tile {
  int keywordAt, questionAt, length;  // in units
};

struct Result {
  double score = 0;          // the share of the keyword held, 0 to 1
  double questionShare = 0;  // the share of the question's characters in tiles
  std::vector<Tile> tiles;
};

// `pairWeights[i]` is the weight of the keyword's pair (i, i+1), 0 where there
// is none. A keyword without pairs is held by nothing.
Result Compare(const std::vector<text::NormalUnit>& keyword, const std::vector<double>& pairWeights,
               const std::vector<text::NormalUnit>& question);

}  // namespace likeness
