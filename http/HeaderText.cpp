#include "http/HeaderText.h"

#include "text/SplitChars.h"
#include "text/TextCut.h"
#include "text/TextRules.h"

namespace {

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kCookieSeparator = "; ";

int Length(std::string_view s) { return static_cast<int>(s.size()); }

// Every character that starts the name or follows a "-" is upper-cased; the
// rest is left alone. Walked character by character so that a letter-like
// second byte of a GBK character is never touched; a trailing "-" survives.
Text CapitaliseName(std::string_view name) {
  Text out;
  out.reserve(name.size());
  bool pieceStart = true;
  for (std::size_t i = 0; i < name.size();) {
    const int len = text::CharLength(name, i);
    char c = name[i];
    if (len == 1 && pieceStart && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    out.push_back(c);
    if (len == 2) out.push_back(name[i + 1]);
    pieceStart = len == 1 && c == '-';
    i += static_cast<std::size_t>(len);
  }
  return out;
}

}  // namespace

Text NormalizeHeaderNames(std::string_view block) {
  Text out;
  for (const Text& line : text::Split(block, kLineBreak)) {
    const int colon = text::Find(line, ":");
    if (colon < 1) continue;  // status lines and empty lines carry no header
    out += CapitaliseName(text::Left(line, colon - 1));
    out.append(line, static_cast<std::size_t>(colon - 1));
    out += kLineBreak;
  }
  if (!out.empty()) out.resize(out.size() - kLineBreak.size());
  return out;
}

Text GetHeaderValue(std::string_view block, std::string_view name) {
  for (const Text& line : text::Split(block, kLineBreak)) {
    if (text::Left(line, Length(name)) != name) continue;
    // The first line that starts with the name decides, even when it turns out
    // to be a longer name such as "Connection-Extra".
    Text delimiter(name);
    delimiter += ": ";
    return TextRightOf(line, delimiter);
  }
  return {};
}

Text CookieName(std::string_view item) {
  const int equals = text::Find(item, "=");
  return text::Trim(equals > 0 ? text::Left(item, equals - 1) : Text(item));
}

bool CookieListHasName(const std::vector<Text>& list, std::string_view name) {
  for (const Text& item : list) {
    if (CookieName(item) == name) return true;
  }
  return false;
}

int IndexOfText(const std::vector<Text>& list, std::string_view text) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == text) return static_cast<int>(i + 1);
  }
  return -1;
}

Text JoinDistinct(std::string_view text, std::string_view delimiter, bool splitAtDelimiter) {
  if (text.empty()) return {};
  std::vector<Text> items;
  if (splitAtDelimiter) {
    items = text::Split(text, delimiter);
  } else {
    SplitChars(text, items);
  }
  std::vector<Text> kept;
  for (Text& item : items) {
    if (IndexOfText(kept, item) < 0) kept.push_back(std::move(item));
  }
  Text out;
  for (const Text& item : kept) {
    out += item;
    out += delimiter;
  }
  out.resize(out.size() - delimiter.size());
  return out;
}

Text MergeCookies(Text& cookies, Text& newCookies) {
  cookies = text::Trim(cookies);
  newCookies = text::Trim(newCookies);
  // A final ";" gets its space so that it ends the last item instead of
  // making one; the callers' variables keep the trimmed form only.
  auto splittable = [](const Text& s) { return s.ends_with(';') ? s + " " : s; };
  const std::vector<Text> old = text::Split(splittable(cookies), kCookieSeparator);
  std::vector<Text> merged = text::Split(splittable(newCookies), kCookieSeparator);
  for (const Text& item : old) {
    if (!CookieListHasName(merged, CookieName(item))) merged.push_back(item);
  }
  Text joined;
  for (const Text& item : merged) {
    if (item.ends_with("=deleted")) continue;
    joined += item;
    joined += kCookieSeparator;
  }
  if (!joined.empty()) joined.resize(joined.size() - kCookieSeparator.size());
  cookies = JoinDistinct(joined, kCookieSeparator, true);
  return cookies;
}
