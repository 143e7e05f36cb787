/*
 * Turns a bank question into one of the keyword variants a user might type: Changed picks a helper
 * by the change, and the helper rewrites the subject as a QString. Each call seeds its own
 * SplitMix64 state from the seed and the change, and the helpers draw from it in turn. A helper
 * returns nothing when the question lacks what its change needs.
 */
#include "support/QuestionChanges.h"

#include <QChar>
#include <QString>
#include <QStringList>
#include <algorithm>

namespace {

// SplitMix64: the same numbers on every machine.
std::uint64_t Next(std::uint64_t& state) {
  // Advances the state in place, so each draw depends on all earlier ones.
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

bool IsWordChar(QChar c) { return c.isLetterOrNumber(); }
bool IsHan(QChar c) { return c.script() == QChar::Script_Han; }

// Characters a misreading puts in: common ones, so they are in many questions.
const QString kMisread = QString::fromUtf8(
    "的一是了不人在有这个上来到时大地为子中说生国年着就那和要出也得里后自以会家可下而过天去能对"
    "小多然于心学之都好看起发当没成只如事把还用第样道想作种开美总从无情己面最女但现前些所同日手又"
    "行意动方期它头经长儿回位分老因很给名法间知世什两次使身者被高已亲其进此话常与活正感");

// An ASCII space becomes U+3000 and each printable ASCII character from 0x21 to 0x7E moves into
// the full-width block: '1' (0x31) gives 0x31 - 0x20 + 0xFF00 = 0xFF11.
QString FullWidth(const QString& s) {
  QString out;
  for (QChar c : s) {
    const char16_t u = c.unicode();
    if (u == u' ') {
      out += QChar(0x3000);
    } else if (u > 0x20 && u < 0x7F) {
      out += QChar(static_cast<char16_t>(u - 0x20 + 0xFF00));
    } else {
      out += c;
    }
  }
  return out;
}

// Full-width punctuation typed half-width.
QString HalfWidthPunctuation(const QString& s) {
  static const QString from = QString::fromUtf8("，。？！：；“”‘’（）、《》");
  static const QString to = QString::fromUtf8(",.?!:;\"\"''(),<>");
  QString out = s;
  // The lists pair by position; both curly double quotes become '"' and '、' becomes ','.
  for (int i = 0; i < from.size(); ++i) out.replace(from[i], to[i]);
  return out;
}

QString WithoutPunctuation(const QString& s) {
  QString out;
  for (QChar c : s)
    if (!c.isPunct() && !c.isSymbol()) out += c;
  return out;
}

// A space, ASCII or U+3000, follows every second to fourth character, the gap redrawn after each;
// one place gets a line break instead, where the countdown pauses. With a first gap of 2, a space
// follows s[1].
QString Spaced(const QString& s, std::uint64_t& state) {
  QString out;
  // The check keeps an empty text from a modulo by zero.
  const int lineBreakAt = s.isEmpty() ? 0 : static_cast<int>(Next(state) % s.size());
  int nextSpace = 2 + static_cast<int>(Next(state) % 3);
  for (int i = 0; i < s.size(); ++i) {
    out += s[i];
    if (i == lineBreakAt) {
      out += u'\n';
    } else if (--nextSpace == 0) {
      out += Next(state) % 2 ? u' ' : QChar(0x3000);
      nextSpace = 2 + static_cast<int>(Next(state) % 3);
    }
  }
  return out;
}

QString Numbered(const QString& s, const QString& type, std::uint64_t& state) {
  // Drawn even for the label-only layout, so every layout advances the state alike.
  const QString number = QString::number(1 + Next(state) % 40);
  const QString label = QString::fromUtf8("【") + type + QString::fromUtf8("】");
  switch (Next(state) % 6) {
    case 0: return number + ". " + s;
    case 1: return number + QString::fromUtf8("、") + s;
    case 2: return QString::fromUtf8("第") + number + QString::fromUtf8("题 ") + s;
    case 3: return label + s;
    case 4: return "(" + number + ") " + s;
    default: return number + "." + label + s;
  }
}

// Some characters swapped for others a misreading might give.
std::optional<QString> Misread(const QString& s, int wrong, std::uint64_t& state) {
  std::vector<int> places;
  for (int i = 0; i < s.size(); ++i)
    if (IsHan(s[i])) places.push_back(i);
  // Four Han characters per misread one are required, leaving the retry loop room to find places
  // at least two apart; fewer returns nothing.
  if (static_cast<int>(places.size()) < 4 * wrong) return std::nullopt;
  QString out = s;
  std::vector<int> chosen;
  while (static_cast<int>(chosen.size()) < wrong) {
    // A place equal or next to an earlier pick is drawn again.
    const int at = places[Next(state) % places.size()];
    // Two misread characters apart from each other, as a reader makes them.
    if (std::any_of(chosen.begin(), chosen.end(), [at](int c) { return std::abs(c - at) < 2; }))
      continue;
    QChar instead;
    do {
      instead = kMisread[static_cast<int>(Next(state) % kMisread.size())];
    } while (instead == s[at]);
    out[at] = instead;
    chosen.push_back(at);
  }
  return out;
}

// Eight to twelve word characters in a row of the question, with whatever
// stands between them.
std::optional<QString> Part(const QString& s, std::uint64_t& state) {
  std::vector<int> places;
  for (int i = 0; i < s.size(); ++i)
    if (IsWordChar(s[i])) places.push_back(i);
  const int size = static_cast<int>(places.size());
  if (size < 10) return std::nullopt;
  // Length is 8 to 12 but at most size - 2; with size 10 and length 8, first is 0, 1 or 2.
  // Punctuation and spaces between are kept.
  const int length = std::min(size - 2, 8 + static_cast<int>(Next(state) % 5));
  const int first = static_cast<int>(Next(state) % (size - length + 1));
  const int from = places[first];
  const int to = places[first + length - 1];
  return s.mid(from, to - from + 1);
}

std::optional<QString> WithOptions(const QString& s, const QString& stored, std::uint64_t& state) {
  // Split on the marker shown, empty pieces dropped; no stored options gives nothing.
  QStringList options = stored.split(QString::fromUtf8("/pelox/"), Qt::SkipEmptyParts);
  if (options.isEmpty()) return std::nullopt;
  for (QString& option : options) {
    // "A、上海" as a quiz lists it: "A. 上海" or "A 上海".
    if (option.size() > 1 && option[1] == QChar(0x3001))
      option = option.left(1) + (Next(state) % 2 ? ". " : " ") + option.mid(2);
  }
  return s + (Next(state) % 2 ? "\n" : " ") + options.join(Next(state) % 2 ? "\n" : "  ");
}

}  // namespace

// Each of the ten enumerators once, in declaration order; a new Change needs an entry here and a
// name in ChangeName.
const std::vector<Change>& AllChanges() {
  static const std::vector<Change> all = {
      Change::Blank,    Change::Punctuation, Change::Spaces,  Change::Number,    Change::Options,
      Change::OneWrong, Change::TwoWrong,    Change::Partial, Change::FullWidth, Change::Mixed,
  };
  return all;
}

const char* ChangeName(Change change) {
  switch (change) {
    case Change::Blank: return "blank";
    case Change::Punctuation: return "punctuation";
    case Change::Spaces: return "spaces";
    case Change::Number: return "number";
    case Change::Options: return "options";
    case Change::OneWrong: return "one wrong";
    case Change::TwoWrong: return "two wrong";
    case Change::Partial: return "partial";
    case Change::FullWidth: return "full width";
    case Change::Mixed: return "mixed";
  }
  return "?";
}

std::optional<std::string> Changed(const BankRow& question, Change change, std::uint64_t seed) {
  // Adding the change gives the changes of one question under one seed different draws.
  std::uint64_t state = seed * 0xD1B54A32D192ED03ULL + static_cast<std::uint64_t>(change);
  const QString s = QString::fromStdString(question.subject);
  const QString type = QString::fromStdString(question.type);
  std::optional<QString> out;
  switch (change) {
    case Change::Blank: {
      static const QStringList blanks = {QString::fromUtf8("（ ）"), "( )",
                                         QString::fromUtf8("（　）"), QString::fromUtf8("（）"),
                                         "(   )"};
      // A blank is detected only as two or more underscores, but once found every run, a single
      // '_' too, becomes one bracket form: "a__b_c" gives something like "a( )b（）c".
      if (!s.contains("__")) break;
      QString changed;
      for (int i = 0; i < s.size();) {
        if (s[i] != u'_') {
          changed += s[i++];
          continue;
        }
        while (i < s.size() && s[i] == u'_') ++i;
        changed += blanks[static_cast<int>(Next(state) % blanks.size())];
      }
      out = changed;
      break;
    }
    case Change::Punctuation:
      // One draw decides: odd drops all punctuation and symbols, even keeps it in half-width form.
      out = Next(state) % 2 ? WithoutPunctuation(s) : HalfWidthPunctuation(s);
      break;
    case Change::Spaces: out = Spaced(s, state); break;
    case Change::Number: out = Numbered(s, type, state); break;
    case Change::Options:
      out = WithOptions(s, QString::fromStdString(question.problemOption), state);
      break;
    case Change::OneWrong: out = Misread(s, 1, state); break;
    case Change::TwoWrong: out = Misread(s, 2, state); break;
    case Change::Partial: out = Part(s, state); break;
    case Change::FullWidth: {
      const bool hasAscii = std::any_of(
          s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80 && c.isLetterOrNumber(); });
      if (hasAscii) out = FullWidth(s);
      break;
    }
    // Punctuation goes half-width first, so the '、' or brackets Numbered adds afterwards stay as
    // they are.
    case Change::Mixed: out = Numbered(Spaced(HalfWidthPunctuation(s), state), type, state); break;
  }
  if (!out) return std::nullopt;
  return out->toStdString();
}
