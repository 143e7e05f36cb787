#include "text/GbkCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Stateless converters can be kept and reused; one set per thread because
// QStringConverter objects are not shared across threads.
QStringDecoder& Decoder() {
  thread_local QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
  return decoder;
}

QStringEncoder& Encoder() {
  thread_local QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
  return encoder;
}

// Straight into the text: a search converts every row it shows.
Text EncodeGbk(QStringView s) {
  QStringEncoder& encoder = Encoder();
  Text out(static_cast<std::size_t>(encoder.requiredSpace(s.size())), '\0');
  const char* end = encoder.appendToBuffer(out.data(), s);
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// What the encoder makes of one character of the Basic Multilingual Plane: one
// or two bytes, or none (it drops some invisible characters it cannot hold).
struct GbkChar {
  std::uint8_t size = 0;
  char bytes[2] = {};
};

// Qt's own mapping of every character of the Basic Multilingual Plane, taken
// from its encoder once, so the rows of a search are converted by looking
// each character up instead of through a QString and the encoder: the same
// bytes, several times faster. The encoder keeps no state between characters
// in GBK, so a character gives the same bytes alone as within a text.
struct GbkTable {
  bool usable = false;
  std::array<GbkChar, 0x10000> chars;
  // Invalid UTF-8 becomes U+FFFD, one for each byte it skips.
  std::size_t mostPerByte = 1;
};

// The bytes the encoder gives for `units`, cut into one piece per character
// at the NUL that follows each (NUL is byte 0 in GBK and no other character
// holds a 0 byte). False when the output is not cut that way.
bool SplitAtNuls(const QByteArray& encoded, std::size_t count, GbkTable& table,
                 const std::vector<char16_t>& units) {
  std::size_t k = 0;
  qsizetype start = 0;
  for (qsizetype i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '\0') continue;
    const qsizetype size = i - start;
    if (k >= count || size > 2) return false;
    GbkChar& entry = table.chars[units[2 * k]];
    entry.size = static_cast<std::uint8_t>(size);
    std::memcpy(entry.bytes, encoded.constData() + start, static_cast<std::size_t>(size));
    ++k;
    start = i + 1;
  }
  return k == count && start == encoded.size();
}

std::unique_ptr<GbkTable> BuildTable() {
  auto table = std::make_unique<GbkTable>();
  // Every character but NUL and the surrogates, each followed by a NUL, in
  // one call: building the table costs about as much as converting 60,000
  // characters once.
  std::vector<char16_t> units;
  units.reserve(2 * 0x10000);
  for (char32_t c = 1; c < 0x10000; ++c) {
    if (IsSurrogate(c)) continue;
    units.push_back(static_cast<char16_t>(c));
    units.push_back(u'\0');
  }
  const std::size_t count = units.size() / 2;
  QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
  if (!encoder.isValid()) return table;
  const QByteArray encoded =
      encoder.encode(QStringView(units.data(), static_cast<qsizetype>(units.size())));
  // Not cut as expected: no table, and every text goes through the encoder.
  if (!SplitAtNuls(encoded, count, *table, units)) return table;
  // ASCII is copied as it stands.
  for (int c = 1; c < 0x80; ++c) {
    const GbkChar& entry = table->chars[c];
    if (entry.size != 1 || entry.bytes[0] != static_cast<char>(c)) return table;
  }
  table->mostPerByte = std::max<std::size_t>(1, table->chars[0xFFFD].size);
  table->usable = true;
  return table;
}

const GbkTable& Table() {
  static const std::unique_ptr<GbkTable> table = BuildTable();
  return *table;
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The next character of UTF-8 as QString::fromUtf8 reads it: on anything
// invalid or cut short U+FFFD, and only the first byte is consumed, so each
// byte of a broken sequence gives one U+FFFD. `p` points past the lead byte
// `b` and is advanced past the continuation bytes of a valid character.
char32_t DecodeAfterLead(unsigned char b, const unsigned char*& p, const unsigned char* end) {
  constexpr char32_t kReplacement = 0xFFFD;
  std::ptrdiff_t trailing;
  char32_t least, c;
  if (b <= 0xC1) return kReplacement;  // a continuation byte, or only overlong forms
  if (b < 0xE0) {
    trailing = 1, least = 0x80, c = b & 0x1F;
  } else if (b < 0xF0) {
    trailing = 2, least = 0x800, c = b & 0x0F;
  } else if (b < 0xF5) {
    trailing = 3, least = 0x10000, c = b & 0x07;
  } else {
    return kReplacement;  // beyond U+10FFFF
  }
  if (end - p < trailing) return kReplacement;
  for (std::ptrdiff_t i = 0; i < trailing; ++i) {
    if (!IsContinuation(p[i])) return kReplacement;
    c = c << 6 | (p[i] & 0x3F);
  }
  if (c < least || IsSurrogate(c) || c > 0x10FFFF) return kReplacement;
  p += trailing;
  return c;
}

// Utf8ToGbk through the table; `utf8` holds no NUL.
Text Utf8ToGbkByTable(const GbkTable& table, std::string_view utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* const end = p + utf8.size();
  // A byte-order mark at the very start is dropped, as Qt's decoder does.
  if (utf8.size() >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3;
  // A valid character never takes more GBK bytes than UTF-8 bytes; each
  // invalid byte becomes one U+FFFD. One byte more for the two-byte store.
  Text out(static_cast<std::size_t>(end - p) * table.mostPerByte + 1, '\0');
  char* o = out.data();
  while (p < end) {
    const unsigned char b = *p;
    if (b < 0x80) {
      *o++ = static_cast<char>(b);
      ++p;
      continue;
    }
    // Most characters of a Chinese text take three bytes: those are read at
    // once, anything else as the decoder reads it.
    char32_t c = 0;
    if ((b & 0xF0) == 0xE0 && end - p >= 3) {
      const unsigned second = p[1], third = p[2];
      if ((second & 0xC0) == 0x80 && (third & 0xC0) == 0x80)
        c = (b & 0x0Fu) << 12 | (second & 0x3Fu) << 6 | (third & 0x3Fu);
    }
    if (c >= 0x800 && !IsSurrogate(c)) {
      p += 3;
    } else {
      ++p;
      c = DecodeAfterLead(b, p, end);
    }
    if (c < 0x10000) {
      const GbkChar& entry = table.chars[c];
      std::memcpy(o, entry.bytes, 2);
      o += entry.size;
    } else {
      // Outside the table (GBK holds none of them): rare enough for the
      // encoder itself, which may also give more bytes than a table entry.
      const char16_t pair[2] = {static_cast<char16_t>(0xD7C0 + (c >> 10)),
                                static_cast<char16_t>(0xDC00 | (c & 0x3FF))};
      const Text bytes = EncodeGbk(QStringView(pair, 2));
      const std::size_t at = static_cast<std::size_t>(o - out.data());
      const std::size_t left = out.size() - at;
      if (bytes.size() + 1 > left) out.resize(out.size() + bytes.size());
      o = out.data() + at;
      std::memcpy(o, bytes.data(), bytes.size());
      o += bytes.size();
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

// Qt's decoding of every two-byte GBK character and of each byte above
// ASCII alone, taken from its decoder once, so the texts the program stores
// are converted by looking each character up instead of through a QString and
// the decoder: the same characters, several times faster. Zero marks bytes
// that are no character there; a text holding such bytes goes through the
// decoder itself, which alone knows how it reads them.
struct GbkDecodeTable {
  bool usable = false;
  std::array<char16_t, 0x80> single{};        // byte - 0x80
  std::array<char16_t, 0x7E * 0x100> pair{};  // (lead - 0x81) * 0x100 + trail
};

std::unique_ptr<GbkDecodeTable> BuildDecodeTable() {
  auto table = std::make_unique<GbkDecodeTable>();
  QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
  if (!decoder.isValid()) return table;
  // Each candidate followed by a NUL, in one call; the NULs cut the answer
  // into one piece per candidate (a NUL is never part of a GBK character).
  QByteArray candidates;
  candidates.reserve(0x80 * 2 + 0x7E * 0xC0 * 3);
  for (int b = 0x80; b <= 0xFF; ++b) candidates.append(static_cast<char>(b)).append('\0');
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFF; ++trail)
      candidates.append(static_cast<char>(lead)).append(static_cast<char>(trail)).append('\0');
  }
  const QString decoded = decoder.decode(candidates);
  // The character of each piece: one that is not the replacement character,
  // else none.
  const QChar* p = decoded.constData();
  const QChar* const end = p + decoded.size();
  bool aligned = true;
  auto next = [&p, end, &aligned]() -> char16_t {
    const QChar* start = p;
    while (p < end && p->unicode() != 0) ++p;
    if (p == end) {
      aligned = false;
      return 0;
    }
    const bool one = p - start == 1 && start->unicode() != 0xFFFD && !start->isSurrogate();
    ++p;  // the NUL
    return one ? start->unicode() : 0;
  };
  for (int b = 0x80; b <= 0xFF; ++b) table->single[b - 0x80] = next();
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFF; ++trail)
      table->pair[(lead - 0x81) * 0x100 + trail] = next();
  }
  // Not one piece for each candidate: no table, and every text goes through
  // the decoder.
  if (!aligned || p != end) return table;
  table->usable = true;
  return table;
}

const GbkDecodeTable& DecodeTable() {
  static const std::unique_ptr<GbkDecodeTable> table = BuildDecodeTable();
  return *table;
}

void AppendUtf8(std::string& out, char16_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Each character of `gbk` through the table, handed to `put` as UTF-16;
// false when the text holds bytes that are no character there (what was put
// by then is to be thrown away).
template <class Put>
bool DecodeByTable(const GbkDecodeTable& table, std::string_view gbk, Put put) {
  for (std::size_t i = 0; i < gbk.size(); ++i) {
    const auto b = static_cast<unsigned char>(gbk[i]);
    if (b < 0x80) {
      put(static_cast<char16_t>(b));
      continue;
    }
    char16_t c = 0;
    if (b >= 0x81 && b <= 0xFE && i + 1 < gbk.size()) {
      c = table.pair[(b - 0x81) * 0x100 + static_cast<unsigned char>(gbk[i + 1])];
      if (c != 0) ++i;
    }
    if (c == 0) c = table.single[b - 0x80];
    if (c == 0) return false;
    put(c);
  }
  return true;
}

// GbkToQString through the table; false when the text holds bytes that are
// no character there.
bool GbkToQStringByTable(const GbkDecodeTable& table, std::string_view gbk, QString* out) {
  // Never more characters than bytes.
  out->resize(static_cast<qsizetype>(gbk.size()));
  auto* const start = reinterpret_cast<char16_t*>(out->data());
  char16_t* o = start;
  if (!DecodeByTable(table, gbk, [&o](char16_t c) { *o++ = c; })) return false;
  out->resize(o - start);
  return true;
}

// GbkToUtf8 through the table; nothing when the text holds bytes that are no
// character there.
std::optional<std::string> GbkToUtf8ByTable(const GbkDecodeTable& table, std::string_view gbk) {
  std::string out;
  // A two-byte character takes at most three bytes of UTF-8.
  out.reserve(gbk.size() * 3 / 2 + 1);
  if (!DecodeByTable(table, gbk, [&out](char16_t c) { AppendUtf8(out, c); })) return std::nullopt;
  return out;
}

}  // namespace

QString GbkToQString(std::string_view gbk) {
  if (gbk.empty()) return {};
  if (const GbkDecodeTable& table = DecodeTable(); table.usable) {
    QString s;
    if (GbkToQStringByTable(table, gbk, &s)) return s;
  }
  return Decoder().decode(QByteArrayView(gbk.data(), static_cast<qsizetype>(gbk.size())));
}

Text QStringToGbk(const QString& s) {
  const qsizetype nul = s.indexOf(QChar(u'\0'));
  const QStringView head = nul < 0 ? QStringView(s) : QStringView(s).left(nul);
  if (head.isEmpty()) return {};
  return EncodeGbk(head);
}

std::u16string GbkToUtf16(std::string_view gbk) { return GbkToQString(gbk).toStdU16String(); }

Text Utf16ToGbk(std::u16string_view utf16) {
  return QStringToGbk(QString::fromUtf16(utf16.data(), static_cast<qsizetype>(utf16.size())));
}

std::string GbkToUtf8(std::string_view gbk) {
  if (const GbkDecodeTable& table = DecodeTable(); table.usable) {
    if (auto utf8 = GbkToUtf8ByTable(table, gbk)) return std::move(*utf8);
  }
  return GbkToQString(gbk).toStdString();
}

Text Utf8ToGbk(std::string_view utf8) {
  utf8 = utf8.substr(0, utf8.find('\0'));
  // ASCII is the same bytes in both.
  if (std::all_of(utf8.begin(), utf8.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return Text(utf8);
  if (const GbkTable& table = Table(); table.usable) return Utf8ToGbkByTable(table, utf8);
  // Encoded as it is decoded: it holds no NUL left to look for.
  return EncodeGbk(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}
