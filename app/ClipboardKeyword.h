#pragma once
// Whether a text another program put on the clipboard is worth looking up,
// and the keyword it gives. Quiz pages are copied with line breaks and blanks
// around the question, and a user also copies numbers, whole pages and
// pictures: only something that reads like part of a question is searched.
#include <QString>
#include <optional>

// The text without blanks and line breaks at either end, when it then has 2
// to 500 characters, is not made of digits and blanks alone, and holds no
// control character other than tabs and line breaks. Otherwise nothing.
std::optional<QString> ClipboardKeyword(const QString& copied);
