// The online check: the question-bank server answering is what counts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "online/OnlineCheck.h"
#include "online/ServerAddress.h"
#include "support/LoopbackServers.h"
#include "support/ServerProcess.h"

namespace {

TEST(OnlineCheck, LoopbackHostsAreKnownWithoutAsking) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},    {"127.12.0.9", true},   {"localhost", true}, {"LocalHost", true},
      {"::1", true},          {"[::1]", true},        {"10.0.0.1", false}, {"128.0.0.1", false},
      {"::2", false},         {"example.org", false}, {"", false},         {"127.0.0.1.x", false},
      {"[127.0.0.1]", false},
  };
  for (const auto& [host, loopback] : cases) EXPECT_EQ(IsLoopbackHost(host), loopback) << host;
}

// A 500 status still proves the server is there, so the check goes by an answer arriving, not by
// its status.
TEST(OnlineCheck, AnyAnswerMeansOnline) {
  LoopbackHttpServer server;
  server.routes().Get(
      "/", [](const httplib::Request&, httplib::Response& response) { response.status = 500; });
  server.Start();
  EXPECT_TRUE(IsOnline("http://127.0.0.1:" + std::to_string(server.port())));
}

TEST(OnlineCheck, NoAnswerMeansOffline) {
  EXPECT_FALSE(IsOnline(ClosedServerAddress()));
  EXPECT_FALSE(IsOnline("not an address"));
  EXPECT_FALSE(IsOnline(""));
  // A server that takes the request and never answers: offline once the
  // check's limit is up.
  RawHttpServer silent([](const RawRequest&) { return std::nullopt; });
  EXPECT_FALSE(IsOnline(silent.Url("")));
}

// Trailing slashes are dropped from the variable, and an unset or empty variable falls back to the
// built-in address; a value present before the test is put back at the end.
TEST(ServerAddress, EnvironmentReplacesTheBuiltInAddress) {
  const char* saved = std::getenv("ZHILAN_SERVER");
  const std::string keep = saved ? saved : "";
  setenv("ZHILAN_SERVER", "http://127.0.0.1:4321//", 1);
  EXPECT_EQ(ServerBaseAddress(), "http://127.0.0.1:4321");
  unsetenv("ZHILAN_SERVER");
  EXPECT_EQ(ServerBaseAddress(), ZHILAN_SERVER_BASE);
  setenv("ZHILAN_SERVER", "", 1);
  EXPECT_EQ(ServerBaseAddress(), ZHILAN_SERVER_BASE);
  if (saved) setenv("ZHILAN_SERVER", keep.c_str(), 1);
}

}  // namespace
