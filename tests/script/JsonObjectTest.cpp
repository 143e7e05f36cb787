#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "script/JsonObject.h"
#include "script/ScriptEngine.h"
#include "support/Gbk.h"

namespace {

using Names = std::vector<Text>;

JsonObject Parsed(const Text& text) {
  JsonObject json;
  EXPECT_TRUE(json.Parse(text)) << text;
  return json;
}

// The reply the question bank update reads.
const char kStudy[] =
    R"({"State":1,"Count":"3","study":[{"id":1,"subject":"a"},{"id":2,"subject":"b"},)"
    R"({"id":3,"subject":"c"}]})";

TEST(JsonObjectRead, StudyArray) {
  JsonObject json = Parsed(kStudy);
  struct Case {
    const char* path;
    int count;
    const char* text;
  };
  const Case cases[] = {
      {"study", 3, "[object Object],[object Object],[object Object]"},
      {"study[2].id", 0, "3"},
      {"study[0].subject", 0, "a"},
      {"State", 0, "1"},
      {"Count", 0, "3"},  // a string has no count
      {"nothing", 0, ""},
      {"study[7]", 0, ""},
      {"study[7].id", 0, ""},  // an error in the engine is an empty answer
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json.GetCount(c.path), c.count) << c.path;
    EXPECT_EQ(json.GetText(c.path), c.text) << c.path;
  }
  EXPECT_EQ(json.GetCount(), 0);  // an object without a length
  EXPECT_EQ(json.GetElementText(2, "study", true), R"({"id":3,"subject":"c"})");
  EXPECT_EQ(json.GetText("study[1]", true), R"({"id":2,"subject":"b"})");
  EXPECT_EQ(json.GetPropertyJson("study[0].id"), "1");
  EXPECT_EQ(json.GetNumber("study[1].id"), 2);
  EXPECT_EQ(Parsed("[4,5]").GetCount(), 2);
  EXPECT_EQ(Parsed("[4,5]").GetText("[1]"), "5");  // index path: read as text
}

TEST(JsonObjectRead, NumbersAsText) {
  struct Case {
    const char* json;
    const char* text;
  };
  const Case cases[] = {
      {"4414", "4414"},
      {"2.5", "2.5"},
      {"1e21", "1e+21"},
      {"-0.125", "-0.125"},
      {"0.1", "0.1"},
      {"1e-7", "1e-07"},
      {"123456789012345", "1.234567890123e+14"},
      {"0.30000000000000004", "0.3"},
  };
  for (const Case& c : cases) {
    JsonObject json = Parsed(std::string(R"({"n":)") + c.json + "}");
    EXPECT_EQ(json.GetText("n"), c.text) << c.json;
    json.SetNumber("m", json.GetNumber("n"));
    EXPECT_EQ(json.GetText("m"), c.text) << c.json;
  }
}

// Plain member paths are read without a script of their own; with a space in
// them the same path is read by a script. Both must answer alike.
TEST(JsonObjectRead, PlainPathsAnswerAsTheScriptDoes) {
  JsonObject json =
      Parsed(G(R"(({"n":4414,"f":0.30000000000000004,"big":1e21,"neg":-0,"t":true,"s":"知岚",)"
               R"("z":null,"e":"","a":[1,[2,3],{"k":"v"}],"o":{"p":{"q":"deep"}},"$_x1":7,)"
               R"("boxed":new Number(5),"d":new Date(0),"get":{get g(){return 'got'}},)"
               R"("thrower":{get g(){throw new Error('no')}},"class":"reserved"}))"));
  const char* const paths[] = {
      "n",        "f",     "big",       "neg",     "t",       "s",        "z",        "e",
      "a",        "a[0]",  "a[1]",      "a[1][1]", "a[2]",    "a[2].k",   "a[3]",     "a[9].k",
      "o",        "o.p.q", "o.p.q.r",   "o.x.q",   "$_x1",    "boxed",    "d",        "s.length",
      "a.length", "get.g", "thrower.g", "class",   "nothing", "z.deeper", "e.length",
  };
  for (const char* path : paths) {
    EXPECT_EQ(json.GetText(path), json.GetText(std::string(" ") + path)) << path;
  }
  // Read all at once, mixed with paths that are not plain, each answers as alone.
  std::vector<Text> all(std::begin(paths), std::end(paths));
  all.insert(all.begin() + 3, "a[0+1]");
  all.push_back(" n");
  const std::vector<Text> together = json.GetTexts(all);
  ASSERT_EQ(together.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i)
    EXPECT_EQ(together[i], json.GetText(all[i])) << all[i];
  EXPECT_EQ(json.GetText("n"), "4414");
  EXPECT_EQ(json.GetText("f"), "0.3");
  EXPECT_EQ(U(json.GetText("s")), "知岚");
  EXPECT_EQ(json.GetText("s.length"), "2");
  EXPECT_EQ(json.GetText("o.p.q"), "deep");
  EXPECT_EQ(json.GetText("get.g"), "got");
  EXPECT_EQ(json.GetText("thrower.g"), "");
  EXPECT_EQ(json.GetText("a[1][1]"), "3");
  // Not plain, read by script as before: the engine does not take "01" for 1.
  EXPECT_EQ(json.GetText("a[01]"), json.GetText(" a[01]"));
  EXPECT_EQ(json.GetText("a[0+1]"), json.GetText("a[1]"));
}

TEST(JsonObjectRead, NullAndMissingMembers) {
  JsonObject json = Parsed(R"({"z":null,"s":""})");
  for (const char* path : {"z", "missing", "missing.deeper", "z.deeper"}) {
    EXPECT_EQ(json.GetText(path), "") << path;
    EXPECT_FALSE(json.HasProperty(path)) << path;
    EXPECT_EQ(json.GetNumber(path), 0) << path;
    EXPECT_EQ(json.GetCount(path), 0) << path;
  }
  EXPECT_EQ(json.GetType("z"), JsonType::Null);
  EXPECT_EQ(json.GetType("missing"), JsonType::Null);
  EXPECT_EQ(json.GetType("missing.deeper"), JsonType::Other);  // the engine cannot read it
  EXPECT_TRUE(json.HasProperty("s"));
  EXPECT_EQ(json.GetPropertyJson("missing"), "");
  EXPECT_EQ(json.GetPropertyJson("z"), "null");
}

TEST(JsonObjectParse, WhatLoads) {
  struct Case {
    const char* text;
    bool loads;
  };
  const Case cases[] = {
      {"", false},
      {"5", true},
      {R"("name")", false},  // evaluated as a script name
      {R"("5")", true},
      {"null", false},
      {"true", true},
      {"false", true},
      {"[]", true},
      {R"({"a":[1,{"b":null}]})", true},
      {"{", false},
      {"<html><body>502</body></html>", false},
      {"(function(){throw 5})()", false},
  };
  for (const Case& c : cases) {
    JsonObject json;
    EXPECT_EQ(json.Parse(c.text), c.loads) << c.text;
  }
}

TEST(JsonObjectParse, ASecondParseReplacesTheFirst) {
  JsonObject json = Parsed(R"({"a":1})");
  EXPECT_TRUE(json.Parse(R"({"b":2})"));
  EXPECT_FALSE(json.HasProperty("a"));
  EXPECT_EQ(json.GetText("b"), "2");

  EXPECT_FALSE(json.Parse("{"));
  EXPECT_FALSE(json.HasProperty("b"));
  EXPECT_EQ(json.GetType(), JsonType::Null);
  EXPECT_EQ(json.ToText(), "null");
}

TEST(JsonObjectParse, CopiesShareTheEngineUntilAParse) {
  JsonObject json = Parsed(R"({"a":1})");
  JsonObject copy = json;
  copy.SetNumber("b", 2);
  EXPECT_EQ(json.GetText("b"), "2");
  EXPECT_EQ(json.GetEngine(), copy.GetEngine());

  // A parse starts from a fresh engine; the copy keeps the old document.
  EXPECT_TRUE(json.Parse("[1]"));
  EXPECT_NE(json.GetEngine(), copy.GetEngine());
  EXPECT_EQ(copy.ToText(), R"({"a":1,"b":2})");

  copy = json;
  EXPECT_EQ(copy.ToText(), "[1]");
}

// ParseJson reads JSON texts only, never running one: what Parse would run as
// code leaves the document null. The update reads its reply with it, by path,
// so the member order a text writes is not kept: the engine's order.
TEST(JsonObjectParse, ParseJsonReadsOnlyJson) {
  struct Case {
    const char* text;
    bool loads;
  };
  const Case cases[] = {
      {"", false},
      {"5", true},
      {R"("5")", true},
      {"null", false},
      {"[]", true},
      {R"({"a":[1,{"b":null}]})", true},
      {"{", false},
      {"{a:1}", false},  // a script object, not JSON
      {"[1,2,]", false},
      {"<html><body>502</body></html>", false},
      {"(function(){throw 5})()", false},
      {"var study=[1]", false},
  };
  for (const Case& c : cases) {
    JsonObject json;
    EXPECT_EQ(json.ParseJson(c.text), c.loads) << c.text;
    if (!c.loads) {
      EXPECT_EQ(json.ToText(), "null") << c.text;
    }
  }

  JsonObject json = Parsed(R"({"a":1})");
  EXPECT_TRUE(json.ParseJson(R"({"b":1,"1":2})"));
  EXPECT_FALSE(json.HasProperty("a"));
  Names names;
  EXPECT_EQ(json.GetMemberNames(names), 2);
  EXPECT_EQ(names, (Names{"1", "b"}));
  EXPECT_FALSE(json.ParseJson("study=5"));
  EXPECT_EQ(json.GetType(), JsonType::Null);
}

TEST(JsonObjectRead, TypeCodes) {
  JsonObject json =
      Parsed(R"({"s":"x","n":1.5,"b":true,"o":{"k":[]},"a":[1],"e":[],"z":null,"t":"[x"})");
  json.SetPropertyJson("f", "function(){}");
  struct Case {
    const char* path;
    JsonType type;
  };
  const Case cases[] = {
      {"s", JsonType::String},    {"n", JsonType::Number},  {"b", JsonType::Boolean},
      {"o", JsonType::Object},    {"o.k", JsonType::Array}, {"a", JsonType::Array},
      {"e", JsonType::Array},     {"z", JsonType::Null},    {"missing", JsonType::Null},
      {"t", JsonType::String},    {"f", JsonType::Other},   {"[0]", JsonType::Other},
      {"a[0]", JsonType::Number}, {"", JsonType::Object},
  };
  for (const Case& c : cases) EXPECT_EQ(json.GetType(c.path), c.type) << c.path;
  // The document itself, not only its members, is told apart as an array.
  EXPECT_EQ(Parsed("[1,2]").GetType(), JsonType::Array);
  EXPECT_EQ(Parsed("7").GetType(), JsonType::Number);
}

TEST(JsonObjectRead, MemberNames) {
  struct Case {
    const char* json;
    const char* path;
    Names names;
  };
  const Case cases[] = {
      {R"({"a":1,"b":2})", "", {"a", "b"}},
      {R"({"o":{"x":1,"y":{"z":2}}})", "o", {"x", "y"}},
      {R"({"o":{"x":1,"y":{"z":2}}})", "o.y", {"z"}},
      {R"([[5,6,7]])", "[0]", {"0", "1", "2"}},
      {"{}", "", {}},
      {R"({"a":1})", "missing", {}},
      // Members named like the serialiser's own still count when they are data.
      {R"({"toJSON":1,"c":2})", "", {"toJSON", "c"}},
  };
  for (const Case& c : cases) {
    JsonObject json = Parsed(c.json);
    Names names{"left over"};
    EXPECT_EQ(json.GetMemberNames(names, c.path), static_cast<int>(c.names.size())) << c.json;
    EXPECT_EQ(names, c.names) << c.json << " " << c.path;
  }
}

TEST(JsonObjectWrite, BackslashMarker) {
  JsonObject json;
  json.SetProperty("v", "x\\y");
  EXPECT_EQ(json.ToText(), R"({"v":"x\y"})");

  // The marker lets a caller place escape sequences in the serialised text.
  json.SetProperty("v", "\\u4e2d");
  const Text text = json.ToText();
  EXPECT_EQ(text, R"({"v":"\u4e2d"})");
  EXPECT_EQ(U(Parsed(text).GetText("v")), "中");

  // Quotes and line breaks are escaped on the way in and stored as they are.
  json.SetProperty("q", "it's \"q\"\r\n");
  EXPECT_EQ(json.GetText("q"), "it's \"q\"\r\n");
  EXPECT_EQ(json.GetPropertyJson("q"), R"("it's \"q\"\r\n")");
}

TEST(JsonObjectWrite, PathsThatAreIndices) {
  JsonObject json = Parsed(R"([{"a":1},{"a":2},{"a":3}])");
  json.SetProperty("[1]", "x");  // an index path follows the name directly
  json.SetProperty("[0]", R"({"b":[1,2]})", true);
  json.SetProperty("[2]", "", true);
  EXPECT_EQ(json.ToText(), R"([{"b":[1,2]},"x",{}])");
  json.DeleteProperty("[1]");
  EXPECT_EQ(json.ToText(), R"([{"b":[1,2]},null,{}])");

  json = Parsed(R"({"a":1})");
  json.SetProperty("b", "two");
  json.DeleteProperty("a");
  EXPECT_EQ(json.ToText(), R"({"b":"two"})");
}

TEST(JsonObjectWrite, ElementsAndProperties) {
  JsonObject json = Parsed(R"({"n":5,"list":[1,2,3],"o":{"k":"v"}})");
  json.AddElement("x", "n");  // a number becomes an array of the new text
  EXPECT_EQ(json.GetPropertyJson("n"), R"(["x"])");
  json.AddElement("y", "n");
  json.AddElement(R"({"k":1})", "n", true);
  EXPECT_EQ(json.GetPropertyJson("n"), R"(["x","y",{"k":1}])");
  EXPECT_EQ(json.GetElementObject(2, "n").ToText(), R"({"k":1})");

  json.RemoveElementAt("list[1]");
  EXPECT_EQ(json.GetPropertyJson("list"), "[1,3]");
  json.RemoveElementAt("list");  // no index: nothing changes
  EXPECT_EQ(json.GetPropertyJson("list"), "[1,3]");

  json.SetPropertyJson("o.k", R"({"deep":[true]})");
  EXPECT_EQ(json.GetPropertyJson("o"), R"({"k":{"deep":[true]}})");
  json.DeleteProperty("o");
  EXPECT_FALSE(json.HasProperty("o"));

  // A member object is a copy of its own.
  JsonObject member = json.GetObject("list");
  member.RemoveElement(0);
  EXPECT_EQ(member.ToText(), "[3]");
  EXPECT_EQ(json.GetPropertyJson("list"), "[1,3]");
  EXPECT_EQ(json.GetObject("missing").GetType(), JsonType::Null);
}

TEST(JsonObjectWrite, WholeDocument) {
  JsonObject json;
  EXPECT_EQ(json.ToText(), "{}");
  json.AddElement("a");
  json.AddElement("b");
  json.SetElement(0, "7", true);
  EXPECT_EQ(json.ToText(), R"([7,"b"])");
  json.RemoveElement(0);
  EXPECT_EQ(json.ToText(), R"(["b"])");
  json.Reset(JsonType::Object);
  EXPECT_EQ(json.ToText(), "{}");
  json.Reset(JsonType::Array);
  EXPECT_EQ(json.ToText(), "[]");
  json.Reset(JsonType::String);  // other codes do nothing
  EXPECT_EQ(json.ToText(), "[]");
  json.SetValue("plain");
  EXPECT_EQ(json.ToText(), R"("plain")");
  json.SetValue("[1,null]", true);
  EXPECT_EQ(json.ToText(), "[1,null]");
  json.Clear();
  EXPECT_EQ(json.ToText(), "{}");
}

TEST(JsonObjectSerialiser, CompactWithTheLibraryExtras) {
  JsonObject json;
  json.SetPropertyJson("d", "new Date(Date.UTC(2024, 0, 2, 3, 4, 5, 678))");
  json.SetPropertyJson("boxed", "[new String('s'), new Number(2), new Boolean(false)]");
  json.SetPropertyJson("odd", "[1/0, NaN, undefined, function(){}, '\\u0001\\t\"']");
  EXPECT_EQ(json.ToText(), R"({"d":"2024-01-02T03:04:05Z","boxed":["s",2,false],)"
                           R"("odd":[null,null,null,null,"\u0001\t\""]})");
  EXPECT_EQ(json.GetText("o", true), "");
  // Every object writes and reads itself, and neither member is data.
  json.SetPropertyJson("text", R"(['{"k":[1]}'.parseJSON().toJSONString()])");
  EXPECT_EQ(json.GetText("text[0]"), R"({"k":[1]})");
  Names names;
  EXPECT_EQ(json.GetMemberNames(names), 4);
}

// Replies are run as script: none of these may hang or end the program, and
// the object stays usable afterwards.
TEST(JsonObjectSound, HostileRepliesFailAndTheObjectRecovers) {
  const std::string deep(100000, '[');
  const std::string closed = deep + std::string(100000, ']');
  const Text cases[] = {
      "while(true){}",
      "(function(){while(true){}})()",
      "(function(){try{for(;;){}}finally{for(;;){}}})()",
      deep,
      closed,
      "(function f(){return f()})()",
      "(function(){var a=[];for(var i=0;i<100000;i++)a=[a];return JSON.stringify(a)})()",
  };
  for (const Text& reply : cases) {
    const std::string shown = reply.substr(0, 60);
    JsonObject json;
    EXPECT_FALSE(json.Parse(reply)) << shown;
    EXPECT_TRUE(json.Parse(R"({"a":1})")) << shown;
    EXPECT_EQ(json.GetText("a"), "1") << shown;
  }
}

// Long arrays are kept on the engine's stack while they are read, and some
// 500,000 elements overflow it: a text with more than 100,000 elements open at
// once is refused instead, whether it is JSON or code, flat or nested. Up to
// that, and for objects of any number of members, it is data like any other.
TEST(JsonObjectSound, LongArraysUpToALimit) {
  auto elements = [](int count) {
    Text list = "0";
    for (int i = 1; i < count; ++i) list += i % 2 ? ",1" : ",\"0\"";
    return list;
  };
  JsonObject json;
  ASSERT_TRUE(json.Parse(" {\"study\":[" + elements(100000) + "]}\r\n"));
  EXPECT_EQ(json.GetCount("study"), 100000);
  EXPECT_EQ(json.GetText("study[99999]"), "1");

  for (const Text& text : {"[" + elements(1000000) + "]", "{\"a\":[" + elements(600000) + "]}",
                           "[" + elements(60000) + ",[" + elements(60000) + "]]",
                           "(function(){return [" + elements(600000) + "]})()"}) {
    EXPECT_FALSE(json.Parse(text)) << text.substr(0, 40);
    EXPECT_EQ(json.GetType(), JsonType::Null);
  }
  // Commas and brackets inside texts are no elements.
  const Text quoted = "[\"" + Text(300000, ',') + "]\", '[,,,,]', \"\\\",\"]";
  ASSERT_TRUE(json.Parse(quoted));
  EXPECT_EQ(json.GetCount(), 3);

  Text members = "{";
  for (int i = 0; i < 300000; ++i) members += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
  ASSERT_TRUE(json.Parse(members + "}"));
  EXPECT_EQ(json.GetText("k299999"), "1");
}

TEST(JsonObjectSound, AScriptConversionCannotHangARead) {
  JsonObject json =
      Parsed("({a:{toString:function(){for(;;){}}}, b:{toString:function(){throw 1}}})");
  EXPECT_EQ(json.GetText("a"), "");
  EXPECT_EQ(json.GetText("b"), "");
  json.SetNumber("c", 3);
  EXPECT_EQ(json.GetText("c"), "3");
}

TEST(JsonObjectSound, OnlyTheOwningThreadReachesTheEngine) {
  JsonObject json = Parsed(R"({"a":[1,2]})");
  Text text = "unset";
  int count = -1;
  std::thread other([&] {
    text = json.GetText("a[0]");
    count = json.GetCount("a");
  });
  other.join();
  EXPECT_EQ(text, "");
  EXPECT_EQ(count, 0);
  EXPECT_EQ(json.GetCount("a"), 2);

  // An object made on a worker thread works there.
  std::thread worker([&] {
    JsonObject own = Parsed(kStudy);
    text = own.GetText("study[1].id");
  });
  worker.join();
  EXPECT_EQ(text, "2");
}

TEST(JsonObjectText, GbkGoesInAndComesOutUnchanged) {
  JsonObject json =
      Parsed(G(R"({"名称":"知岚试题搜索","全角":"ＡＢＣ１２３　！","列表":["甲","乙"]})"));
  EXPECT_EQ(json.GetText(G("名称")), G("知岚试题搜索"));
  EXPECT_EQ(json.GetText(G("全角")), G("ＡＢＣ１２３　！"));
  EXPECT_EQ(json.GetText(G("列表[1]")), G("乙"));
  EXPECT_EQ(json.GetCount(G("列表")), 2);
  Names names;
  EXPECT_EQ(json.GetMemberNames(names), 3);
  EXPECT_EQ(names, (Names{G("名称"), G("全角"), G("列表")}));

  // 0x5C is also the second byte of some GBK characters; it is no backslash.
  const Text trailBackslash = "\x81\x5C\x95\x5C";
  ASSERT_EQ(QStringToGbk(GbkToQString(trailBackslash)), trailBackslash);
  json.SetProperty(G("题目"), G("“引号”与") + trailBackslash);
  EXPECT_EQ(json.GetText(G("题目")), G("“引号”与") + trailBackslash);
  json.AddElement(G("丙"), G("列表"));
  EXPECT_EQ(json.GetPropertyJson(G("列表")), G(R"(["甲","乙","丙"])"));

  const Text text = json.ToText();
  EXPECT_NE(text.find(G(R"("名称":"知岚试题搜索")")), Text::npos);
  JsonObject again = Parsed(text);
  EXPECT_EQ(again.GetText(G("题目")), G("“引号”与") + trailBackslash);
  EXPECT_EQ(again.GetText(G("全角")), G("ＡＢＣ１２３　！"));
}

// ------------------------------------------------------------ references

// Answers kept beside the tests (reference/*.json, written by
// reference/generate.js with node).
QJsonArray Reference(const char* name) {
  QFile file(QStringLiteral(ZHILAN_SCRIPT_REFERENCE "/") + QString::fromLatin1(name));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "no reference answers in " << name;
  const QJsonArray cases = QJsonDocument::fromJson(file.readAll()).array();
  EXPECT_FALSE(cases.empty()) << name;
  return cases;
}

std::string Utf8(const QJsonValue& value) { return value.toString().toStdString(); }

std::string Joined(const Names& names) {
  std::string out;
  for (const Text& name : names) out += (out.empty() ? "" : ",") + U(name);
  return out;
}

// Runs `check` with the engines in the script helper, as the program has
// them, and once more with engines in this process: both give the same answers.
template <class Check>
void InBothEngines(Check check) {
  for (const bool inProcess : {false, true}) {
    SCOPED_TRACE(inProcess ? "engine in this process" : "engine in the script helper");
    RunScriptsInProcess(inProcess);
    check(inProcess);
  }
  RunScriptsInProcess(false);
}

// Member names that read as array indices ("1", "2") are listed where they
// were added, not first: the classic engine the replies were written for kept
// every object's members in the order they came, and the member-name loop and
// the serialiser give that order. Arrays keep their index order. The
// reference runs each case in another JavaScript engine (node) twice: as its
// objects order members (indices first, as this engine's do: the engine's
// answer) and with every name kept from reading as an index (the order added).
TEST(JsonObjectOrder, MembersInTheOrderTheyWereAdded) {
  const QJsonArray cases = Reference("member-order.json");
  InBothEngines([&](bool inProcess) {
    for (const QJsonValue& c : cases) {
      JsonObject json;
      std::string shown;
      for (const QJsonValue& step : c["steps"].toArray()) {
        const std::string op = Utf8(step["op"]);
        if (op == "Parse") {
          EXPECT_TRUE(json.Parse(G(Utf8(step["text"]))));
          shown += "Parse " + Utf8(step["text"]);
        } else if (op == "SetProperty") {
          json.SetProperty(Utf8(step["path"]), Utf8(step["value"]));
          shown += "; SetProperty " + Utf8(step["path"]);
        } else if (op == "SetPropertyJson") {
          json.SetPropertyJson(Utf8(step["path"]), Utf8(step["text"]));
          shown += "; SetPropertyJson " + Utf8(step["path"]) + " " + Utf8(step["text"]);
        } else if (op == "SetNumber") {
          json.SetNumber(Utf8(step["path"]), step["number"].toDouble());
          shown += "; SetNumber " + Utf8(step["path"]);
        } else if (op == "DeleteProperty") {
          json.DeleteProperty(Utf8(step["path"]));
          shown += "; DeleteProperty " + Utf8(step["path"]);
        } else if (op == "SetElement") {
          json.SetElement(step["index"].toInt(), Utf8(step["value"]));
          shown += "; SetElement " + std::to_string(step["index"].toInt());
        } else {
          ADD_FAILURE() << "unknown step " << op;
        }
      }
      const std::string path = Utf8(c["names"]);
      SCOPED_TRACE(shown + (path.empty() ? "" : ", names of " + path));
      Names names;
      json.GetMemberNames(names, path);
      const Text text = json.ToText();
      Names engineOrder, added;
      for (const QJsonValue& n : c["engine"]["names"].toArray()) engineOrder.push_back(G(Utf8(n)));
      for (const QJsonValue& n : c["added"]["names"].toArray()) added.push_back(G(Utf8(n)));
      if (!inProcess) {
        std::cout << "  " << shown << (path.empty() ? "" : ", names of " + path)
                  << "\n    engine's order: " << Joined(engineOrder) << "  "
                  << Utf8(c["engine"]["text"]) << "\n    order added:    " << Joined(names)
                  << "  " << U(text) << "\n";
      }
      EXPECT_EQ(names, added);
      EXPECT_EQ(text, G(Utf8(c["added"]["text"])));
      // The same members as the engine lists, only in another order.
      EXPECT_TRUE(std::is_permutation(names.begin(), names.end(), engineOrder.begin(),
                                      engineOrder.end()));
    }
  });
}

// The order a document was read or built in stays through the operations that
// copy or rewrite it, and through an array's elements.
TEST(JsonObjectOrder, KeptThroughCopiesAndRewrites) {
  InBothEngines([](bool) {
    JsonObject json = Parsed(R"({"list":[{"b":1,"0":2},{"c":3,"1":4}],"o":{"z":1,"9":2}})");
    EXPECT_EQ(json.GetObject("o").ToText(), R"({"z":1,"9":2})");
    EXPECT_EQ(json.GetElementObject(1, "list").ToText(), R"({"c":3,"1":4})");
    EXPECT_EQ(json.GetText("list[0]", true), R"({"b":1,"0":2})");
    json.RemoveElementAt("list[0]");
    EXPECT_EQ(json.GetPropertyJson("list"), R"([{"c":3,"1":4}])");
    json.AddElement(R"({"k":1,"5":2})", "list", true);
    json.SetElement(9, R"({"y":1,"3":2})", true);  // on an object: a member "9"
    json.SetProperty("o", R"({"x":1,"2":2})", true);
    EXPECT_EQ(json.ToText(), R"({"list":[{"c":3,"1":4},{"k":1,"5":2}],"o":{"x":1,"2":2},)"
                             R"("9":{"y":1,"3":2}})");
    json.SetValue(R"({"m":1,"4":2})", true);
    EXPECT_EQ(json.ToText(), R"({"m":1,"4":2})");
    // A member deleted and added again comes last; arrays keep index order.
    json.DeleteProperty("m");
    json.SetNumber("m", 3);
    json.SetProperty("[0]", "zero");
    EXPECT_EQ(json.ToText(), R"({"4":2,"m":3,"0":"zero"})");
    JsonObject array = Parsed("[0,1]");
    array.SetElement(5, "x");
    array.SetElement(3, "y");
    EXPECT_EQ(array.ToText(), R"([0,1,null,"y",null,"x"])");
    Names names;
    EXPECT_EQ(array.GetMemberNames(names), 4);
    EXPECT_EQ(names, (Names{"0", "1", "3", "5"}));
  });
}

// ToText and GetPropertyJson serialise as json2 does, byte
// for byte: its escapes (U+007F to U+009F, U+00AD, U+0600 to U+0604, U+070F,
// U+17B4, U+17B5, U+200C to U+200F, U+2028 to U+202F, U+2060 to U+206F, U+FEFF
// and U+FFF0 to U+FFFF as \uXXXX, besides the usual ones), its dates, its
// toJSON keys and its replacer and indent. The reference is json2 itself run
// by another engine (node), beside that engine's own JSON.stringify.
TEST(JsonObjectSerialiser, WritesAsJson2Does) {
  const QJsonArray cases = Reference("json2.json");
  InBothEngines([&](bool inProcess) {
    for (const QJsonValue& c : cases) {
      const std::string json2 = Utf8(c["json2"]);
      const std::string engine = Utf8(c["engine"]);
      JsonObject json;
      Text text;
      std::string shown;
      if (c["parse"].isString()) {
        shown = Utf8(c["parse"]);
        ASSERT_TRUE(json.Parse(G(shown))) << shown;
        text = json.ToText();
        // A member serialises as it does within the whole.
        if (json2.starts_with("{\"s\":")) {
          EXPECT_EQ(json.GetPropertyJson("s"), G(json2.substr(5, json2.size() - 6))) << shown;
        }
      } else if (c["args"].isString()) {
        shown = "JSON.stringify(" + Utf8(c["script"]) + Utf8(c["args"]) + ")";
        json.SetPropertyJson("v", "[" + shown + "]");
        text = json.GetText("v[0]");
      } else {
        shown = Utf8(c["script"]);
        json.SetPropertyJson("v", shown);
        text = json.GetPropertyJson("v");
      }
      if (!inProcess && text != G(engine)) {
        std::cout << "  " << shown << "\n    engine's serialiser: " << engine
                  << "\n    json2:               " << json2 << "\n    object:              "
                  << U(text) << "\n";
      }
      EXPECT_EQ(text, G(json2)) << shown;
    }
  });
}

}  // namespace

namespace {

long long VirtualMemoryBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7)) * 1024;
  }
  return 0;
}

// Runs in a child process, under a limit that stands in for a machine whose
// memory runs out (below the watchdog's growth limit, so an allocation fails
// before the watchdog steps in); exits with 0 when everything went as it
// should.
[[noreturn]] void LoadMoreThanMemoryHolds() {
  const rlimit limit{static_cast<rlim_t>(VirtualMemoryBytes() + (256LL << 20)), RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &limit);
  JsonObject json;
  const bool loaded =
      json.Parse("(function(){var s='x';for(var i=0;i<40;i++)s=s+s;return s.length})()");
  const bool gaveUp = json.GetEngine() && !json.GetEngine()->IsUsable();
  const bool next = json.Parse(R"({"a":[1,2]})") && json.GetCount("a") == 2;
  // Ends without the process's exit work: the engine given up on is abandoned
  // on purpose, with all it holds, and a leak checker run at exit would count it.
  std::_Exit(!loaded && gaveUp && next ? 0 : 1);
}

// A reply that asks for more memory than there is: the engine gives up and
// the object answers as without an engine, but the program goes on and the
// next document loads into a fresh engine.
TEST(JsonObjectSound, RunningOutOfMemoryEndsOnlyTheEngine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LoadMoreThanMemoryHolds(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
