/*
 * Tests InetRequest against loopback servers. RawHttpServer records the exact request line, header
 * lines and body it receives and answers with a scripted reply, so the tests can check what
 * InetRequest sends. The httplib-based LoopbackHttpServer serves real routes for cookies,
 * redirects, HTTPS and streamed bodies. The cases cover header order and names, the method table,
 * address parsing, reply headers and cookies with their 5000-byte cap, the cookie store and merge,
 * the limit of ten redirects, proxies, failures, stalls and body-size limits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "http/InetRequest.h"
#include "http/InetRequestLimits.h"
#include "support/Gbk.h"
#include "support/LoopbackServers.h"

namespace {

using Lines = std::vector<std::string>;

// Expected as the second header line, right after Host, unless the caller's extra headers name
// their own agent.
const std::string kAgentLine = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
// Expected on a POST with a body when the caller gives no Content-Type of their own.
const std::string kFormLine = "Content-Type: application/x-www-form-urlencoded";

// The reply is captured by value, so the answer stays usable after the argument is gone; every
// request gets the same reply, whatever it contains.
RawHttpServer::Answer Always(std::string reply) {
  return [reply](const RawRequest&) { return reply; };
}

// Uses the range constructor, so NUL and high bytes survive; a C-string conversion would stop at
// the first zero.
std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains the pattern cannot
  // loop; for example, Replace("{url}{url}", "{url}", "u") gives "uu".
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// ------------------------------------------------------------ what is sent

struct SentCase {
  // Used as the gtest case name through PrintTo and the name generator, so it must stay a valid
  // identifier.
  const char* name;
  // An index into the verbs checked in MethodTable: 0 is GET, 1 POST, up to 7 CONNECT; any other
  // value sends GET.
  int method = 0;
  Text bodyText{};
  // nullopt leaves the option pointer null; any value, even an empty one, makes the test pass a
  // pointer to it.
  std::optional<Text> extraHeaders{};
  // An empty value still passes a pointer; EmptyCookiesAddNoLine shows that it adds no Cookie
  // line.
  std::optional<Text> cookies{};
  bool addDefaultHeaders = true;
  bool normalizeNames = true;
  // "{url}" stands for the address, "{host}" for 127.0.0.1 and the port.
  std::string requestLine{};
  // Compared in full and in order; Host always comes first and User-Agent second.
  Lines headerLines{};
  std::string body{};
};

// Makes gtest print only the case name in failure messages instead of dumping the whole struct.
void PrintTo(const SentCase& c, std::ostream* os) { *os << c.name; }

class InetRequestSends : public ::testing::TestWithParam<SentCase> {};

TEST_P(InetRequestSends, ExactlyTheseLinesInOrder) {
  const SentCase& c = GetParam();
  RawHttpServer server(Always(RawReply("HTTP/1.1 200 OK", {}, "ok")));
  const std::string url = server.Url("/pic.jpg");
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  // Locals, because InetRequest gets pointers to them and may write into them during the call.
  Text extraHeaders = c.extraHeaders.value_or("");
  Text cookies = c.cookies.value_or("");
  InetRequestOptions options;
  options.method = c.method;
  options.bodyText = c.bodyText;
  options.extraHeaders = c.extraHeaders ? &extraHeaders : nullptr;
  options.cookies = c.cookies ? &cookies : nullptr;
  options.addDefaultHeaders = c.addDefaultHeaders;
  options.normalizeNames = c.normalizeNames;

  // The returned body is ignored here; only what reached the server is checked.
  InetRequest(url, options);

  const RawRequest sent = server.LastRequest();
  // Only "{url}" is replaced in the request line; "{host}" appears only in the header lines.
  EXPECT_EQ(sent.requestLine, Replace(c.requestLine, "{url}", url));
  Lines expected;
  for (const std::string& line : c.headerLines) {
    expected.push_back(Replace(Replace(line, "{url}", url), "{host}", host));
  }
  EXPECT_EQ(sent.headerLines, expected);
  EXPECT_EQ(sent.body, c.body);
}

// From the cases: Accept, Referer (the address itself) and Accept-Language follow the agent,
// unless the caller supplied them. Caller lines come right after the agent, with the first letter
// of each dash-separated word raised ("content-TYPE" becomes "Content-TYPE"). Content-Length comes
// last before Cookie. Turning the defaults off leaves only Host and the agent.
INSTANTIATE_TEST_SUITE_P(
    Cases, InetRequestSends,
    ::testing::Values(
        SentCase{.name = "AddressOnly",
                 .requestLine = "GET /pic.jpg HTTP/1.1",
                 .headerLines = {"Host: {host}", kAgentLine, "Accept: */*", "Referer: {url}",
                                 "Accept-Language: zh-cn"}},
        SentCase{.name = "PostSendsTheFormType",
                 .method = 1,
                 .bodyText = "a=1&b=2",
                 .requestLine = "POST /pic.jpg HTTP/1.1",
                 .headerLines = {"Host: {host}", kAgentLine, "Accept: */*", "Referer: {url}",
                                 "Accept-Language: zh-cn", kFormLine, "Content-Length: 7"},
                 .body = "a=1&b=2"},
        SentCase{
            .name = "OwnContentTypeInAnyCase",
            .method = 1,
            .bodyText = "x",
            .extraHeaders = "content-TYPE: text/plain",
            .requestLine = "POST /pic.jpg HTTP/1.1",
            .headerLines = {"Host: {host}", kAgentLine, "Content-TYPE: text/plain", "Accept: */*",
                            "Referer: {url}", "Accept-Language: zh-cn", "Content-Length: 1"},
            .body = "x"},
        SentCase{.name = "MethodEightIsGetWithoutBody",
                 .method = 8,
                 .bodyText = "ignored",
                 .requestLine = "GET /pic.jpg HTTP/1.1",
                 .headerLines = {"Host: {host}", kAgentLine, "Accept: */*", "Referer: {url}",
                                 "Accept-Language: zh-cn"}},
        SentCase{.name = "MethodMinusOneIsGetWithoutBody",
                 .method = -1,
                 .bodyText = "ignored",
                 .requestLine = "GET /pic.jpg HTTP/1.1",
                 .headerLines = {"Host: {host}", kAgentLine, "Accept: */*", "Referer: {url}",
                                 "Accept-Language: zh-cn"}},
        SentCase{.name = "AgentFromTheCallersLine",
                 .extraHeaders = "user-agent: Picker/2.0",
                 .requestLine = "GET /pic.jpg HTTP/1.1",
                 .headerLines = {"Host: {host}", "User-Agent: Picker/2.0", "Accept: */*",
                                 "Referer: {url}", "Accept-Language: zh-cn"}},
        SentCase{.name = "CallersAcceptAndRefererKept",
                 .extraHeaders = "Accept: image/png\r\nReferer: http://a.test/",
                 .requestLine = "GET /pic.jpg HTTP/1.1",
                 .headerLines = {"Host: {host}", kAgentLine, "Accept: image/png",
                                 "Referer: http://a.test/", "Accept-Language: zh-cn"}},
        SentCase{.name = "CookiesMakeTheLastLine",
                 .cookies = "a=1; b=2",
                 .requestLine = "GET /pic.jpg HTTP/1.1",
                 .headerLines = {"Host: {host}", kAgentLine, "Accept: */*", "Referer: {url}",
                                 "Accept-Language: zh-cn", "Cookie: a=1; b=2"}},
        SentCase{.name = "CookiesWithTheirOwnName",
                 .cookies = "Cookie: z=9",
                 .requestLine = "GET /pic.jpg HTTP/1.1",
                 .headerLines = {"Host: {host}", kAgentLine, "Accept: */*", "Referer: {url}",
                                 "Accept-Language: zh-cn", "Cookie: z=9"}},
        SentCase{.name = "EmptyCookiesAddNoLine",
                 .cookies = "",
                 .requestLine = "GET /pic.jpg HTTP/1.1",
                 .headerLines = {"Host: {host}", kAgentLine, "Accept: */*", "Referer: {url}",
                                 "Accept-Language: zh-cn"}},
        SentCase{.name = "NoDefaultsButCookies",
                 .cookies = "a=1",
                 .addDefaultHeaders = false,
                 .requestLine = "GET /pic.jpg HTTP/1.1",
                 .headerLines = {"Host: {host}", kAgentLine, "Cookie: a=1"}},
        SentCase{.name = "NamesLeftAlone",
                 .extraHeaders = "x-lower: 1",
                 .addDefaultHeaders = false,
                 .normalizeNames = false,
                 .requestLine = "GET /pic.jpg HTTP/1.1",
                 .headerLines = {"Host: {host}", kAgentLine, "x-lower: 1"}},
        SentCase{.name = "PutWithBody",
                 .method = 3,
                 .bodyText = "data",
                 .addDefaultHeaders = false,
                 .requestLine = "PUT /pic.jpg HTTP/1.1",
                 .headerLines = {"Host: {host}", kAgentLine, "Content-Length: 4"},
                 .body = "data"}),
    [](const auto& info) { return std::string(info.param.name); });

// Out-of-range values such as 8, -1 and 1000 fall back to GET rather than failing.
TEST(InetRequest, MethodTable) {
  const std::vector<std::pair<int, std::string>> table = {
      {0, "GET"},   {1, "POST"},    {2, "HEAD"}, {3, "PUT"},  {4, "OPTIONS"}, {5, "DELETE"},
      {6, "TRACE"}, {7, "CONNECT"}, {8, "GET"},  {-1, "GET"}, {1000, "GET"},
  };
  // One server serves every row; each row reads only the request it just caused.
  RawHttpServer server(Always(RawReply("HTTP/1.1 200 OK", {}, "")));
  for (const auto& [method, verb] : table) {
    InetRequestOptions options;
    options.method = method;
    InetRequest(server.Url("/m"), options);
    EXPECT_EQ(server.LastRequest().requestLine, verb + " /m HTTP/1.1") << method;
  }
}

// With a pointer given, extraHeaders is rewritten to the block actually sent without Host,
// User-Agent and Content-Length. The lines are normalized and joined by CRLF with no trailing one.
// binaryBody receives the bytes of the text body.
TEST(InetRequest, HandsBackTheBlockAsSentAndTheBodyItSent) {
  RawHttpServer server(Always(RawReply("HTTP/1.1 200 OK", {}, "")));
  const std::string url = server.Url("/up");
  Text extraHeaders = "x-one: 1";
  Bytes binaryBody;
  InetRequestOptions options;
  options.method = 1;
  options.bodyText = "k=v";
  options.extraHeaders = &extraHeaders;
  options.binaryBody = &binaryBody;
  InetRequest(url, options);
  EXPECT_EQ(extraHeaders, "X-One: 1\r\nAccept: */*\r\nReferer: " + url +
                              "\r\nAccept-Language: zh-cn\r\n" + kFormLine);
  EXPECT_EQ(AsString(binaryBody), "k=v");

  // A body of bytes goes instead of the text, NUL bytes and all.
  const Bytes bytes = {'a', 0, 'b', 0xFF};
  // A non-empty byte body takes the place of bodyText, which is still "k=v" here.
  binaryBody = bytes;
  // Null, so the block rewritten by the first call is not sent again and only the body changes.
  options.extraHeaders = nullptr;
  InetRequest(url, options);
  EXPECT_EQ(server.LastRequest().body, AsString(bytes));
  // The byte body is left as it was after being sent.
  EXPECT_EQ(binaryBody, bytes);
}

// ------------------------------------------------------------ addresses

TEST(InetRequest, AddressParts) {
  RawHttpServer server(Always(RawReply("HTTP/1.1 200 OK", {}, "ok")));
  const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
  struct Case {
    std::string url;
    std::string requestLine;
  };
  // No scheme means plain HTTP, and the scheme's case does not matter while the path's case is
  // kept. A query with no path sends only "/". Non-ASCII characters go out as percent-encoded
  // UTF-8 bytes, and a space goes out as %20.
  const std::vector<Case> table = {
      {hostPort + "/a/b.jpg", "GET /a/b.jpg HTTP/1.1"},  // no scheme: plain HTTP
      {"HTTP://" + hostPort + "/Path/File.JPG", "GET /Path/File.JPG HTTP/1.1"},
      {"http://" + hostPort + "?x=1", "GET / HTTP/1.1"},  // the query goes with the host
      {"http://" + hostPort, "GET / HTTP/1.1"},
      {"http://" + hostPort + "/q?a=1&b=2", "GET /q?a=1&b=2 HTTP/1.1"},
      {G("http://" + hostPort + "/图片/a b.jpg?名=值"),
       "GET /%E5%9B%BE%E7%89%87/a%20b.jpg?%E5%90%8D=%E5%80%BC HTTP/1.1"},
  };
  for (const Case& c : table) {
    EXPECT_EQ(AsString(InetRequest(c.url)), "ok") << c.url;
    const RawRequest sent = server.LastRequest();
    EXPECT_EQ(sent.requestLine, c.requestLine) << c.url;
    // The Referer is the address exactly as the caller wrote it, even without a scheme or with raw
    // characters.
    EXPECT_NE(std::find(sent.headerLines.begin(), sent.headerLines.end(), "Referer: " + c.url),
              sent.headerLines.end())
        << c.url;
  }
}

// ------------------------------------------------------------ the reply

TEST(InetRequest, ReplyHeadersAndCookies) {
  struct Case {
    const char* name;
    std::string reply;
    Text returnedHeaders;
    Text returnedCookies;
    std::string body;
  };
  // returnedHeaders holds the status line, the headers and the empty line, with bare line feeds
  // turned into CRLF. Any status is read. returnedCookies keeps only name=value from each
  // "Set-Cookie" line, joined by "; "; the lowercase "set-cookie" line is left out.
  const std::vector<Case> table = {
      {"Plain", "HTTP/1.1 200 OK\r\nX-Test: 1\r\nContent-Length: 2\r\n\r\nok",
       "HTTP/1.1 200 OK\r\nX-Test: 1\r\nContent-Length: 2\r\n\r\n", "", "ok"},
      {"BareLineFeeds", "HTTP/1.1 200 OK\nX-Test: 1\nContent-Length: 2\n\nok",
       "HTTP/1.1 200 OK\r\nX-Test: 1\r\nContent-Length: 2\r\n\r\n", "", "ok"},
      {"AnyStatusIsRead", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone",
       "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\n", "", "gone"},
      {"TwoCookies",
       "HTTP/1.1 200 OK\r\nSet-Cookie: sid=1; Path=/; HttpOnly\r\nset-cookie: low=0\r\n"
       "Set-Cookie: theme=dark\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 200 OK\r\nSet-Cookie: sid=1; Path=/; HttpOnly\r\nset-cookie: low=0\r\n"
       "Set-Cookie: theme=dark\r\nContent-Length: 0\r\n\r\n",
       "sid=1; theme=dark", ""},
  };
  for (const Case& c : table) {
    RawHttpServer server(Always(c.reply));
    // Seeded with "stale" to prove that each call overwrites the outputs.
    Text returnedHeaders = "stale";
    Text returnedCookies = "stale";
    InetRequestOptions options;
    options.returnedHeaders = &returnedHeaders;
    options.returnedCookies = &returnedCookies;
    EXPECT_EQ(AsString(InetRequest(server.Url("/"), options)), c.body) << c.name;
    EXPECT_EQ(returnedHeaders, c.returnedHeaders) << c.name;
    EXPECT_EQ(returnedCookies, c.returnedCookies) << c.name;
  }
}

// The block and its terminating zero must fit in 5000 bytes.
TEST(InetRequest, HeaderBlockOverFiveThousandBytesReadsAsSpaces) {
  const std::string statusLine = "HTTP/1.1 200 OK";
  const std::vector<std::string> fixed = {"Set-Cookie: sid=1", "Content-Length: 4"};
  for (const std::size_t blockSize : {4998u, 4999u, 5000u, 9000u}) {
    // status line, the padding line, the fixed lines, the empty line
    std::size_t rest = statusLine.size() + 2 + 2;
    for (const std::string& line : fixed) rest += line.size() + 2;
    // The pad line with its CRLF is blockSize - 57 bytes, so the whole block is blockSize; for
    // 4998 the pad has 4932 'p' bytes.
    const std::string pad = "X-Pad: " + std::string(blockSize - rest - 2 - 7, 'p');
    std::vector<std::string> lines = {pad};
    lines.insert(lines.end(), fixed.begin(), fixed.end());
    std::string reply = statusLine + "\r\n";
    for (const std::string& line : lines) reply += line + "\r\n";
    reply += "\r\nbody";
    // The reply is the header block plus the four bytes of "body".
    ASSERT_EQ(reply.size(), blockSize + 4);
    RawHttpServer server(Always(reply));

    Text returnedHeaders;
    Text returnedCookies = "stale";
    InetRequestOptions options;
    options.returnedHeaders = &returnedHeaders;
    options.returnedCookies = &returnedCookies;
    EXPECT_EQ(AsString(InetRequest(server.Url("/"), options)), "body") << blockSize;
    // Up to 4999 bytes, the block and its zero fit. From 5000 on, the headers read as 5000 spaces
    // and no cookies are parsed, yet the body is still returned.
    if (blockSize < 5000) {
      EXPECT_EQ(returnedHeaders, reply.substr(0, blockSize)) << blockSize;
      EXPECT_EQ(returnedCookies, "sid=1") << blockSize;
    } else {
      EXPECT_EQ(returnedHeaders, Text(5000, ' ')) << blockSize;
      EXPECT_EQ(returnedCookies, "") << blockSize;
    }
  }
}

TEST(InetRequest, BodyComesBackByteForByte) {
  std::string body = "GIF89a";
  body += std::string("\0\x01\xFF\0", 4);
  // The char cast wraps the values, so every byte value appears, including more zeros.
  for (int i = 0; i < 5000; ++i) body += static_cast<char>(i * 7);  // several chunks
  RawHttpServer server(Always(RawReply("HTTP/1.1 200 OK", {}, body)));
  EXPECT_EQ(AsString(InetRequest(server.Url("/p.gif"))), body);
}

// ------------------------------------------------------------ cookies

// Supplied cookies, even empty ones, switch the transport's own store off and
// let the merge write back into them.
TEST(InetRequest, SuppliedCookiesDecideStoreAndMerge) {
  // /login sets sid and redirects to /check, which echoes the Cookie header it got or "none"; /set
  // only sets b=3.
  LoopbackHttpServer server;
  server.routes().Get("/login", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "sid=abc; Path=/");
    res.set_redirect("/check");
  });
  server.routes().Get("/check", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.has_header("Cookie") ? req.get_header_value("Cookie") : "none",
                    "text/plain");
  });
  server.routes().Get("/set", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "b=3; Path=/");
    res.set_content("set", "text/plain");
  });
  server.Start();

  // Left out: the store carries the cookie across the redirect.
  EXPECT_EQ(AsString(InetRequest(server.Url("/login"))), "sid=abc");

  struct Case {
    const char* name;
    Text cookies;
    bool mergeCookies;
    Text cookiesAfter;
    Text returnedCookies;
  };
  // Merging puts the reply's cookies first and keeps old ones that were not replaced: "a=1; b=2"
  // plus b=3 gives "b=3; a=1". Without merging, the supplied text stays as it was and
  // returnedCookies has only the reply's.
  const std::vector<Case> table = {
      {"EmptyMerged", "", true, "b=3", "b=3"},
      {"OldOnesMerged", "a=1; b=2", true, "b=3; a=1", "b=3; a=1"},
      {"NoMerge", "a=1; b=2", false, "a=1; b=2", "b=3"},
  };
  for (const Case& c : table) {
    Text cookies = c.cookies;
    Text returnedCookies;
    InetRequestOptions options;
    options.cookies = &cookies;
    options.returnedCookies = &returnedCookies;
    options.mergeCookies = c.mergeCookies;
    EXPECT_EQ(AsString(InetRequest(server.Url("/set"), options)), "set") << c.name;
    EXPECT_EQ(cookies, c.cookiesAfter) << c.name;
    EXPECT_EQ(returnedCookies, c.returnedCookies) << c.name;

    // The store is off: the redirect arrives without the cookie it was given.
    cookies = "";
    EXPECT_EQ(AsString(InetRequest(server.Url("/login"), options)), "none") << c.name;
  }
}

// ------------------------------------------------------------ redirects

TEST(InetRequest, Redirects) {
  LoopbackHttpServer server;
  // /hop/N redirects to /hop/N-1 until it reaches 0, so N is the number of redirects to follow.
  server.routes().Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const int left = std::stoi(req.matches[1]);
    if (left == 0) {
      res.set_content("arrived", "text/plain");
    } else {
      res.set_redirect("/hop/" + std::to_string(left - 1));
    }
  });
  server.Start();

  struct Case {
    int hops;
    bool disableRedirects;
    std::string body;
    std::string statusLine;
  };
  // Ten redirects are followed; the eleventh fails like any failed request. With redirects off,
  // the 302 itself is the reply, and its body is empty.
  const std::vector<Case> table = {
      {1, false, "arrived", "HTTP/1.1 200 OK"},
      {10, false, "arrived", "HTTP/1.1 200 OK"},
      {11, false, "", ""},  // one redirect too many: a failed request
      {1, true, "", "HTTP/1.1 302 Found"},
  };
  for (const Case& c : table) {
    Text returnedHeaders;
    InetRequestOptions options;
    options.disableRedirects = c.disableRedirects;
    options.returnedHeaders = &returnedHeaders;
    EXPECT_EQ(AsString(InetRequest(server.Url("/hop/" + std::to_string(c.hops)), options)), c.body)
        << c.hops;
    // An empty expected status line marks a failure, whose headers read as 5000 spaces.
    if (c.statusLine.empty()) {
      EXPECT_EQ(returnedHeaders, Text(5000, ' ')) << c.hops;
    } else {
      // Only the status line is checked, since the server's other headers may vary.
      EXPECT_TRUE(returnedHeaders.starts_with(c.statusLine + "\r\n")) << returnedHeaders;
    }
  }
}

// ------------------------------------------------------------ HTTPS, proxy

TEST(InetRequest, HttpsWithASelfSignedCertificate) {
  // The server's certificate is self-signed, and InetRequest still returns the body.
  LoopbackHttpServer server(LoopbackHttpServer::Kind::Https);
  server.routes().Get("/secure.png", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secret", "image/png");
  });
  server.Start();
  EXPECT_EQ(AsString(InetRequest(server.Url("/secure.png"))), "secret");
}

TEST(InetRequest, ThroughAProxy) {
  RawHttpServer proxy(Always(RawReply("HTTP/1.1 200 OK", {}, "from the proxy")));
  const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.port());
  // Nothing listens on the target, so a body can only come from the proxy.
  const std::string target = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort());
  InetRequestOptions options;
  options.proxy = proxyAddress;
  EXPECT_EQ(AsString(InetRequest(target + "/through?x=1", options)), "from the proxy");
  const RawRequest sent = proxy.LastRequest();
  // Through a proxy, the request line carries the full address, query included.
  EXPECT_EQ(sent.requestLine, "GET " + target + "/through?x=1 HTTP/1.1");
  for (const std::string& line : sent.headerLines) {
    EXPECT_FALSE(line.starts_with("Proxy-Connection")) << line;
  }

  // An HTTPS address asks the proxy for a tunnel; this one refuses.
  const std::string secureTarget = "127.0.0.1:" + std::to_string(UnusedLoopbackPort());
  RawHttpServer refusing(Always(RawReply("HTTP/1.1 403 Forbidden", {}, "")));
  options.proxy = "127.0.0.1:" + std::to_string(refusing.port());
  // A refused tunnel yields empty bytes.
  EXPECT_TRUE(InetRequest("https://" + secureTarget + "/s.png", options).empty());
  EXPECT_EQ(refusing.LastRequest().requestLine, "CONNECT " + secureTarget + " HTTP/1.1");
}

// ------------------------------------------------------------ failures

class InetRequestFailures : public ::testing::Test {
 protected:
  // A one-second stall limit keeps the silent and trickling cases short; the destructor puts 0
  // back so later tests do not inherit it.
  InetRequestFailures() { SetInetRequestStallSeconds(1); }
  ~InetRequestFailures() override { SetInetRequestStallSeconds(0); }
};

TEST_F(InetRequestFailures, NothingUsableGivesEmptyBytes) {
  // Returning nullopt means this server never answers; hangsUp answers with nothing at all.
  RawHttpServer silent([](const RawRequest&) { return std::nullopt; });
  RawHttpServer hangsUp(Always(""));
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/";
  for (const std::string& url :
       {unreachable, silent.Url("/"), hangsUp.Url("/"), std::string(), std::string("http:///x")}) {
    Text returnedHeaders = "stale";
    Text returnedCookies = "stale";
    Text cookies = "a=1";
    InetRequestOptions options;
    options.returnedHeaders = &returnedHeaders;
    options.returnedCookies = &returnedCookies;
    options.cookies = &cookies;
    // Starts true so the check proves the call clears it on a failure.
    bool tooLarge = true;
    options.bodyTooLarge = &tooLarge;
    EXPECT_TRUE(InetRequest(url, options).empty()) << url;
    EXPECT_FALSE(tooLarge) << url << ": a failure, not a body too large";
    EXPECT_EQ(returnedHeaders, Text(5000, ' ')) << url;
    // No reply cookies; the merge still runs over the supplied ones.
    EXPECT_EQ(returnedCookies, "a=1") << url;
  }
  // The silent server saw exactly one request, so a stall is not retried.
  EXPECT_EQ(silent.Requests().size(), 1u);
}

TEST_F(InetRequestFailures, ABrokenReadKeepsWhatCame) {
  // Promises 100 bytes but sends 10, so the read breaks early.
  RawHttpServer server(Always("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst part"));
  EXPECT_EQ(AsString(InetRequest(server.Url("/"))), "first part");
}

// Five bytes a second never stall; the limit of the whole download ends them.
TEST_F(InetRequestFailures, ATrickleEndsAtTheTimeLimit) {
  const std::string body(10000, 'x');
  const std::string reply = RawReply("HTTP/1.1 200 OK", {}, body);
  // headerFirst sends the status line and headers at once and then trickles the body; Trickle{0,
  // ...} trickles from the first byte.
  const RawHttpServer::Trickle headerFirst{reply.size() - body.size(),
                                           std::chrono::milliseconds(200)};
  RawHttpServer headerTrickles(Always(reply), RawHttpServer::Trickle{0, headerFirst.pause});
  RawHttpServer bodyTrickles(Always(reply), headerFirst);
  // A header block that is not complete before the time limit gives nothing.
  EXPECT_TRUE(InetRequest(headerTrickles.Url("/")).empty());
  const std::string partial = AsString(InetRequest(bodyTrickles.Url("/")));
  // A trickled body gives back a strict prefix of what was sent.
  EXPECT_LT(partial.size(), body.size());
  EXPECT_EQ(partial, body.substr(0, partial.size()));
}

// Every body is held to 64 MiB; a caller may hold it to less, never to more.
TEST_F(InetRequestFailures, BodyOverTheLimitIsDropped) {
  // 64 MiB, which is 67108864 bytes.
  constexpr std::size_t kLimit = std::size_t{64} << 20;
  // Stands for no limit of the caller's own.
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  LoopbackHttpServer server;
  // /N: N bytes, streamed, byte i being 'a' + i % 26.
  server.routes().Get("/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
    // Streams the body in pieces of at most 64 KiB, so the size limit is met while reading.
    res.set_content_provider(std::stoull(req.matches[1].str()), "application/octet-stream",
                             [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               std::string chunk(std::min<std::size_t>(length, 1 << 16), ' ');
                               for (std::size_t i = 0; i < chunk.size(); ++i)
                                 chunk[i] = static_cast<char>('a' + (offset + i) % 26);
                               return sink.write(chunk.data(), chunk.size());
                             });
  });
  server.Start();
  struct Case {
    std::size_t size, maxBodyBytes;
    bool dropped;
  };
  // Exactly 64 MiB passes, and a caller limit of 128 MiB does not raise the cap. A caller limit
  // lowers it, and a limit of 0 still allows an empty body.
  const Case cases[] = {
      {kLimit, kNone, false},
      {kLimit + 1, kNone, true},
      {kLimit + 1, 2 * kLimit, true},
      {1000, 1000, false},
      {1001, 1000, true},
      {200000, 100000, true},
      {0, 0, false},
      {1, 0, true},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.size) + " bytes, limit " +
                             (c.maxBodyBytes == kNone ? "none" : std::to_string(c.maxBodyBytes));
    InetRequestOptions options;
    options.maxBodyBytes = c.maxBodyBytes;
    // Starts at the opposite of the expected result, so each case proves the flag was written.
    bool tooLarge = !c.dropped;
    options.bodyTooLarge = &tooLarge;
    const Bytes body = InetRequest(server.Url("/" + std::to_string(c.size)), options);
    EXPECT_EQ(tooLarge, c.dropped) << what;
    if (c.dropped) {
      EXPECT_TRUE(body.empty()) << what;
      continue;
    }
    ASSERT_EQ(body.size(), c.size) << what;
    bool intact = true;
    // Checks the 'a' + i % 26 pattern, so shifted or lost chunks are caught and not just the
    // length.
    for (std::size_t i = 0; i < body.size() && intact; ++i) intact = body[i] == 'a' + i % 26;
    EXPECT_TRUE(intact) << what;
  }
}

}  // namespace
