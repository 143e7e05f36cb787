// The server's memory of replies: bounded in bytes whatever clients ask for,
// least recently used out first, made once for many callers, and forgotten
// when the sources change.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "server/ReplyCache.h"

namespace {

using Made = ReplyCache::Made;

std::function<std::optional<Made>()> Making(int& calls, std::size_t size, bool keep = true) {
  return [&calls, size, keep] {
    ++calls;
    Made made{std::string(size, 'x'), "text/plain"};
    made.keep = keep;
    return std::optional<Made>(made);
  };
}

TEST(ReplyCache, StaysWithinItsBudgetAndLetsTheLeastRecentlyUsedGo) {
  constexpr std::size_t kBudget = 64 * 1024;
  ReplyCache cache(kBudget);
  int calls = 0;
  // Asking for key after key, as a client asking for every question number
  // would: the memory never passes the budget.
  for (int key = 0; key < 1000; ++key) {
    ASSERT_NE(cache.Get("id " + std::to_string(key), Making(calls, 1024)), nullptr);
    // The first reply is used all along, so it stays.
    cache.Get("first", Making(calls, 1024));
    ASSERT_LE(cache.Bytes(), kBudget) << key;
  }
  EXPECT_EQ(calls, 1001);
  EXPECT_GT(cache.Bytes(), kBudget / 2);

  cache.Get("first", Making(calls, 1024));
  cache.Get("id 999", Making(calls, 1024));
  EXPECT_EQ(calls, 1001) << "the recent replies are kept";
  cache.Get("id 0", Making(calls, 1024));
  EXPECT_EQ(calls, 1002) << "the oldest one was let go";
}

TEST(ReplyCache, HandsOutButDoesNotKeepWhatItShouldNot) {
  ReplyCache cache(64 * 1024);
  struct Case {
    const char* what;
    std::size_t size;
    bool keep;
  };
  const Case cases[] = {
      {"a reply over an eighth of the budget", 9 * 1024, true},
      {"a reply made while the bank could not be read", 10, false},
  };
  for (const Case& c : cases) {
    int calls = 0;
    for (int i = 0; i < 3; ++i) {
      const auto reply = cache.Get(c.what, Making(calls, c.size, c.keep));
      ASSERT_NE(reply, nullptr);
      EXPECT_EQ(reply->body.size(), c.size);
    }
    EXPECT_EQ(calls, 3) << c.what;
  }
  EXPECT_EQ(cache.Bytes(), 0u);

  int calls = 0;
  EXPECT_EQ(cache.Get("nothing",
                      [&] {
                        ++calls;
                        return std::optional<Made>();
                      }),
            nullptr);
  cache.Get("nothing", [&] {
    ++calls;
    return std::optional<Made>();
  });
  EXPECT_EQ(calls, 2) << "a missing answer is asked for again";
}

TEST(ReplyCache, ForgetsEverythingOnClearEvenWhatIsBeingMade) {
  ReplyCache cache(64 * 1024);
  int calls = 0;
  cache.Get("count", Making(calls, 10));
  cache.Clear();
  EXPECT_EQ(cache.Bytes(), 0u);
  cache.Get("count", Making(calls, 10));
  EXPECT_EQ(calls, 2);

  // The sources change while a reply is made from them: its caller gets it,
  // the next caller gets one made anew.
  const auto stale = cache.Get("picture", [&] {
    cache.Clear();
    return std::optional<Made>(Made{"old bytes", "image/png"});
  });
  ASSERT_NE(stale, nullptr);
  EXPECT_EQ(stale->body, "old bytes");
  const auto fresh = cache.Get("picture", [] {
    return std::optional<Made>(Made{"new bytes", "image/png"});
  });
  EXPECT_EQ(fresh->body, "new bytes");
}

TEST(ReplyCache, MakesAReplyOnceForCallersAskingAtOnce) {
  ReplyCache cache(64 * 1024);
  std::atomic<int> calls{0};
  std::vector<std::thread> callers;
  std::vector<std::shared_ptr<const CachedReply>> replies(8);
  for (std::size_t i = 0; i < replies.size(); ++i) {
    callers.emplace_back([&, i] {
      replies[i] = cache.Get("id 4414", [&] {
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return std::optional<Made>(Made{"{\"study\":[]}", "application/json"});
      });
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(calls, 1);
  for (const auto& reply : replies) EXPECT_EQ(reply, replies[0]);
}

TEST(ReplyCache, TagsTheBytesAndMatchesWhatAClientSendsBack) {
  ReplyCache one(64 * 1024), other(64 * 1024);
  const auto make = [](std::string body, bool weak) {
    return [body, weak] { return std::optional<Made>(Made{body, "text/plain", weak}); };
  };
  const std::string tag = one.Get("a", make("4413", false))->etag;
  // The tag comes from the bytes: the same reply gets it again after a
  // restart; another reply gets another.
  EXPECT_EQ(other.Get("b", make("4413", false))->etag, tag);
  EXPECT_NE(other.Get("c", make("4414", false))->etag, tag);
  ASSERT_EQ(tag.front(), '"');
  EXPECT_EQ(other.Get("d", make("4413", true))->etag, "W/" + tag);

  struct Case {
    std::string ifNoneMatch;
    bool matches;
  };
  const Case cases[] = {
      {tag, true},
      {"W/" + tag, true},
      {"\"x\", " + tag, true},
      {"\"x\",\t" + tag + " ,\"y\"", true},
      {"*", true},
      {"", false},
      {"\"x\"", false},
      {tag.substr(1, tag.size() - 2), false},
      {tag + "x", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesEtag(c.ifNoneMatch, tag), c.matches) << c.ifNoneMatch;
  EXPECT_TRUE(MatchesEtag(tag, "W/" + tag)) << "weak comparison";
}

}  // namespace
