// The text rules on arbitrary bytes: nothing may crash, read outside a text or
// overflow, and the answers keep the properties every caller relies on.
#include <fuzzer/FuzzedDataProvider.h>

#include <QString>
#include <QStringEncoder>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "text/GbkCodec.h"
#include "text/SplitChars.h"
#include "text/TextRules.h"

namespace {

// Puts `delimiter` only between neighbouring pieces, so {"a","b"} with "," gives "a,b" and an
// empty list gives an empty text.
Text Join(const std::vector<Text>& pieces, std::string_view delimiter) {
  Text out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += delimiter;
    out += pieces[i];
  }
  return out;
}

void Searches(const Text& s, const Text& sub, int start, bool ignoreCase) {
  const int found = text::Find(s, sub, start, ignoreCase);
  // Positions are 1-based: a hit lies in 1..size and -1 means none, so the 0-based offset handed
  // to MatchesAt is found - 1.
  FUZZ_CHECK(found == -1 || (found >= 1 && static_cast<std::size_t>(found) <= s.size()));
  if (found > 0 && !sub.empty()) {
    FUZZ_CHECK(found >= start);
    FUZZ_CHECK(text::MatchesAt(s, static_cast<std::size_t>(found - 1), sub, ignoreCase));
  }
  const int back = text::FindBack(s, sub, start, ignoreCase);
  FUZZ_CHECK(back == -1 || (back >= 1 && static_cast<std::size_t>(back) <= s.size()));
  if (back > 0 && !sub.empty()) {
    // A backward hit must end before `start`: with start 5 and a two-byte sub, back - 1 + 2 <= 4
    // allows back up to 3. The sum is done in long long, since start may be negative.
    FUZZ_CHECK(static_cast<long long>(back) - 1 + static_cast<long long>(sub.size()) <=
               static_cast<long long>(start) - 1);
  }
  // Without a start the search covers the whole text, and the result must still lie inside it.
  const int last = text::FindBack(s, sub, std::nullopt, ignoreCase);
  FUZZ_CHECK(last == -1 || static_cast<std::size_t>(last) <= s.size());
  // Nothing found backwards means nothing found forwards, and the other way round.
  if (!sub.empty()) FUZZ_CHECK((last == -1) == (text::Find(s, sub, 1, ignoreCase) == -1));
}

void Pieces(const Text& s, const Text& delimiter) {
  const std::vector<Text> pieces = text::Split(s, delimiter);
  if (s.empty()) {
    FUZZ_CHECK(pieces.empty());
  } else if (delimiter.empty()) {
    FUZZ_CHECK(pieces.size() == 1 && pieces[0] == s);
  } else {
    // Joined again they give the text back, less a final delimiter.
    const Text joined = Join(pieces, delimiter);
    FUZZ_CHECK(joined == s || joined + delimiter == s);
  }

  // The vector starts with an entry, so the size and join checks show that SplitChars replaces
  // earlier contents instead of appending to them.
  std::vector<Text> chars{"left over"};
  const int count = SplitChars(s, chars);
  FUZZ_CHECK(count == static_cast<int>(chars.size()));
  FUZZ_CHECK(Join(chars, "") == s);
  // Each piece is one character of one or two bytes.
  for (const Text& c : chars) FUZZ_CHECK(c.size() == 1 || c.size() == 2);
}

void Edits(const Text& s, const Text& find, const Text& replacement, bool ignoreCase, int n) {
  const Text trimmed = text::Trim(s);
  FUZZ_CHECK(trimmed.size() <= s.size());
  FUZZ_CHECK(text::Trim(trimmed) == trimmed);
  // The trimmed text must be one unbroken run of the original.
  FUZZ_CHECK(s.find(trimmed) != Text::npos);

  text::ToInteger(s);
  FUZZ_CHECK(text::FoldFullWidth(s).size() <= s.size());

  const Text replaced = text::ReplaceAll(s, find, replacement, ignoreCase);
  // An empty search text replaces nothing, whatever the replacement.
  if (find.empty()) FUZZ_CHECK(replaced == s);
  // Replacing a text by itself changes nothing when case counts.
  FUZZ_CHECK(text::ReplaceAll(s, find, find, false) == s);

  // `n` may be negative here; the cuts must still never be longer than the text.
  FUZZ_CHECK(text::Left(s, n).size() <= s.size());
  FUZZ_CHECK(text::Right(s, n).size() <= s.size());
  FUZZ_CHECK(text::Mid(s, n, n).size() <= s.size());
}

void Conversions(const Text& gbk, const std::string& raw) {
  const std::string utf8 = GbkToUtf8(gbk);
  // Qt swaps malformed UTF-8 for replacement characters, which changes the byte count, so equal
  // sizes show that GbkToUtf8 produced valid UTF-8.
  FUZZ_CHECK(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toUtf8().size() ==
             static_cast<qsizetype>(utf8.size()));
  const Text back = Utf8ToGbk(utf8);
  FUZZ_CHECK(back.find('\0') == Text::npos || gbk.find('\0') != Text::npos);
  // Utf8ToGbk reads UTF-8 and looks characters up itself; the bytes are Qt's.
  const std::string_view text = std::string_view(raw).substr(0, raw.find('\0'));
  QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
  const QByteArray qt =
      encoder.encode(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  // `raw` may hold NULs, and Qt's bytes cover only the part before the first one, so Utf8ToGbk
  // must stop there too.
  FUZZ_CHECK(Utf8ToGbk(raw) ==
             std::string_view(qt.constData(), static_cast<std::size_t>(qt.size())));

  const std::u16string utf16 = GbkToUtf16(gbk);
  // Each UTF-16 unit becomes at most two GBK bytes.
  FUZZ_CHECK(Utf16ToGbk(utf16).size() <= 2 * utf16.size());
  // Arbitrary code units: unpaired surrogates included.
  std::u16string units(raw.size() / 2, u'\0');
  // Each pair of raw bytes makes one little-endian unit; halving the size drops an odd last byte.
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                     static_cast<unsigned char>(raw[2 * i + 1]) << 8);
  const Text fromUnits = Utf16ToGbk(units);
  FUZZ_CHECK(fromUnits.find('\0') == Text::npos);

  // These calls are only run, with no property checked: a crash or a sanitizer report is what they
  // look for.
  const QString q = GbkToQString(gbk);
  QStringToGbk(q);
  QStringToGbk(
      QString(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool ignoreCase = input.ConsumeBool();
  const int number = input.ConsumeIntegral<int>();
  // Starts from -4 to 80 reach positions before the text, at its first byte and past the end of
  // short texts.
  const int start = input.ConsumeIntegralInRange<int>(-4, 80);
  const Text sub = input.ConsumeRandomLengthString(16);
  const Text replacement = input.ConsumeRandomLengthString(16);
  const std::string raw = input.ConsumeRemainingBytesAsString();
  // A text never holds a NUL.
  const Text s = raw.substr(0, raw.find('\0'));
  const Text find = sub.substr(0, sub.find('\0'));

  Searches(s, find, start, ignoreCase);
  Pieces(s, find);
  // In C++, `%` keeps the sign of `number`, so the count falls in -127..127, negative values
  // included.
  Edits(s, find, replacement.substr(0, replacement.find('\0')), ignoreCase, number % 128);
  // The uncut bytes go along too, to build UTF-16 units and to test how a NUL ends the UTF-8
  // input.
  Conversions(s, raw);
  return 0;
}
