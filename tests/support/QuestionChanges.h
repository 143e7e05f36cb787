#pragma once
// A question of the bank as a user brings it to the search box after meeting
// it in a quiz, changed in one of the ways the quiz, the screen or the typing
// changes it. Texts in UTF-8. The same question, change and seed always give
// the same keyword.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/Banks.h"

enum class Change {
  Blank,        // the blanks shown as brackets holding spaces
  Punctuation,  // punctuation left out, or typed half-width
  Spaces,       // spaces and a line break among the characters
  Number,       // a question number or a type label in front
  Options,      // the options pasted after the question
  OneWrong,     // one character misread
  TwoWrong,     // two characters misread
  Partial,      // eight to twelve characters of it
  FullWidth,    // letters, digits and punctuation typed full-width
  Mixed,        // numbered, spaced and with half-width punctuation at once
};

const std::vector<Change>& AllChanges();
const char* ChangeName(Change change);

// Nothing when the change does not apply to the question: no blank, no ASCII
// to widen, no options, too short to cut a part of it.
std::optional<std::string> Changed(const BankRow& question, Change change, std::uint64_t seed);
