#include "app/ClipboardKeyword.h"

#include <algorithm>

namespace {

constexpr qsizetype kShortest = 2;
constexpr qsizetype kLongest = 500;

}  // namespace

std::optional<QString> ClipboardKeyword(const QString& copied) {
  QString keyword = copied.trimmed();
  // A character takes one or two UTF-16 units: a whole document is refused
  // before it is taken apart.
  if (keyword.size() > 2 * kLongest) return std::nullopt;
  const std::u32string characters = keyword.toStdU32String();
  if (qsizetype(characters.size()) < kShortest || qsizetype(characters.size()) > kLongest)
    return std::nullopt;
  const auto isBlank = [](char32_t c) { return QChar::isSpace(c); };
  if (std::all_of(characters.begin(), characters.end(),
                  [&](char32_t c) { return isBlank(c) || QChar::isDigit(c); }))
    return std::nullopt;
  // Binary data offered as text (a NUL would also cut the search's keyword short).
  if (std::any_of(characters.begin(), characters.end(), [&](char32_t c) {
        return QChar::category(c) == QChar::Other_Control && !isBlank(c);
      }))
    return std::nullopt;
  return keyword;
}
