#include <gtest/gtest.h>

#include <chrono>

#include "script/ScriptEngine.h"

namespace {

TEST(ScriptEngineAnswers, TakenAsEachKind) {
  ScriptEngine engine;
  ASSERT_TRUE(engine.IsUsable());
  struct Case {
    const char* script;
    const char* text;
    double number;
    bool truth;
  };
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
  ScriptEngine engine;
  EXPECT_TRUE(engine.AddCode("var kept = 'x';\r\nfunction twice(s){return s+s}"));
  EXPECT_FALSE(engine.AddCode("var broken = ;"));
  EXPECT_FALSE(engine.AddCode("null.member"));
  EXPECT_EQ(engine.EvalText("twice(kept)"), "xx");
}

// A script that piles up data is stopped by the memory it takes, long before
// its time is up.
TEST(ScriptEngineWatchdog, StopsARunThatTakesTooMuchMemory) {
  ScriptEngine engine({std::chrono::minutes(10), std::size_t{64} << 20});
  engine.Eval("var i = 0, a = []; for (; i < 3e7; i++) a.push(i);");
  const double reached = engine.EvalNumber("i");
  EXPECT_GT(reached, 0);
  EXPECT_LT(reached, 3e7);
  engine.Eval("a = null");
  EXPECT_EQ(engine.EvalText("'still ' + 'here'"), "still here");
}

}  // namespace
