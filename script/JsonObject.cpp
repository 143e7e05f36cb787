#include "script/JsonObject.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "text/TextCut.h"
#include "script/ScriptEngine.h"
#include "text/TextRules.h"

namespace {

// Loaded into every engine before the document. The first line counts array
// elements. The rest makes this engine answer as the serialiser library the
// document code was written against does.
//
// The engine's own JSON object is kept: it writes the same compact text (no
// spaces or line breaks, members in enumeration order, backslash, double
// quote and control characters escaped, numbers that are not finite as null),
// and, unlike a serialiser written in script, it stops a too deeply nested
// value with an error instead of running the stack out.
//
// Dates serialise in UTC to the second and boxed values as what they hold;
// these toJSON members are enumerable, as assigned members are, so a loop over
// the members of such a value sees them.
//
// toJSONString and parseJSON are not enumerable, so loops over members never
// see them, which is what the member-name loop's filter achieves where they
// are. Enumerable, they would come last in every such loop, and this engine
// answers a loop whose last steps were skipped with undefined, not with the
// text built so far.
constexpr char kPrelude[] =
    "function get__count(c){var t=typeof c;if(t=='object'){return c.length}return 0}\r\n"
    R"js((function () {
  function put(target, name, value, enumerable) {
    Object.defineProperty(target, name,
        {value: value, writable: true, configurable: true, enumerable: enumerable});
  }
  function two(n) { return n < 10 ? '0' + n : '' + n; }
  put(Date.prototype, 'toJSON', function () {
    if (!isFinite(this.valueOf())) return null;
    return this.getUTCFullYear() + '-' + two(this.getUTCMonth() + 1) + '-' +
        two(this.getUTCDate()) + 'T' + two(this.getUTCHours()) + ':' +
        two(this.getUTCMinutes()) + ':' + two(this.getUTCSeconds()) + 'Z';
  }, true);
  function held() { return this.valueOf(); }
  put(String.prototype, 'toJSON', held, true);
  put(Number.prototype, 'toJSON', held, true);
  put(Boolean.prototype, 'toJSON', held, true);
  if (!Object.prototype.toJSONString) {
    put(Object.prototype, 'toJSONString',
        function (filter) { return JSON.stringify(this, filter); }, false);
    put(Object.prototype, 'parseJSON',
        function (filter) { return JSON.parse(this, filter); }, false);
  }
})();
)js";

// "%.13g" without the C locale's say: the application object sets the
// process locale, which may write a decimal comma.
Text Number13(double number) {
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number,
                                    std::chars_format::general, 13);
  return Text(buffer.data(), result.ptr);
}

Text Decimal(int number) { return std::to_string(number); }

// A path that starts with an index follows the name directly.
Text IndexAwareJoin(const Text& name, const Text& path) {
  return !path.empty() && path.front() == '[' ? name + path : name + "." + path;
}

// For the operations whose path may be left out.
Text JoinOrName(const Text& name, const Text& path, bool indexAware) {
  if (path.empty()) return name;
  return indexAware ? IndexAwareJoin(name, path) : name + "." + path;
}

int TruncateToInt(double number) {
  if (std::isnan(number)) return 0;
  if (number >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (number <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(number);
}

Text Quote(bool asJson) { return asJson ? Text() : Text("'"); }

bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
bool IsNamePart(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// The steps of a path that only names members and numbers elements, such as
// "study[12].id", which the engine can read without a script of its own:
// {"study", "12", "id"}. Empty for any other path (spaces, characters beyond
// ASCII, expressions, a leading index, numbers a script would read otherwise
// such as "[012]"), which is evaluated as a script as before.
std::vector<Text> PlainSteps(const Text& path) {
  std::vector<Text> steps;
  std::size_t i = 0;
  auto name = [&] {
    const std::size_t start = i;
    if (i == path.size() || !IsNameStart(path[i])) return false;
    while (i < path.size() && IsNamePart(path[i])) ++i;
    steps.push_back(path.substr(start, i - start));
    return true;
  };
  if (!name()) return {};
  while (i < path.size()) {
    if (path[i] == '.') {
      ++i;
      if (!name()) return {};
    } else if (path[i] == '[') {
      const std::size_t start = ++i;
      while (i < path.size() && path[i] >= '0' && path[i] <= '9') ++i;
      const std::size_t digits = i - start;
      if (digits == 0 || digits > 9 || (digits > 1 && path[start] == '0') || i == path.size() ||
          path[i] != ']')
        return {};
      steps.push_back(path.substr(start, digits));
      ++i;
    } else {
      return {};
    }
  }
  return steps;
}

// The most array elements a text may hold open at once: those of every array
// it is inside of, together. The engine keeps them on its stack while it reads
// them, as code and as JSON alike, and some 500,000 overflow that stack and
// end the process; a question reply holds a few thousand.
constexpr long long kMaxOpenElements = 100000;

// Walks the text character by character as the engine will read it (a GBK
// character is one, whatever its second byte), past quoted texts, counting
// the elements of the arrays open at each point. Exact for JSON; for code,
// comments and regular expressions are not told apart.
bool HoldsTooManyElements(const Text& text) {
  struct Open {
    char bracket;
    long long elements;
  };
  std::vector<Open> open;
  long long elements = 0;
  char quote = 0;
  for (std::size_t i = 0; i < text.size();
       i += static_cast<std::size_t>(text::CharLength(text, i))) {
    if (text::CharLength(text, i) != 1) continue;
    const char c = text[i];
    if (quote != 0) {
      if (c == '\\' && i + 1 < text.size()) {
        ++i;  // the escaped character is stepped over with it
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    switch (c) {
      case '"':
      case '\'':
      case '`': quote = c; break;
      case '[':
        open.push_back({c, 1});
        ++elements;
        break;
      case '{':
      case '(': open.push_back({c, 0}); break;
      case ']':
      case '}':
      case ')':
        if (!open.empty()) {
          elements -= open.back().elements;
          open.pop_back();
        }
        break;
      case ',':
        if (!open.empty() && open.back().bracket == '[') {
          ++open.back().elements;
          ++elements;
        }
        break;
      default: break;
    }
    if (elements > kMaxOpenElements) return true;
  }
  return false;
}

}  // namespace

JsonObject::JsonObject() : docName_("da") { CreateEngine(); }

JsonObject::~JsonObject() = default;

JsonObject::JsonObject(const JsonObject& other) = default;

JsonObject& JsonObject::operator=(const JsonObject& other) = default;

void JsonObject::CreateEngine() {
  // Made before the old engine is let go, so that the script helper the old
  // one ran in serves the new one instead of ending and starting anew.
  std::shared_ptr<ScriptEngine> engine = NewScriptEngine();
  if (!engine->IsUsable()) {
    engine_.reset();
    return;
  }
  engine->AddCode(kPrelude);
  engine->Eval("var " + docName_ + "={}");
  engine->Eval("var g_regexp = String.fromCharCode(9216)");
  engine->Eval("var g_reg = new RegExp(g_regexp, 'g')");
  engine_ = std::move(engine);
}

bool JsonObject::Parse(const Text& text) {
  if (engine_) CreateEngine();
  if (!engine_) return false;
  engine_->Eval("var " + docName_ + "=null");
  if (HoldsTooManyElements(text)) return false;
  // A JSON object or array is read as JSON, which gives what running it as
  // code gives, only at once: compiled as code, an object of a million
  // members keeps the engine busy for many minutes, beyond the watchdog's
  // reach. Anything else runs as code, as ever.
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  const bool container = first != Text::npos && (text[first] == '{' || text[first] == '[');
  if (!container || !engine_->SetFromJson(docName_, text))
    engine_->AddCode("var " + docName_ + "=eval(" + text + ")");
  return engine_->EvalBool("null !=" + docName_);
}

bool JsonObject::ParseJson(const Text& text) {
  if (engine_) CreateEngine();
  if (!engine_) return false;
  engine_->Eval("var " + docName_ + "=null");
  if (HoldsTooManyElements(text)) return false;
  return engine_->SetFromJson(docName_, text) && engine_->EvalBool("null !=" + docName_);
}

Text JsonObject::ToText() {
  if (!engine_) return {};
  engine_->Eval("var strScr = JSON.stringify(" + docName_ + ")");
  return engine_->EvalText("strScr.replace(g_reg, '\\\\')");
}

void JsonObject::SetProperty(const Text& path, const Text& value, bool asJson) {
  if (!engine_) return;
  // A plain member name answers nothing; an index path such as "[2]" answers
  // its number and follows the name directly.
  const Text target = engine_->EvalText(path).empty() ? docName_ + "." + path : docName_ + path;
  if (asJson) {
    engine_->Eval(target + " = eval(" + (value.empty() ? Text("{}") : value) + ")");
    return;
  }
  // Character-aware, so the second byte of a GBK character is never taken
  // for a backslash.
  Text escaped = text::ReplaceAll(value, "\\", "\\\\", false);
  escaped = text::ReplaceAll(escaped, "'", "\\'", false);
  escaped = text::ReplaceAll(escaped, "\"", "\\\"", false);
  escaped = text::ReplaceAll(escaped, "\r", "\\r", false);
  escaped = text::ReplaceAll(escaped, "\n", "\\n", false);
  engine_->Eval("var g_Str = '" + escaped + "'.replace(/\\\\/g, g_regexp)");
  engine_->Eval(target + " = g_Str");
}

void JsonObject::SetPropertyJson(const Text& path, const Text& text) {
  if (!engine_) return;
  engine_->Eval(docName_ + "." + path + "= eval(" + text + ")");
}

void JsonObject::SetNumber(const Text& path, double number) {
  if (!engine_) return;
  engine_->Eval(docName_ + "." + path + "=" + Number13(number));
}

double JsonObject::GetNumber(const Text& path) {
  if (!engine_) return 0;
  return engine_->EvalNumber(docName_ + "." + path);
}

Text JsonObject::GetPropertyJson(const Text& path) {
  if (!engine_) return {};
  return engine_->EvalText("JSON.stringify(" + docName_ + "." + path + ")");
}

namespace {

Text MemberText(const std::optional<ScriptEngine::Member>& member) {
  if (!member) return {};
  return member->isNumber ? Number13(member->number) : member->text;
}

}  // namespace

Text JsonObject::GetText(const Text& path, bool asJson) {
  if (!engine_) return {};
  if (std::vector<Text> steps = PlainSteps(path); !asJson && !steps.empty()) {
    // The same answer as the scripts below, read directly.
    steps.insert(steps.begin(), docName_);
    return MemberText(engine_->ReadMember(steps));
  }
  const Text target = IndexAwareJoin(docName_, path);
  if (asJson) return engine_->EvalText("JSON.stringify(" + target + ")");
  if (GetType(path) == JsonType::Number) return Number13(GetNumber(path));
  return engine_->EvalText(target);
}

std::vector<Text> JsonObject::GetTexts(const std::vector<Text>& paths) {
  std::vector<Text> texts(paths.size());
  if (!engine_) return texts;
  // The paths that only name members and number elements are read in one
  // go: the update reads five members of each of thousands of questions, and
  // each call to the engine is a round trip to the script helper.
  std::vector<std::vector<Text>> plain;
  std::vector<std::size_t> plainAt;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::vector<Text> steps = PlainSteps(paths[i]);
    if (steps.empty()) {
      texts[i] = GetText(paths[i]);
      continue;
    }
    steps.insert(steps.begin(), docName_);
    plain.push_back(std::move(steps));
    plainAt.push_back(i);
  }
  if (plain.empty()) return texts;
  const auto members = engine_->ReadMembers(plain);
  for (std::size_t k = 0; k < members.size(); ++k) texts[plainAt[k]] = MemberText(members[k]);
  return texts;
}

JsonObject JsonObject::GetObject(const Text& path) {
  JsonObject member;
  const Text text =
      engine_ ? engine_->EvalText("JSON.stringify(" + IndexAwareJoin(docName_, path) + ")")
              : Text();
  member.Parse(text);
  return member;
}

int JsonObject::GetCount(const Text& path) {
  if (!engine_) return 0;
  return TruncateToInt(engine_->EvalNumber("get__count(" + JoinOrName(docName_, path, true) + ")"));
}

void JsonObject::AddElement(const Text& value, const Text& path, bool asJson) {
  if (!engine_) return;
  const Text target = JoinOrName(docName_, path, false);
  const Text quote = Quote(asJson);
  engine_->Eval("if (Object.prototype.toString.call(" + target + ") != '[object Array]') { " +
                target + "=new Array();} " + target + ".push(" + quote + value + quote + ")");
}

JsonObject JsonObject::GetElementObject(int index, const Text& path) {
  JsonObject element;
  const Text text = engine_
                        ? engine_->EvalText("JSON.stringify(" + JoinOrName(docName_, path, false) +
                                            "[" + Decimal(index) + "])")
                        : Text();
  element.Parse(text);
  return element;
}

Text JsonObject::GetElementText(int index, const Text& path, bool asJson) {
  if (!engine_) return {};
  const Text element = JoinOrName(docName_, path, false) + "[" + Decimal(index) + "]";
  return engine_->EvalText(asJson ? "JSON.stringify(" + element + ")" : element);
}

void JsonObject::SetElement(int index, const Text& value, bool asJson) {
  if (!engine_) return;
  const Text quote = Quote(asJson);
  engine_->Eval(docName_ + "[" + Decimal(index) + "]=" + quote + value + quote);
}

void JsonObject::RemoveElement(int index) {
  if (!engine_) return;
  engine_->Eval(docName_ + ".splice(" + Decimal(index) + ",1)");
}

void JsonObject::RemoveElementAt(const Text& path) {
  const Text arrayPath = TextLeftOf(path, "[");
  const int index = static_cast<int>(text::ToInteger(TextBetween(path, "[", "]")));
  JsonObject array;
  array.Parse(GetText(arrayPath, true));
  array.RemoveElement(index);
  SetPropertyJson(arrayPath, array.ToText());
}

void JsonObject::DeleteProperty(const Text& path) {
  if (!engine_) return;
  const Text target = engine_->EvalText(path).empty() ? docName_ + "." + path : docName_ + path;
  engine_->Eval("delete " + target);
}

void JsonObject::Reset(JsonType type) {
  if (!engine_) return;
  if (type == JsonType::Null || type == JsonType::Object) {
    engine_->Eval("var " + docName_ + "={}");
  } else if (type == JsonType::Array) {
    engine_->Eval("var " + docName_ + "=new Array()");
  }
}

void JsonObject::SetValue(const Text& value, bool asJson) {
  if (!engine_) return;
  const Text quote = Quote(asJson);
  engine_->EvalBool(docName_ + "=" + quote + value + quote);
}

bool JsonObject::HasProperty(const Text& path) {
  if (!engine_) return false;
  return engine_->EvalBool(docName_ + "." + path + " !=null");
}

int JsonObject::GetMemberNames(std::vector<Text>& names, const Text& path) {
  names.clear();
  if (!engine_) return 0;
  const Text script = "var ary = '';for (var key in " + JoinOrName(docName_, path, true) +
                      ") {if(key !== 'toJSONString' && key !== 'parseJSON')ary = ary + key + "
                      "'\\r\\n'}";
  const Text all = engine_->EvalText(script);
  engine_->Eval("ary=null");
  names = text::Split(all, "\r\n");
  return static_cast<int>(names.size());
}

JsonType JsonObject::GetType(const Text& path) {
  if (!engine_) return JsonType::Other;
  const Text target = JoinOrName(docName_, path, false);
  if (engine_->EvalBool(target + "==null")) return JsonType::Null;
  const Text kind = engine_->EvalText("typeof (" + target + ")");
  if (kind == "string") return JsonType::String;
  if (kind == "number") return JsonType::Number;
  if (kind == "boolean") return JsonType::Boolean;
  if (kind != "object") return JsonType::Other;
  // The document itself is tested as a whole: the member path form would
  // read "da." and call every array document an object.
  const Text json =
      path.empty() ? engine_->EvalText("JSON.stringify(" + docName_ + ")") : GetText(path, true);
  return !json.empty() && json.front() == '[' ? JsonType::Array : JsonType::Object;
}

void JsonObject::Clear() {
  if (!engine_) return;
  engine_->Eval(docName_ + "={}");
}

std::shared_ptr<ScriptEngine> JsonObject::GetEngine() { return engine_; }
