#pragma once
// Text routines the two request routines tidy header blocks and carry cookies
// with (they cut lines with text/TextCut.h). A header block is lines joined by
// CR LF; a cookie string is name=value items joined by "; ". All of them follow
// the text rules of text/: byte positions from 1, searches that never start
// inside a GBK character.
#include <string_view>
#include <vector>

#include "text/Text.h"

// Every line without a colon dropped; in each name the first character and
// every character after a "-" upper-cased (ASCII only, nothing lower-cased);
// the lines joined by CR LF with none after the last.
Text NormalizeHeaderNames(std::string_view block);

// The value of the first line that starts with `name` (exact case), when that
// line holds name + ": "; otherwise empty.
Text GetHeaderValue(std::string_view block, std::string_view name);

// The new cookies, then the old ones whose names the new string lacks, without
// "=deleted" items and exact repeats. Both parameters are in/out: both are
// trimmed in place, and `cookies` receives the result, which is also returned.
Text MergeCookies(Text& cookies, Text& newCookies);

// The part of a cookie item before its first "=" (the whole item without one),
// trimmed.
Text CookieName(std::string_view item);
bool CookieListHasName(const std::vector<Text>& list, std::string_view name);

// The items of `text` without exact repeats, joined by `delimiter` again. The
// items are the pieces between delimiters, or the characters (SplitChars) when
// `splitAtDelimiter` is false.
Text JoinDistinct(std::string_view text, std::string_view delimiter, bool splitAtDelimiter);

// 1-based index of the first item equal to `text`, or -1.
int IndexOfText(const std::vector<Text>& list, std::string_view text);
