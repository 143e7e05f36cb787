// The script helper: what the engines in it answer, and what happens when a
// reply's script crashes it, hangs it or makes it grow without end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "script/JsonObject.h"
#include "script/LocalScriptEngine.h"
#include "script/ScriptHost.h"
#include "script/ScriptWire.h"

namespace {

using namespace std::chrono_literals;

bool ProcessExists(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH); }

// The same scripts give the same answers in the helper as in this process.
TEST(ScriptHost, AnswersAsTheEngineHere) {
  LocalScriptEngine here;
  HostedScriptEngine hosted;
  ASSERT_TRUE(hosted.IsUsable());
  ASSERT_TRUE(
      hosted.AddCode("var doc = {list: [{id: 7, name: '\xd6\xd0'}], s: 'a\\\\b'};"
                     "function twice(s){return s+s}"));
  here.AddCode(
      "var doc = {list: [{id: 7, name: '\xd6\xd0'}], s: 'a\\\\b'};"
      "function twice(s){return s+s}");
  const char* scripts[] = {"twice('x')", "doc.list[0].name", "doc.s", "2.5", "[1,[2,3]]",
                           "null",       "throw 7",          "(",     "1/0", "'12'"};
  for (const char* script : scripts) {
    EXPECT_EQ(hosted.EvalText(script), here.EvalText(script)) << script;
    EXPECT_EQ(hosted.EvalNumber(script), here.EvalNumber(script)) << script;
    EXPECT_EQ(hosted.EvalBool(script), here.EvalBool(script)) << script;
  }
  const auto member = hosted.ReadMember({"doc", "list", "0", "id"});
  ASSERT_TRUE(member);
  EXPECT_TRUE(member->isNumber);
  EXPECT_EQ(member->number, 7);
  EXPECT_FALSE(hosted.ReadMember({"doc", "none", "deeper"}));
  const auto batch =
      hosted.ReadMembers({{"doc", "s"}, {"doc", "none", "deeper"}, {"doc", "s", "length"}});
  ASSERT_EQ(batch.size(), 3u);
  EXPECT_EQ(batch[0]->text, here.ReadMember({"doc", "s"})->text);
  EXPECT_FALSE(batch[1]);
  EXPECT_EQ(batch[2]->number, 3);
  EXPECT_TRUE(hosted.SetFromJson("j", R"({"a":[1,2]})"));
  EXPECT_FALSE(hosted.SetFromJson("k", "{a:1}"));
  EXPECT_EQ(hosted.EvalText("j.a.length"), "2");
  EXPECT_TRUE(hosted.IsUsable());
}

// A crafted script that crashes the script engine (a built-in recursing in
// C++ without a depth check) ends the helper, never this process. The engines
// it held answer empty from then on; the next engine gets a fresh helper.
TEST(ScriptHost, ACrashEndsOnlyTheHelper) {
  auto engine = std::make_unique<HostedScriptEngine>();
  HostedScriptEngine sharing;
  const pid_t helper = engine->HelperProcess();
  ASSERT_TRUE(ProcessExists(helper));
  EXPECT_EQ(sharing.HelperProcess(), helper);  // one helper for the thread

  EXPECT_EQ(engine->EvalText("var a = []; for (var i = 0; i < 200000; i++) a = [a]; a.join(); 'x'"),
            "");
  EXPECT_FALSE(engine->IsUsable());
  EXPECT_FALSE(sharing.IsUsable());
  EXPECT_EQ(sharing.EvalText("'still'"), "");
  EXPECT_FALSE(ProcessExists(helper));

  HostedScriptEngine next;
  EXPECT_NE(next.HelperProcess(), helper);
  EXPECT_EQ(next.EvalText("'again'"), "again");
}

// What the program sees of such a reply: the object answers empty, and the
// next reply reads as ever.
TEST(ScriptHost, AReplyThatCrashesTheEngineFailsAlone) {
  JsonObject json;
  EXPECT_FALSE(
      json.Parse("(function(){var a = []; for (var i = 0; i < 200000; i++) a = [a];"
                 " return {study: a.join()}})()"));
  EXPECT_EQ(json.GetCount("study"), 0);
  EXPECT_TRUE(json.Parse(R"({"study":[{"id":1}]})"));
  EXPECT_EQ(json.GetCount("study"), 1);
  EXPECT_EQ(json.GetText("study[0].id"), "1");
}

// Built-ins that never return to the script are beyond the engine's own
// watchdog: the helper is killed once it takes too long.
TEST(ScriptHost, AHelperThatDoesNotAnswerIsEnded) {
  HostedScriptEngine engine({300ms, std::size_t{512} << 20});
  const pid_t helper = engine.HelperProcess();
  // includes walks every index of a sparse array without looking back at the
  // script, four billion of them here.
  EXPECT_EQ(engine.EvalText("var a = []; a.length = 4e9; a.includes(1)"), "");
  EXPECT_FALSE(engine.IsUsable());
  EXPECT_FALSE(ProcessExists(helper));
  EXPECT_EQ(HostedScriptEngine().EvalText("'next'"), "next");
}

// In a process of its own, so that the largest child it waited for is the
// helper that grew: exits with 0 when the helper was stopped well before
// taking what the split would take (some 3 GB).
[[noreturn]] void GrowWithoutEnd() {
  const std::size_t limit = std::size_t{64} << 20;
  HostedScriptEngine engine({std::chrono::minutes(10), limit});
  const bool stopped =
      engine.EvalText("'a'.repeat(3e7).split('').length").empty() && !engine.IsUsable();
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  const long long peak = static_cast<long long>(children.ru_maxrss) * 1024;
  std::_Exit(stopped && peak < (1LL << 30) ? 0 : 1);
}

TEST(ScriptHost, AHelperThatGrowsWithoutEndIsEnded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(GrowWithoutEnd(), ::testing::ExitedWithCode(0), "");
}

TEST(ScriptHost, TheHelperEndsWithItsLastEngine) {
  pid_t helper = 0;
  {
    JsonObject json;
    ASSERT_TRUE(json.Parse(R"({"a":1})"));
    helper = HostedScriptEngine().HelperProcess();
    ASSERT_TRUE(ProcessExists(helper));
  }
  EXPECT_FALSE(ProcessExists(helper));
}

// Whatever the helper sends, a payload is read within its bounds.
TEST(ScriptWire, ShortAndLyingPayloadsAreRefused) {
  using script_wire::Reader;
  using script_wire::Writer;
  const std::string good = Writer().U8(1).Bytes("abc").Texts({"x", "yz"}).Double(2.5).Payload();
  Reader whole(good);
  EXPECT_EQ(whole.U8(), 1);
  EXPECT_EQ(whole.Bytes(), "abc");
  EXPECT_EQ(whole.Texts(), (std::vector<Text>{"x", "yz"}));
  EXPECT_EQ(whole.Double(), 2.5);
  EXPECT_TRUE(whole.Ok());
  EXPECT_TRUE(whole.AtEnd());

  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    Reader part(std::string_view(good).substr(0, cut));
    part.U8();
    part.Bytes();
    part.Texts();
    part.Double();
    EXPECT_FALSE(part.Ok()) << cut;
  }
  const std::string longerThanItIs = Writer().U64(~std::uint64_t{0}).Payload();
  Reader lyingLength(longerThanItIs);
  EXPECT_EQ(lyingLength.Bytes(), "");
  EXPECT_FALSE(lyingLength.Ok());
  const std::string moreThanThereAre = Writer().U32(4000000000u).Payload();
  Reader lyingCount(moreThanThereAre);
  EXPECT_TRUE(lyingCount.Texts().empty());
  EXPECT_FALSE(lyingCount.Ok());
}

}  // namespace
