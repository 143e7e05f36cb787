/*
 * Checks that text::NormalForm keeps only the letters, digits and characters that carry a text's
 * words, and turns each question blank into one gap unit. Shown turns the resulting units back
 * into readable text so that each case can be written as plain strings. Further tests check that
 * broken byte sequences are skipped rather than stopping the read, and that every unit records the
 * byte span of the input it came from.
 */
#include <gtest/gtest.h>

#include "support/Gbk.h"
#include "text/NormalForm.h"

namespace {

// The normal form as UTF-8, a gap written "_".
std::string Shown(const Text& gbk) {
  Text out;
  // A unit below 0x100 is one byte. Any other unit holds a two-byte character, high byte first, so
  // 0xD6D0 is written as D6 then D0.
  for (text::NormalUnit unit : text::NormalForm(gbk).units) {
    // kGap is tested before the width check, so the gap is never written out as bytes.
    if (unit == text::kGap) {
      out += '_';
    } else if (unit < 0x100) {
      out += static_cast<char>(unit);
    } else {
      out += static_cast<char>(unit >> 8);
      out += static_cast<char>(unit & 0xFF);
    }
  }
  return U(out);
}

struct Case {
  const char* name;
  std::string text;  // UTF-8
  std::string form;
};

TEST(NormalForm, KeepsOnlyWhatCarriesTheWords) {
  const Case cases[] = {
      {"full-width letters and digits folded, ASCII lower-cased", "ＨＴＴＰ协议Ａb１２",
       "http协议ab12"},
      {"whitespace of both widths and line breaks dropped", " 我国\t的　首都\r\n是 ",
       "我国的首都是"},
      {"punctuation of both widths dropped", "“床前明月光，疑是地上霜。”(唐·李白)!?,.",
       "床前明月光疑是地上霜唐李白"},
      {"symbols dropped", "温度30℃，约86°F ±1％ ★", "温度30约86f1"},
      {"title marks dropped, the title kept", "《静夜思》的作者", "静夜思的作者"},
      {"letters of other scripts kept", "α粒子与Ωメ", "α粒子与Ωメ"},
      {"underscores are a gap", "首都是____。", "首都是_"},
      {"one underscore is a gap too", "写作_，它", "写作_它"},
      {"full-width underscores", "首都是＿＿", "首都是_"},
      {"brackets holding spaces are a gap", "首都是（  ）。", "首都是_"},
      {"half-width brackets", "首都是( )", "首都是_"},
      {"empty brackets", "首都是（）", "首都是_"},
      {"brackets of mixed widths", "首都是（ )", "首都是_"},
      {"a full-width space inside", "首都是【　】", "首都是_"},
      {"brackets holding words keep them", "首都（北京）是", "首都北京是"},
      {"gaps next to each other are one", "____（ ）____", "_"},
      {"a leading number", "12. 我国", "我国"},
      {"a leading number with a comma of enumeration", "3、我国", "我国"},
      {"a leading number, space before the point", "22 .我国", "我国"},
      {"a leading number and a space", "7 我国", "我国"},
      {"an ordinal number", "第3题 我国", "我国"},
      {"a bracketed number", "(4) 我国", "我国"},
      {"a type label", "【单选题】我国", "我国"},
      {"a number then a label", "3.【多选题】我国", "我国"},
      {"a label then a number", "[单选] 5、我国", "我国"},
      {"not a number: a year", "2019年的我国", "2019年的我国"},
      {"not a number: a percentage", "100%纯度", "100纯度"},
      {"not a number: digits run into the words", "30万千米", "30万千米"},
      {"not a label: nine characters in brackets", "【一二三四五六七八九】我国",
       "一二三四五六七八九我国"},
      {"not a label: past the start", "我国【单选题】", "我国单选题"},
      {"only punctuation", "！？。，、；：“”", ""},
      {"empty", "", ""},
  };
  // The case name is streamed into the failure message, so a failing row identifies itself and the
  // loop still runs every other row.
  for (const Case& c : cases) EXPECT_EQ(Shown(G(c.text)), c.form) << c.name;
}

TEST(NormalForm, BrokenTextGivesWhatItCan) {
  // A lead byte cut off at the end, and a lead byte before a byte that cannot
  // follow it: neither is a character, the rest is read.
  EXPECT_EQ(Shown(G("我国") + "\xD6"), "我国");
  EXPECT_EQ(Shown("\x81\x7F" + G("我国")), "我国");
  // A plain std::string is used so the bytes reach NormalForm exactly as written: 01, 02 and 7F
  // give no unit, and only a and b remain.
  EXPECT_EQ(Shown(std::string("\x01\x02"
                              "a\x7F"
                              "b")),
            "ab");
}

TEST(NormalForm, EveryUnitKnowsWhereItStands) {
  const Text text = G("1. “首都”是（ ）Ａ");
  const text::NormalText form = text::NormalForm(text);
  // Units and spans are parallel vectors, so the loop below depends on their sizes matching.
  ASSERT_EQ(form.units.size(), form.spans.size());
  std::vector<std::string> pieces;
  for (const auto& span : form.spans)
    pieces.push_back(U(text.substr(span.begin, span.end - span.begin)));
  // The leading "1. " and the quotation marks give no unit and so have no span. The gap's span
  // covers both brackets and the space between them, and the span for Ａ covers that full-width
  // character's bytes.
  EXPECT_EQ(pieces, (std::vector<std::string>{"首", "都", "是", "（ ）", "Ａ"}));
  // There are five units, but only four count as characters because the gap is excluded.
  EXPECT_EQ(text::NormalCharacters(form.units), 4u) << "the gap is no character";
}

}  // namespace
