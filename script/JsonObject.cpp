#include "script/JsonObject.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "text/TextCut.h"
#include "script/ScriptEngine.h"
#include "text/TextRules.h"

namespace {

// Loaded into every engine before the document. The first line counts array
// elements. The rest makes this engine answer as the serialiser library the
// document code was written against (json2) did in the engine it ran in.
//
// JSON.stringify is json2's serialiser, step for step: members by a for-in
// loop over own members, arrays told by Object.prototype.toString, toJSON
// called with the member's name or the element's number, a replacer function
// or name list and an indent as json2 takes them, and json2's escapes:
// backslash, double quote, \b \t \n \f \r by name, and as \u with four
// lower-case hexadecimal digits the other control characters, U+007F to
// U+009F, U+00AD, U+0600 to U+0604, U+070F, U+17B4, U+17B5, U+200C to U+200F,
// U+2028 to U+202F, U+2060 to U+206F, U+FEFF and U+FFF0 to U+FFFF. (The
// engine's own serialiser leaves those as they are, and the GBK conversion
// then turns most of them into "?".) A value nested too deeply, or holding
// itself, ends the engine's stack with an error, as it did in the classic
// engine the replies were written for.
// JSON.parse stays the engine's own, which reads JSON texts alike.
//
// Member order: the classic engine the replies were written for kept an
// object's members in the order they were added; this one (as every engine
// after it) lists members named
// like array indices ("0", "17") first. So the order is kept beside the
// object where the engine would lose it, under a symbol no script sees: for
// an object read from a JSON text, from the order the text writes its members
// in (__keyOrders, fed by the JSON object), and for a member added by the JSON
// object's own writes (__put and __del). The serialiser and the member-name
// loop (through __inOrder) list members in that order; an object without a
// kept order holds no index-like name, or made them in a script of its own,
// and keeps the engine's order.
//
// Dates serialise in UTC to the second and boxed values as what they hold;
// these toJSON members are enumerable, as assigned members are, so a loop over
// the members of such a value sees them.
//
// toJSONString and parseJSON are not enumerable, so loops over members never
// see them, which is what the member-name loop's filter achieves where they
// are. Enumerable, they would come last in every such loop, and this engine
// answers a loop whose last steps were skipped with undefined, not with the
// text built so far. The helpers are not enumerable either.
constexpr char kPrelude[] =
    "function get__count(c){var t=typeof c;if(t=='object'){return c.length}return 0}\r\n"
    R"js((function (global) {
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

  var hasOwn = Object.prototype.hasOwnProperty;
  var isEnumerable = Object.prototype.propertyIsEnumerable;
  var tagOf = Object.prototype.toString;
  var keysOf = Object.keys;
  var namesOf = Object.getOwnPropertyNames;
  var symbolsOf = Object.getOwnPropertySymbols;
  var ORDER = Symbol('member order');

  function isIndex(name) {
    return /^(?:0|[1-9][0-9]{0,9})$/.test(name) && +name < 4294967295;
  }
  function orderable(o) { return o !== null && typeof o === 'object' && !Array.isArray(o); }
  // The helpers the JSON object's scripts call; a reply's script cannot
  // replace them.
  function fixed(name, f) {
    Object.defineProperty(global, name,
        {value: f, writable: false, configurable: false, enumerable: false});
  }
  function keepOrder(o, names) { put(o, ORDER, names, false); }
  // The own member names of an object with a kept order, in that order; a
  // name the order lacks (added by a script of its own) comes after it.
  function inOrder(o) {
    var kept = o[ORDER], seen = Object.create(null), names = [], own = namesOf(o), i, k;
    for (i = 0; i < kept.length; i++) {
      k = kept[i];
      if (seen[k] !== true && hasOwn.call(o, k)) { seen[k] = true; names.push(k); }
    }
    for (i = 0; i < own.length; i++) {
      k = own[i];
      if (seen[k] !== true) { seen[k] = true; names.push(k); }
    }
    o[ORDER] = names.slice();
    return names;
  }
  function added(o, name) {
    if (hasOwn.call(o, ORDER)) {
      var names = inOrder(o), at = names.indexOf(name);
      if (at >= 0) names.splice(at, 1);
      names.push(name);
      o[ORDER] = names;
    } else if (isIndex(name) && Object.isExtensible(o)) {
      keepOrder(o, namesOf(o).filter(function (k) { return k !== name; }).concat([name]));
    }
  }
  // o[k] = v, keeping the order when the member is new.
  fixed('__put', function (o, k, v) {
    if (!orderable(o)) return o[k] = v;
    var name = typeof k === 'symbol' ? k : String(k);
    var had = typeof name !== 'string' || hasOwn.call(o, name);
    o[name] = v;
    if (!had && hasOwn.call(o, name)) added(o, name);
    return v;
  });
  // delete o[k], keeping the order.
  fixed('__del', function (o, k) {
    var name = typeof k === 'symbol' ? k : String(k);
    var gone = delete o[name];
    if (orderable(o) && hasOwn.call(o, ORDER) && !hasOwn.call(o, name)) {
      var names = o[ORDER], at = names.indexOf(name);
      if (at >= 0) names.splice(at, 1);
    }
    return gone;
  });
  // What a for-in loop over o sees, in the kept order.
  fixed('__inOrder', function (o) {
    if (!orderable(o) || !hasOwn.call(o, ORDER)) return o;
    return new Proxy(o, {ownKeys: function (t) { return inOrder(t).concat(symbolsOf(t)); }});
  });
  // Keeps the orders a JSON text wrote for the objects under root: each entry
  // is the path to an object (member names, element numbers) and its member
  // names as written. An object that is not there as written (a member named
  // twice, or a script that changed it) keeps the engine's order.
  fixed('__keyOrders', function (root, orders) {
    for (var n = 0; n < orders.length; n++) {
      var path = orders[n][0], written = orders[n][1], o = root, i, d;
      for (i = 0; i < path.length && o !== null && typeof o === 'object'; i++) {
        d = Object.getOwnPropertyDescriptor(o, path[i]);
        o = d && hasOwn.call(d, 'value') ? d.value : undefined;
      }
      if (!orderable(o) || !Object.isExtensible(o)) continue;
      var seen = Object.create(null), names = [];
      for (i = 0; i < written.length; i++) {
        if (seen[written[i]] !== true) { seen[written[i]] = true; names.push(written[i]); }
      }
      if (namesOf(o).length !== names.length ||
          !names.every(function (k) { return hasOwn.call(o, k); })) continue;
      keepOrder(o, names);
    }
    return root;
  });

  var gap, indent, rep;
  var escapable =
      /[\\"\x00-\x1f\x7f-\x9f\xad\u0600-\u0604\u070f\u17b4\u17b5\u200c-\u200f\u2028-\u202f\u2060-\u206f\ufeff\ufff0-\uffff]/;
  var escapables = new RegExp(escapable.source, 'g');
  var byName = {'\b': '\\b', '\t': '\\t', '\n': '\\n', '\f': '\\f', '\r': '\\r', '"': '\\"',
                '\\': '\\\\'};
  function escape(c) {
    var e = byName[c];
    if (typeof e === 'string') return e;
    e = c.charCodeAt(0).toString(16);
    return '\\u' + '0000'.slice(e.length) + e;
  }
  function quote(s) {
    return escapable.test(s) ? '"' + s.replace(escapables, escape) + '"' : '"' + s + '"';
  }
  function joined(open, parts, outer, close) {
    if (parts.length === 0) return open + close;
    if (!gap) return open + parts.join(',') + close;
    return open + '\n' + gap + parts.join(',\n' + gap) + '\n' + outer + close;
  }
  // The member names json2 writes, in order: its loop (for-in, own members
  // only) visits the own enumerable ones, which Object.keys lists in the same
  // order and this engine lists several times faster; the kept order where
  // there is one.
  function memberNames(value) {
    if (rep && typeof rep === 'object') {
      var names = [], i;
      for (i = 0; i < rep.length; i += 1) if (typeof rep[i] === 'string') names.push(rep[i]);
      return names;
    }
    if (!hasOwn.call(value, ORDER)) return keysOf(value);
    return inOrder(value).filter(function (k) { return isEnumerable.call(value, k); });
  }
  function str(key, holder) {
    var value = holder[key], outer, parts, i, n, k, v, names, listed, text;
    if (value && typeof value === 'object' && typeof value.toJSON === 'function') {
      value = value.toJSON(key);
    }
    if (typeof rep === 'function') value = rep.call(holder, key, value);
    switch (typeof value) {
      case 'string': return quote(value);
      case 'number': return isFinite(value) ? String(value) : 'null';
      case 'boolean': return String(value);
      case 'object':
        if (!value) return 'null';
        outer = gap;
        gap += indent;
        parts = [];
        if (tagOf.apply(value) === '[object Array]') {
          n = value.length;
          for (i = 0; i < n; i += 1) parts[i] = str(i, value) || 'null';
          text = joined('[', parts, outer, ']');
        } else {
          // The name list of a replacer need not name own members.
          listed = rep && typeof rep === 'object';
          names = memberNames(value);
          n = names.length;
          for (i = 0; i < n; i += 1) {
            k = names[i];
            if (listed || hasOwn.call(value, k)) {
              v = str(k, value);
              if (v) parts.push(quote(k) + (gap ? ': ' : ':') + v);
            }
          }
          text = joined('{', parts, outer, '}');
        }
        gap = outer;
        return text;
    }
  }
  JSON.stringify = function (value, replacer, space) {
    var i;
    gap = '';
    indent = '';
    if (typeof space === 'number') {
      for (i = 0; i < space; i += 1) indent += ' ';
    } else if (typeof space === 'string') {
      indent = space;
    }
    rep = replacer;
    if (replacer && typeof replacer !== 'function' &&
        (typeof replacer !== 'object' || typeof replacer.length !== 'number')) {
      throw new Error('JSON.stringify');
    }
    return str('', {'': value});
  };
})(this);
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

// A GBK character takes two bytes when a lead byte is followed by a byte the
// decoder takes as its second; otherwise each byte stands alone (so a double
// quote or a backslash is never taken for part of a character).
std::size_t GbkCharLength(const Text& text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x81 || lead > 0xFE || i + 1 >= text.size()) return 1;
  const auto trail = static_cast<unsigned char>(text[i + 1]);
  return trail >= 0x40 && trail <= 0xFE && trail != 0x7F ? 2 : 1;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether a member name, as a JSON text writes it between its quotes, reads
// as an array index: "0", or digits up to 4294967294 without a leading zero
// (a digit may be written as \u0030 to \u0039).
bool NamesAnIndex(std::string_view raw) {
  std::string digits;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] >= '0' && raw[i] <= '9') {
      digits += raw[i];
    } else if (raw.substr(i, 5) == "\\u003" && i + 5 < raw.size() && raw[i + 5] >= '0' &&
               raw[i + 5] <= '9') {
      digits += raw[i + 5];
      i += 5;
    } else {
      return false;
    }
    if (digits.size() > 10) return false;
  }
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return false;
  return std::stoull(digits) < 4294967295ULL;
}

// The member orders of the JSON text `json` that the engine would not keep:
// for each object with a member named like an array index, the path to it from
// the text's value (member names as the text writes them, element numbers)
// and its member names in the order written, as the script text
// [[[path], [names]], ...] that __keyOrders takes (see the prelude). Empty when
// there is no such object, or when the text is no JSON text. The text is read
// once, without recursion, however deeply it nests.
Text KeyOrdersOf(const Text& json) {
  struct Frame {
    bool object = false;
    long long element = 0;                                   // arrays: the one being read
    std::vector<std::pair<std::size_t, std::size_t>> names;  // objects: as written
    bool indexed = false;
  };
  std::vector<Frame> open;
  Text orders;
  std::size_t i = 0;
  const std::size_t n = json.size();
  auto skipSpace = [&] {
    while (i < n && (json[i] == ' ' || json[i] == '\t' || json[i] == '\n' || json[i] == '\r')) ++i;
  };
  // A string at i; its body's start and length, i past its closing quote.
  auto string = [&](std::pair<std::size_t, std::size_t>& body) {
    if (i >= n || json[i] != '"') return false;
    const std::size_t start = ++i;
    while (i < n && json[i] != '"') {
      const auto c = static_cast<unsigned char>(json[i]);
      if (c < 0x20) return false;
      if (c != '\\') {
        i += GbkCharLength(json, i);
        continue;
      }
      if (i + 1 >= n) return false;
      const char e = json[i + 1];
      if (e == 'u') {
        if (i + 5 >= n) return false;
        for (std::size_t k = i + 2; k < i + 6; ++k)
          if (!IsHexDigit(json[k])) return false;
        i += 6;
      } else if (std::string_view("\"\\/bfnrt").find(e) != std::string_view::npos) {
        i += 2;
      } else {
        return false;
      }
    }
    if (i >= n) return false;
    body = {start, i - start};
    ++i;
    return true;
  };
  auto digits = [&] {
    const std::size_t start = i;
    while (i < n && json[i] >= '0' && json[i] <= '9') ++i;
    return i > start;
  };
  auto number = [&] {
    if (i < n && json[i] == '-') ++i;
    if (i < n && json[i] == '0') {
      ++i;
    } else if (!digits()) {
      return false;
    }
    if (i < n && json[i] == '.') {
      ++i;
      if (!digits()) return false;
    }
    if (i < n && (json[i] == 'e' || json[i] == 'E')) {
      ++i;
      if (i < n && (json[i] == '+' || json[i] == '-')) ++i;
      if (!digits()) return false;
    }
    return true;
  };
  auto quoted = [&](std::pair<std::size_t, std::size_t> body) {
    return "\"" + json.substr(body.first, body.second) + "\"";
  };
  // The member name at i, with what follows it up to its value.
  auto name = [&] {
    std::pair<std::size_t, std::size_t> body;
    if (!string(body)) return false;
    Frame& frame = open.back();
    frame.names.push_back(body);
    frame.indexed = frame.indexed || NamesAnIndex(std::string_view(json).substr(body.first, body.second));
    skipSpace();
    if (i >= n || json[i] != ':') return false;
    ++i;
    return true;
  };
  auto closeObject = [&] {
    const Frame& frame = open.back();
    if (frame.indexed) {
      Text path;
      for (std::size_t f = 0; f + 1 < open.size(); ++f) {
        if (!path.empty()) path += ',';
        path += open[f].object ? quoted(open[f].names.back()) : std::to_string(open[f].element);
      }
      Text names;
      for (const auto& body : frame.names) {
        if (!names.empty()) names += ',';
        names += quoted(body);
      }
      if (!orders.empty()) orders += ',';
      orders += "[[" + path + "],[" + names + "]]";
    }
    open.pop_back();
  };

  skipSpace();
  for (;;) {
    // A value starts at i.
    skipSpace();
    if (i >= n) return {};
    const char c = json[i];
    bool done = true;  // the value ended here
    if (c == '{' || c == '[') {
      Frame frame;
      frame.object = c == '{';
      open.push_back(std::move(frame));
      ++i;
      skipSpace();
      if (i < n && json[i] == (c == '{' ? '}' : ']')) {
        ++i;
        if (c == '{') {
          closeObject();
        } else {
          open.pop_back();
        }
      } else if (c == '{') {
        if (!name()) return {};
        done = false;
      } else {
        done = false;
      }
    } else if (c == '"') {
      std::pair<std::size_t, std::size_t> body;
      if (!string(body)) return {};
    } else if (json.compare(i, 4, "true") == 0 || json.compare(i, 4, "null") == 0) {
      i += 4;
    } else if (json.compare(i, 5, "false") == 0) {
      i += 5;
    } else if (!number()) {
      return {};
    }
    // After a value: the next member or element, or the ends of the
    // containers it closes.
    while (done) {
      skipSpace();
      if (open.empty()) {
        if (i != n) return {};
        return orders.empty() ? Text() : "[" + orders + "]";
      }
      if (i >= n) return {};
      Frame& frame = open.back();
      if (json[i] == ',') {
        ++i;
        skipSpace();
        if (frame.object) {
          if (!name()) return {};
        } else {
          ++frame.element;
        }
        done = false;
      } else if (json[i] == (frame.object ? '}' : ']')) {
        ++i;
        if (frame.object) {
          closeObject();
        } else {
          open.pop_back();
        }
      } else {
        return {};
      }
    }
  }
}

// The value text itself, or, when it is a JSON text whose member order the
// engine would not keep, the value with that order kept.
Text WithKeyOrders(const Text& value) {
  const std::size_t first = value.find_first_not_of(" \t\r\n");
  if (first == Text::npos || (value[first] != '{' && value[first] != '[')) return value;
  const Text orders = KeyOrdersOf(value);
  return orders.empty() ? value : "__keyOrders(" + value + "," + orders + ")";
}

bool IsAsciiName(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return IsNamePart(c); });
}

// A member expression split into its object and its last member, as the
// script texts "object" and "key": "da.a[2]" gives "da.a" and "2", "da.a.b"
// gives "da.a" and "'b'". Nothing for a text that does not end in a member
// step of its own (brackets, parentheses and quotes are followed, so a bracket
// inside a quoted name is no step).
std::optional<std::pair<Text, Text>> SplitLastStep(const Text& target) {
  int depth = 0;
  char quote = 0;
  std::size_t lastOpen = Text::npos, lastDot = Text::npos;
  bool endsInBrackets = false;
  for (std::size_t i = 0; i < target.size(); i += GbkCharLength(target, i)) {
    const char c = target[i];
    endsInBrackets = false;
    if (quote != 0) {
      if (c == '\\' && i + 1 < target.size()) {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    switch (c) {
      case '\'':
      case '"': quote = c; break;
      case '[':
        if (depth == 0) lastOpen = i;
        [[fallthrough]];
      case '(':
      case '{': ++depth; break;
      case ']':
        if (--depth == 0) endsInBrackets = true;
        [[fallthrough]];
      case ')':
      case '}':
        if (c != ']') --depth;
        if (depth < 0) return std::nullopt;
        break;
      case '.':
        if (depth == 0) lastDot = i;
        break;
      default: break;
    }
  }
  if (quote != 0 || depth != 0) return std::nullopt;
  const Text trimmed = target.substr(0, target.find_last_not_of(" \t\r\n") + 1);
  if (endsInBrackets && lastOpen != Text::npos && trimmed.size() == target.size() &&
      (lastDot == Text::npos || lastDot < lastOpen)) {
    const Text object = target.substr(0, lastOpen);
    const Text key = target.substr(lastOpen + 1, target.size() - lastOpen - 2);
    if (object.find_first_not_of(" \t\r\n") == Text::npos ||
        key.find_first_not_of(" \t\r\n") == Text::npos)
      return std::nullopt;
    return std::make_pair(object, key);
  }
  if (lastDot != Text::npos && (lastOpen == Text::npos || lastOpen < lastDot)) {
    const Text object = target.substr(0, lastDot);
    const std::size_t from = target.find_first_not_of(" \t\r\n", lastDot + 1);
    if (from == Text::npos || object.find_first_not_of(" \t\r\n") == Text::npos)
      return std::nullopt;
    const Text name = target.substr(from, target.find_last_not_of(" \t\r\n") + 1 - from);
    if (!IsAsciiName(name)) return std::nullopt;
    return std::make_pair(object, "'" + name + "'");
  }
  return std::nullopt;
}

// The script that sets the member `target` to `value`: through __put, which
// keeps the member order, when the target splits into object and member.
Text Assignment(const Text& target, const Text& value) {
  if (auto split = SplitLastStep(target))
    return "__put(" + split->first + "," + split->second + "," + value + ")";
  return target + "=" + value;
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
  if (container && engine_->SetFromJson(docName_, text)) {
    // The member order the text writes, where the engine would not keep it.
    if (const Text orders = KeyOrdersOf(text); !orders.empty())
      engine_->Eval("__keyOrders(" + docName_ + "," + orders + ")");
  } else {
    engine_->AddCode("var " + docName_ + "=eval(" + text + ")");
  }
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
    engine_->Eval(Assignment(target, "eval(" + WithKeyOrders(value.empty() ? Text("{}") : value) + ")"));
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
  engine_->Eval(Assignment(target, "g_Str"));
}

void JsonObject::SetPropertyJson(const Text& path, const Text& text) {
  if (!engine_) return;
  engine_->Eval(Assignment(docName_ + "." + path, "eval(" + WithKeyOrders(text) + ")"));
}

void JsonObject::SetNumber(const Text& path, double number) {
  if (!engine_) return;
  engine_->Eval(Assignment(docName_ + "." + path, Number13(number)));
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
  const Text element = asJson ? WithKeyOrders(value) : quote + value + quote;
  engine_->Eval("if (Object.prototype.toString.call(" + target + ") != '[object Array]') { " +
                Assignment(target, "new Array()") + ";} " + target + ".push(" + element + ")");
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
  const Text element = asJson ? WithKeyOrders(value) : quote + value + quote;
  engine_->Eval(Assignment(docName_ + "[" + Decimal(index) + "]", element));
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
  if (auto split = SplitLastStep(target)) {
    engine_->Eval("__del(" + split->first + "," + split->second + ")");
  } else {
    engine_->Eval("delete " + target);
  }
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
  engine_->EvalBool(docName_ + "=" + (asJson ? WithKeyOrders(value) : quote + value + quote));
}

bool JsonObject::HasProperty(const Text& path) {
  if (!engine_) return false;
  return engine_->EvalBool(docName_ + "." + path + " !=null");
}

int JsonObject::GetMemberNames(std::vector<Text>& names, const Text& path) {
  names.clear();
  if (!engine_) return 0;
  // __inOrder: in the order the members were added (see the prelude).
  const Text script = "var ary = '';for (var key in __inOrder(" +
                      JoinOrName(docName_, path, true) +
                      ")) {if(key !== 'toJSONString' && key !== 'parseJSON')ary = ary + key + "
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
