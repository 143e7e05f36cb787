/*
 * Checks what LocalScriptEngine answers for scripts and member paths. Each script's result is read
 * three ways, as text, number and truth, and a script that fails to parse, throws or names nothing
 * reads as empty text, 0 and false. Code added with AddCode stays as globals for later evaluations
 * and member reads. An engine built with a time and a memory bound stops a run that exceeds
 * either, and runs on afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "script/LocalScriptEngine.h"

namespace {

TEST(ScriptEngineAnswers, TakenAsEachKind) {
  LocalScriptEngine engine;
  ASSERT_TRUE(engine.IsUsable());
  struct Case {
    const char* script;
    const char* text;
    double number;
    bool truth;
  };
  // The truth column does not follow script truthiness: the non-empty strings '12' and 'abc' read
  // false, while 2.5 and true read true. A string's number is its parsed value, so '12' gives 12
  // and 'abc' gives 0.
  const Case cases[] = {
      {"'12'", "12", 12, false},
      {"'abc'", "abc", 0, false},
      {"2.5", "2.5", 2.5, true},
      {"0", "0", 0, false},
      {"true", "true", 1, true},
      {"[1,[2,3]]", "1,2,3", 0, false},
      {"({})", "[object Object]", 0, false},
      {"undefined", "", 0, false},
      {"null", "", 0, false},
      {"var v = 3", "", 0, false},
      {"1;if(false)2;", "", 0, false},
      {"undefinedName", "", 0, false},
      {"throw 7", "", 0, false},
      {"(", "", 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine.EvalText(c.script), c.text) << c.script;
    EXPECT_EQ(engine.EvalNumber(c.script), c.number) << c.script;
    EXPECT_EQ(engine.EvalBool(c.script), c.truth) << c.script;
  }
}

TEST(ScriptEngineAnswers, CodeKeepsItsGlobals) {
  LocalScriptEngine engine;
  EXPECT_TRUE(engine.AddCode("var kept = 'x';\r\nfunction twice(s){return s+s}"));
  // A syntax error and a runtime error both make AddCode false, and neither drops the globals kept
  // before, as twice(kept) shows.
  EXPECT_FALSE(engine.AddCode("var broken = ;"));
  EXPECT_FALSE(engine.AddCode("null.member"));
  EXPECT_EQ(engine.EvalText("twice(kept)"), "xx");
}

TEST(ScriptEngineAnswers, MembersReadWithoutAScript) {
  LocalScriptEngine engine({std::chrono::milliseconds(300), std::size_t{512} << 20});
  ASSERT_TRUE(
      engine.AddCode("var doc = {list: [{id: 7, name: 'x'}], s: 'abc', n: null,"
                     " get loop() { for (;;) {} }, get thrown() { throw 1 } }"));
  struct Case {
    std::vector<Text> steps;
    bool read;
    bool isNumber;
    const char* text;
  };
  // A number reads with empty text, its value being in number. null, a missing member and an
  // undeclared global read as present and empty; stepping past null, a throwing getter and the
  // endless getter read as nothing.
  const Case cases[] = {
      {{"doc", "list", "0", "id"}, true, true, ""},
      {{"doc", "list", "0", "name"}, true, false, "x"},
      {{"doc", "list"}, true, false, "[object Object]"},
      {{"doc", "s", "length"}, true, true, ""},
      {{"doc", "n"}, true, false, ""},
      {{"doc", "missing"}, true, false, ""},
      {{"doc", "n", "deeper"}, false, false, ""},
      {{"doc", "thrown"}, false, false, ""},
      {{"doc", "loop"}, false, false, ""},  // stopped by the watchdog
      {{"nothing"}, true, false, ""},
  };
  for (const Case& c : cases) {
    const auto member = engine.ReadMember(c.steps);
    ASSERT_EQ(member.has_value(), c.read) << c.steps.back();
    if (!member) continue;
    EXPECT_EQ(member->isNumber, c.isNumber) << c.steps.back();
    EXPECT_EQ(member->text, c.text) << c.steps.back();
  }
  EXPECT_EQ(engine.ReadMember({"doc", "list", "0", "id"})->number, 7);
  EXPECT_EQ(engine.ReadMember({"doc", "s", "length"})->number, 3);
  EXPECT_EQ(engine.EvalText("doc.s"), "abc");  // the engine runs on after the stop

  // In one batch, the watchdog's stop ends the batch: what was read before
  // stands, the rest gives nothing.
  const auto batch =
      engine.ReadMembers({{"doc", "s"}, {"doc", "thrown"}, {"doc", "loop"}, {"doc", "s"}});
  ASSERT_EQ(batch.size(), 4u);
  ASSERT_TRUE(batch[0]);
  EXPECT_EQ(batch[0]->text, "abc");
  EXPECT_FALSE(batch[1]);
  EXPECT_FALSE(batch[2]);
  EXPECT_FALSE(batch[3]);
  EXPECT_EQ(engine.ReadMember({"doc", "s"})->text, "abc");
}

// A script that piles up data is stopped by the memory it takes, long before
// its time is up.
TEST(ScriptEngineWatchdog, StopsARunThatTakesTooMuchMemory) {
  // Ten minutes leaves the 64 MiB bound as the only one the loop can reach, so i stops somewhere
  // between 0 and 3e7.
  LocalScriptEngine engine({std::chrono::minutes(10), std::size_t{64} << 20});
  engine.Eval("var i = 0, a = []; for (; i < 3e7; i++) a.push(i);");
  const double reached = engine.EvalNumber("i");
  EXPECT_GT(reached, 0);
  EXPECT_LT(reached, 3e7);
  engine.Eval("a = null");
  EXPECT_EQ(engine.EvalText("'still ' + 'here'"), "still here");
}

}  // namespace
