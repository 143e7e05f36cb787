#pragma once
// Cutting a text at a delimiter: what lies before it, after it, or between
// two. The request routines cut header lines with these and the JSON object
// cuts its paths. They follow the text rules: byte positions from 1, searches
// that never start inside a GBK character.
#include <string_view>

#include "text/Text.h"

// The text after the delimiter. start 0: after the last occurrence that does
// not end on the last byte; -1: after the first; -n: after the first at or
// after position n; n > 0: after the last within the first length-n-1 bytes.
Text TextRightOf(std::string_view text, std::string_view delimiter, int start = 0,
                 bool ignoreCase = false);

// The text before the delimiter. start 0: before the first occurrence; n > 0:
// the first at or after position n; -1: before the last that does not end on
// the last byte; -n: the last within the first length-n-1 bytes.
Text TextLeftOf(std::string_view text, std::string_view delimiter, int start = 0,
                bool ignoreCase = false);

// The text between the first `left` at or after `start` and the next `right`
// after it; "#引号" in either delimiter stands for a double quote.
Text TextBetween(std::string_view text, std::string_view left, std::string_view right,
                 int start = 0, bool ignoreCase = false);
