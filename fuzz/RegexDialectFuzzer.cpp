// The regular-expression object against the script engine's own RegExp, whose
// dialect it carries over: for short patterns and subjects from small
// alphabets, both must agree on whether the pattern is valid and on every
// match (text, place, groups).
#include <fuzzer/FuzzedDataProvider.h>

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "script/RegexObject.h"

namespace {

constexpr std::string_view kPatternAlphabet = "ab.*+?|()[]^$\\{}0123-,:=!<>wWdDsSbBnxAB \n";
constexpr std::string_view kSubjectAlphabet = "abAB x01\n-_";

std::string FromAlphabet(const std::string& bytes, std::string_view alphabet) {
  std::string out;
  for (const char c : bytes) out += alphabet[static_cast<unsigned char>(c) % alphabet.size()];
  return out;
}

// A pattern or subject as a reader can see it in a report.
std::string Shown(const std::string& s) {
  std::string out;
  for (const char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

QJSEngine* engine = nullptr;
QJSValue* run = nullptr;

}  // namespace

// The reference engine lives for the whole run, and what it holds is reached
// through its own heap, which the leak checker does not scan: every input
// would look like a leak.
extern "C" int __lsan_is_turned_off() { return 1; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication application(*argc, *argv);
  engine = new QJSEngine;
  // undefined: a pattern with a repeated group that can match the empty text
  // (see the call).
  run = new QJSValue(engine->evaluate(R"((function (p, f, s) {
    var open = [], inClass = false;
    for (var i = 0; i < p.length; i++) {
      var c = p[i];
      if (c === '\\') { i++; continue; }
      if (inClass) { if (c === ']') inClass = false; continue; }
      if (c === '[') { inClass = true; continue; }
      if (c === '(') { open.push(i); continue; }
      if (c !== ')' || !open.length) continue;
      var start = open.pop(), q = p[i + 1];
      if (q !== '*' && q !== '+' && q !== '?' && q !== '{') continue;
      var body = p.slice(start + 1, i).replace(/^\?(?:[:=!]|<[^>]*>)/, '');
      try { if (new RegExp('^(?:' + body + ')$').test('')) return undefined; }
      catch (e) { return undefined; }
    }
    var re;
    try { re = new RegExp(p, f); } catch (e) { return null; }
    var out = [], m;
    if (f.indexOf('g') < 0) {
      m = re.exec(s);
      return m === null ? out : [m];
    }
    while ((m = re.exec(s)) !== null) {
      out.push(m);
      if (m[0].length === 0) re.lastIndex++;
    }
    return out;
  }))"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool ignoreCase = input.ConsumeBool();
  const bool multiline = input.ConsumeBool();
  const bool global = input.ConsumeBool();
  // Short, so that no pattern backtracks for long in either engine.
  const std::string pattern = FromAlphabet(input.ConsumeRandomLengthString(16), kPatternAlphabet);
  const std::string subject = FromAlphabet(input.ConsumeRandomLengthString(16), kSubjectAlphabet);

  // A count above 65535 in braces is beyond what PCRE2 can express; such a
  // pattern is refused (known, and safe: the empty answers).
  for (std::size_t i = 0, run = 0; i < pattern.size(); ++i) {
    run = pattern[i] >= '0' && pattern[i] <= '9' ? run + 1 : 0;
    if (run == 5) return 0;
  }

  std::string flags = global ? "g" : "";
  if (ignoreCase) flags += 'i';
  if (multiline) flags += 'm';
  const QJSValue expected =
      run->call({QString::fromStdString(pattern), QString::fromStdString(flags),
                 QString::fromStdString(subject)});

  // Scripts reject a repetition of a group that matched the empty text, so
  // /a(|x)?/ finds "ax" in "ax"; PCRE2 takes the empty repetition and finds
  // "a". PCRE2 has no form for that rule, so such patterns are a known
  // difference and not compared.
  if (expected.isUndefined()) return 0;

  RegexObject regex;
  const bool valid = regex.Create(pattern, subject, !ignoreCase, multiline, global);
  if (!expected.isArray()) {
    if (valid)
      std::fprintf(stderr, "/%s/%s accepted, the script refuses it\n", Shown(pattern).c_str(),
                   flags.c_str());
    FUZZ_CHECK(!valid);
    return 0;
  }
  if (!valid)
    std::fprintf(stderr, "/%s/%s refused, the script accepts it\n", Shown(pattern).c_str(),
                 flags.c_str());
  FUZZ_CHECK(valid);
  const int count = expected.property("length").toInt();
  if (regex.GetMatchCount() != count)
    std::fprintf(stderr, "/%s/%s over \"%s\": %d matches, the script finds %d\n",
                 Shown(pattern).c_str(), flags.c_str(), Shown(subject).c_str(),
                 regex.GetMatchCount(), count);
  FUZZ_CHECK(regex.GetMatchCount() == count);
  for (int m = 0; m < count; ++m) {
    const QJSValue match = expected.property(static_cast<quint32>(m));
    int position = -1;
    const Text text = regex.GetMatchText(m + 1, &position);
    const std::string want = match.property(0).toString().toStdString();
    if (text != want || position != match.property("index").toInt())
      std::fprintf(
          stderr, "/%s/%s over \"%s\": match %d is \"%s\" at %d, the script's \"%s\" at %d\n",
          Shown(pattern).c_str(), flags.c_str(), Shown(subject).c_str(), m + 1, Shown(text).c_str(),
          position, Shown(want).c_str(), match.property("index").toInt());
    FUZZ_CHECK(text == want);
    FUZZ_CHECK(position == match.property("index").toInt());
    const int groups = match.property("length").toInt() - 1;
    for (int g = 1; g <= groups; ++g) {
      const QJSValue group = match.property(static_cast<quint32>(g));
      const std::string wantGroup = group.isUndefined() ? "" : group.toString().toStdString();
      const Text got = regex.GetSubMatchText(m + 1, g);
      if (got != wantGroup)
        std::fprintf(stderr,
                     "/%s/%s over \"%s\": match %d group %d is \"%s\", the script's \"%s\"\n",
                     Shown(pattern).c_str(), flags.c_str(), Shown(subject).c_str(), m + 1, g,
                     got.c_str(), wantGroup.c_str());
      FUZZ_CHECK(got == wantGroup);
    }
  }
  return 0;
}
