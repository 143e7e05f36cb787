#include <gtest/gtest.h>

#include <QStringDecoder>
#include <QStringEncoder>
#include <cstdio>
#include <random>

#include "text/GbkCodec.h"

TEST(GbkCodec, RoundTripsThroughEveryBoundary) {
  const std::string utf8 = "知岚试题搜索：ABC　123";
  const Text gbk = Utf8ToGbk(utf8);
  // 知 is D6 AA in GBK; the full-width space A1 A1.
  EXPECT_EQ(gbk.substr(0, 2), "\xD6\xAA");
  EXPECT_NE(gbk.find("\xA1\xA1"), Text::npos);
  EXPECT_EQ(GbkToUtf8(gbk), utf8);
  EXPECT_EQ(Utf16ToGbk(GbkToUtf16(gbk)), gbk);
  EXPECT_EQ(QStringToGbk(GbkToQString(gbk)), gbk);
  EXPECT_EQ(GbkToQString(gbk), QString::fromUtf8(utf8.c_str()));
}

TEST(GbkCodec, CharactersOutsideGbkBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToGbk("a\xF0\x9F\x98\x80"
                      "b"),
            "a?b");
}

TEST(GbkCodec, TextEndsAtNul) {
  EXPECT_EQ(TextFromBytes(Bytes{'a', 'b', 0, 'c'}), "ab");
  EXPECT_EQ(TextFromBytes(Bytes{}), "");
  EXPECT_EQ(Utf16ToGbk(std::u16string(u"ab\0cd", 5)), "ab");
  EXPECT_EQ(Utf8ToGbk(""), "");
  EXPECT_EQ(Utf8ToGbk(std::string_view("ab\0cd", 5)), "ab");
  EXPECT_EQ(Utf8ToGbk(std::string_view("\xE7\x9F\xA5\0cd", 6)), "\xD6\xAA");
  EXPECT_EQ(QStringToGbk(QString::fromUtf16(u"\u77E5\0d", 3)), "\xD6\xAA");
  EXPECT_TRUE(GbkToUtf16("").empty());
}

namespace {

// The conversion as Qt makes it, which Utf8ToGbk keeps to byte for byte.
Text ThroughQt(std::string_view utf8) {
  utf8 = utf8.substr(0, utf8.find('\0'));
  QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
  const QByteArray gbk =
      encoder.encode(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
  return Text(gbk.constData(), static_cast<std::size_t>(gbk.size()));
}

// The UTF-8 form of any value up to 0x10FFFF, surrogates included (which
// makes invalid UTF-8 of them).
std::string Utf8Of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | c >> 6);
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | c >> 12);
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | c >> 18);
    s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

std::string Hex(std::string_view bytes) {
  std::string out;
  char piece[4];
  for (const char c : bytes) {
    std::snprintf(piece, sizeof piece, "%02X ", static_cast<unsigned char>(c));
    out += piece;
  }
  return out;
}

}  // namespace

// Every character, alone and amid others: BMP ones map through the table,
// the supplementary ones (emoji, the invisible tags GBK drops) through the
// encoder, and the surrogates written as UTF-8 are invalid.
TEST(GbkCodec, Utf8ToGbkMatchesQtForEveryCharacter) {
  for (char32_t c = 1; c < 0x10000; ++c) {
    const std::string alone = Utf8Of(c);
    ASSERT_EQ(Utf8ToGbk(alone), ThroughQt(alone)) << "U+" << std::hex << static_cast<unsigned>(c);
  }
  // Longer texts for the rest, each character between ASCII and beside the
  // next, a block at a time.
  for (char32_t first = 1; first < 0x110000; first += 512) {
    std::string block;
    for (char32_t c = first; c < first + 512 && c < 0x110000; ++c) {
      block += Utf8Of(c);
      if (c % 3 == 0) block += 'a';
    }
    ASSERT_EQ(Utf8ToGbk(block), ThroughQt(block))
        << "block from U+" << std::hex << static_cast<unsigned>(first);
  }
}

TEST(GbkCodec, Utf8ToGbkMatchesQtOnBrokenAndMixedText) {
  const std::string cases[] = {
      // Bytes that never begin a character, overlong forms, beyond U+10FFFF.
      "\x80", "\xBF",
      "a\x80"
      "b",
      "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF",
      "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80", "\xFC\x84\x80\x80\x80\x80",
      "\xFE", "\xFF", "\xFF\xFE",
      // Surrogates written as UTF-8: alone, and as a pair in the CESU form.
      "\xED\xA0\x80", "\xED\xBF\xBF", "a\xED\xB0\x80z", "\xED\xA0\xBD\xED\xB8\x80",
      // Cut short: at the end, before ASCII, before another character.
      "\xE4", "\xE4\xB8", "\xF0\x9F", "\xF0\x9F\x98",
      "\xE4\xB8"
      "a",
      "\xF0\x9F\x98"
      "a",
      "\xE4\xB8\xE4\xB8\xAD",
      "\xE4"
      "a\xB8\xAD",
      "\xC3", "\xC3\xC3\xA9",
      "\xF0\x9F"
      "x",
      // A byte-order mark: dropped at the start only.
      "\xEF\xBB\xBF",
      "\xEF\xBB\xBF"
      "a",
      "\xEF\xBB\xBF\xE4\xB8\xAD", "a\xEF\xBB\xBF", "\xEF\xBB\xBF\xEF\xBB\xBF", "\xEF\xBB",
      "\xEF\xBB"
      "a",
      // The text ends at a NUL, even in the middle of a character.
      std::string("\xE4\xB8\0\xAD", 4), std::string("\0\xE4\xB8\xAD", 4),
      std::string("\xE4\xB8\xAD\0\xFF", 5),
      // Characters GBK lacks or drops, and the one single byte above ASCII.
      "\xE2\x80\x8B", "\xC2\xAD", "\xEF\xB8\x8F", "\xF3\xA0\x80\x81", "\xF0\x9D\x85\xB3",
      "\xE2\x82\xAC", "\xEE\x80\x80", "\xEF\xBF\xBD", "\xEF\xBF\xBE", "\xEF\xBF\xBF",
      "\xEF\xB7\x90", "\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80",
      // Mixed text.
      "知岚试题搜索：ABC　123",
      "a\xF0\x9F\x98\x80"
      "b中\xE2\x80\x8B文\xFF€¥§",
      "“困絮的看英堕一，行云有影月含羞。”出自《____》。", "\xEF\xBB\xBF知\x80岚\xED\xA0\x80!"};
  for (const std::string& utf8 : cases) EXPECT_EQ(Utf8ToGbk(utf8), ThroughQt(utf8)) << Hex(utf8);

  // Long runs where GBK takes as many bytes as UTF-8, or more than a valid
  // character would: invalid bytes, two-byte characters, supplementary ones.
  std::string invalid(5000, '\xB7'), twoByte, emoji;
  for (int i = 0; i < 5000; ++i) twoByte += "\xC2\xB7";
  for (int i = 0; i < 2000; ++i) emoji += "\xF0\x9F\x98\x80";
  for (const std::string& utf8 : {invalid, twoByte, emoji, twoByte + invalid + emoji})
    EXPECT_EQ(Utf8ToGbk(utf8), ThroughQt(utf8)) << utf8.size() << " bytes";
}

// Random short texts of the bytes where UTF-8 changes meaning.
TEST(GbkCodec, Utf8ToGbkMatchesQtOnRandomBytes) {
  const unsigned char alphabet[] = {0x00, 'a',  '<',  0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                    0xAD, 0xBB, 0xBD, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xDF,
                                    0xE0, 0xE2, 0xE4, 0xED, 0xEE, 0xEF, 0xF0, 0xF3, 0xF4,
                                    0xF5, 0xF8, 0xFE, 0xFF, 0xB8, 0x82};
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> length(0, 14), pick(0, sizeof alphabet - 1);
  for (int round = 0; round < 100000; ++round) {
    std::string utf8(length(random), '\0');
    for (char& c : utf8) c = static_cast<char>(alphabet[pick(random)]);
    ASSERT_EQ(Utf8ToGbk(utf8), ThroughQt(utf8)) << Hex(utf8);
  }
}

namespace {

// The conversion as Qt makes it, which GbkToQString and GbkToUtf8 keep to
// character for character.
QString DecodedByQt(std::string_view gbk) {
  QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
  return decoder.decode(QByteArrayView(gbk.data(), static_cast<qsizetype>(gbk.size())));
}

void ExpectDecodedAsQtDoes(std::string_view gbk) {
  const QString qt = DecodedByQt(gbk);
  ASSERT_EQ(GbkToQString(gbk), qt) << Hex(gbk);
  ASSERT_EQ(GbkToUtf8(gbk), qt.toStdString()) << Hex(gbk);
}

}  // namespace

// Every byte above ASCII and every pair of them, alone and amid ASCII: valid
// characters through the table, anything else as Qt's decoder reads it.
TEST(GbkCodec, DecodingMatchesQtForEveryCharacter) {
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    const std::string alone(1, static_cast<char>(lead));
    ExpectDecodedAsQtDoes(alone);
    std::string row;
    for (int trail = 0x00; trail <= 0xFF; ++trail) {
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      ExpectDecodedAsQtDoes(pair);
      row += "a" + pair;
    }
    ExpectDecodedAsQtDoes(row);
  }
}

// Random texts of the bytes where GBK changes meaning.
TEST(GbkCodec, DecodingMatchesQtOnRandomBytes) {
  const unsigned char alphabet[] = {0x00, 'a',  '@',  0x7F, 0x80, 0x81, 0xA1, 0xA4, 0xB0,
                                    0xD6, 0xAA, 0xFE, 0xFF, 0x30, 0x39, 0x40, 0xA0, 0x5C};
  std::mt19937 random(20240612);
  std::uniform_int_distribution<std::size_t> length(0, 14), pick(0, sizeof alphabet - 1);
  for (int round = 0; round < 100000; ++round) {
    std::string gbk(length(random), '\0');
    for (char& c : gbk) c = static_cast<char>(alphabet[pick(random)]);
    ExpectDecodedAsQtDoes(gbk);
  }
}
