/*
 * Drives HttpRequest against loopback servers and checks both ends of each exchange. RawHttpServer
 * records the request line, header lines and body it received and answers with scripted bytes.
 * LoopbackHttpServer serves routes for redirects, HTTPS and large bodies. Options carry pointers
 * through which the call reports status text, header block, cookies, location and body bytes;
 * tests preload these with sentinel values to show which ones a call leaves alone. Failures are
 * told apart by numbered status texts: 701 for an unparsable address, 711 for a failed send, 712
 * for no usable reply, 713 for a broken read.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <optional>

#include "http/HttpRequest.h"
#include "support/Gbk.h"
#include "support/LoopbackServers.h"

namespace {

using Lines = std::vector<std::string>;

// The default lines, in the order they follow Host when addDefaultHeaders is on. For POST the form
// type goes between the language and cache lines, and Content-Length comes after all of them.
const std::string kAgentLine =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
const std::string kAcceptLine = "Accept: text/html, application/xhtml+xml, */*";
const std::string kEncodingLine = "Accept-Encoding: gbk, GB2312";
const std::string kLanguageLine = "Accept-Language: zh-cn";
const std::string kFormLine = "Content-Type: application/x-www-form-urlencoded";
const std::string kCacheLine = "Cache-Control: no-cache";

// Gives every request the same raw reply, whatever it asked for.
RawHttpServer::Answer Always(std::string reply) {
  return [reply](const RawRequest&) { return reply; };
}

// Keeps embedded NUL bytes, so the whole body can be compared.
std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

// ------------------------------------------------------------ what is sent

struct SentCase {
  const char* name;
  // 0 is GET, 1 POST, 3 PUT; numbers outside the table fall back to GET, as MethodTable shows.
  int method = 0;
  Text bodyText{};
  Bytes binaryBody{};
  Text extraHeaders{};
  // nullopt passes no cookie pointer at all, which is not the same as passing an empty cookie
  // text.
  std::optional<Text> cookies{};
  bool addDefaultHeaders = true;
  bool normalizeNames = true;
  Text userName{};
  Text password{};
  // requestLine, headerLines and body are exactly what the server must receive, in order.
  std::string requestLine{};
  Lines headerLines{};  // "{host}" stands for 127.0.0.1 and the port
  std::string body{};
};

// gtest calls this to label a parameter, so a failing case is named rather than dumped with its 2
// MiB body.
void PrintTo(const SentCase& c, std::ostream* os) { *os << c.name; }

class HttpRequestSends : public ::testing::TestWithParam<SentCase> {};

// The cookie text is held in a local so the call may rewrite it, and its address is passed only
// when the case sets cookies.
TEST_P(HttpRequestSends, ExactlyTheseLinesInOrder) {
  const SentCase& c = GetParam();
  RawHttpServer server(Always(RawReply("HTTP/1.1 200 OK", {}, "ok")));
  Text cookies = c.cookies.value_or("");
  HttpRequestOptions options;
  options.method = c.method;
  options.bodyText = c.bodyText;
  options.binaryBody = c.binaryBody;
  options.extraHeaders = c.extraHeaders;
  options.cookies = c.cookies ? &cookies : nullptr;
  options.addDefaultHeaders = c.addDefaultHeaders;
  options.normalizeNames = c.normalizeNames;
  options.userName = c.userName;
  options.password = c.password;

  // The return value is ignored: only what reached the server is checked here.
  HttpRequest(server.Url("/page"), options);

  const RawRequest sent = server.LastRequest();
  EXPECT_EQ(sent.requestLine, c.requestLine);
  Lines expected;
  for (std::string line : c.headerLines) {
    // The port is known only once the server is bound, so the placeholder is filled in per run.
    if (line == "{host}") line = "Host: 127.0.0.1:" + std::to_string(server.port());
    expected.push_back(line);
  }
  EXPECT_EQ(sent.headerLines, expected);
  // EXPECT_TRUE instead of EXPECT_EQ, so a mismatch in the 2 MiB body prints only its size, not
  // the bytes.
  EXPECT_TRUE(sent.body == c.body) << "a body of " << sent.body.size() << " bytes";
}

// Order in the rows: Host first, then the caller's extra lines, then the defaults, Content-Length
// last for any POST or PUT. In the caller's lines, names are normalised unless switched off, a
// keep-alive Connection line and lines without a colon are dropped, and trailing spaces are
// trimmed ("X-Empty: " becomes "X-Empty:"). Cookies form a final Cookie line, taken as they are
// when they already begin with "cookie:", and left out when the caller sent its own Cookie line.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpRequestSends,
    ::testing::Values(
        SentCase{.name = "AddressOnly",
                 .requestLine = "GET /page HTTP/1.1",
                 .headerLines = {"{host}", kAgentLine, kAcceptLine, kEncodingLine, kLanguageLine,
                                 kCacheLine}},
        SentCase{.name = "PostSendsTheFormType",
                 .method = 1,
                 .bodyText = "a=1",
                 .requestLine = "POST /page HTTP/1.1",
                 .headerLines = {"{host}", kAgentLine, kAcceptLine, kEncodingLine, kLanguageLine,
                                 kFormLine, kCacheLine, "Content-Length: 3"},
                 .body = "a=1"},
        SentCase{
            .name = "OwnContentTypeInAnyCase",
            .method = 1,
            .bodyText = "{}",
            .extraHeaders = "CONTENT-type: application/json",
            .requestLine = "POST /page HTTP/1.1",
            .headerLines = {"{host}", "CONTENT-Type: application/json", kAgentLine, kAcceptLine,
                            kEncodingLine, kLanguageLine, kCacheLine, "Content-Length: 2"},
            .body = "{}"},
        SentCase{.name = "PostWithoutBodyStatesItsLength",
                 .method = 1,
                 .addDefaultHeaders = false,
                 .requestLine = "POST /page HTTP/1.1",
                 .headerLines = {"{host}", "Content-Length: 0"}},
        SentCase{.name = "LongBodyWithoutExpect",
                 .method = 1,
                 .bodyText = Text(std::size_t{2} << 20, 'x'),
                 .addDefaultHeaders = false,
                 .requestLine = "POST /page HTTP/1.1",
                 .headerLines = {"{host}", "Content-Length: 2097152"},
                 .body = std::string(std::size_t{2} << 20, 'x')},
        SentCase{.name = "MethodEightIsGet",
                 .method = 8,
                 .requestLine = "GET /page HTTP/1.1",
                 .headerLines = {"{host}", kAgentLine, kAcceptLine, kEncodingLine, kLanguageLine,
                                 kCacheLine}},
        SentCase{.name = "MethodMinusOneIsGet",
                 .method = -1,
                 .requestLine = "GET /page HTTP/1.1",
                 .headerLines = {"{host}", kAgentLine, kAcceptLine, kEncodingLine, kLanguageLine,
                                 kCacheLine}},
        SentCase{.name = "KeepAliveLineDropped",
                 .extraHeaders = "X-Before: 1\r\nConnection: keep-alive",
                 .requestLine = "GET /page HTTP/1.1",
                 .headerLines = {"{host}", "X-Before: 1", kAgentLine, kAcceptLine, kEncodingLine,
                                 kLanguageLine, kCacheLine}},
        SentCase{.name = "OtherConnectionLineKept",
                 .extraHeaders = "Connection: close",
                 .requestLine = "GET /page HTTP/1.1",
                 .headerLines = {"{host}", "Connection: close", kAgentLine, kAcceptLine,
                                 kEncodingLine, kLanguageLine, kCacheLine}},
        SentCase{.name = "CookiesMakeTheLastLine",
                 .cookies = "a=1; b=2",
                 .requestLine = "GET /page HTTP/1.1",
                 .headerLines = {"{host}", kAgentLine, kAcceptLine, kEncodingLine, kLanguageLine,
                                 kCacheLine, "Cookie: a=1; b=2"}},
        SentCase{.name = "CookiesWithTheirOwnName",
                 .cookies = "cookie: z=9",
                 .requestLine = "GET /page HTTP/1.1",
                 .headerLines = {"{host}", kAgentLine, kAcceptLine, kEncodingLine, kLanguageLine,
                                 kCacheLine, "cookie: z=9"}},
        SentCase{.name = "CallersCookieLineWins",
                 .extraHeaders = "cookie: mine=1",
                 .cookies = "a=1",
                 .addDefaultHeaders = false,
                 .requestLine = "GET /page HTTP/1.1",
                 .headerLines = {"{host}", "Cookie: mine=1"}},
        SentCase{.name = "NoDefaults",
                 .extraHeaders = "x-one: 1\r\nno colon here\r\nX-Empty: ",
                 .addDefaultHeaders = false,
                 .requestLine = "GET /page HTTP/1.1",
                 .headerLines = {"{host}", "X-One: 1", "X-Empty:"}},
        SentCase{.name = "NamesLeftAlone",
                 .extraHeaders = "x-one: 1",
                 .addDefaultHeaders = false,
                 .normalizeNames = false,
                 .requestLine = "GET /page HTTP/1.1",
                 .headerLines = {"{host}", "x-one: 1"}},
        SentCase{.name = "BasicCredentials",
                 .addDefaultHeaders = false,
                 .userName = "user",
                 .password = "pw",
                 .requestLine = "GET /page HTTP/1.1",
                 .headerLines = {"{host}", "Authorization: Basic dXNlcjpwdw=="}},
        SentCase{.name = "BinaryBodyWinsOverText",
                 .method = 3,
                 .bodyText = "text",
                 .binaryBody = {'b', 0, 0xFF},
                 .addDefaultHeaders = false,
                 .requestLine = "PUT /page HTTP/1.1",
                 .headerLines = {"{host}", "Content-Length: 3"},
                 .body = std::string("b\0\xFF", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

// Numbers 0 to 7 pick the verbs in order; 8 and -1 lie outside that range and give GET. One server
// serves the whole table, and LastRequest shows the line each call sent.
TEST(HttpRequest, MethodTable) {
  const std::vector<std::pair<int, std::string>> table = {
      {0, "GET"},    {1, "POST"},  {2, "HEAD"},    {3, "PUT"}, {4, "OPTIONS"},
      {5, "DELETE"}, {6, "TRACE"}, {7, "CONNECT"}, {8, "GET"}, {-1, "GET"},
  };
  RawHttpServer server(Always(RawReply("HTTP/1.1 200 OK", {}, "")));
  for (const auto& [method, verb] : table) {
    HttpRequestOptions options;
    options.method = method;
    HttpRequest(server.Url("/m"), options);
    EXPECT_EQ(server.LastRequest().requestLine, verb + " /m HTTP/1.1") << method;
  }
}

// Path and query bytes outside ASCII are sent percent-encoded, and a space becomes %20, as the
// last row shows.
TEST(HttpRequest, AddressForms) {
  RawHttpServer server(Always(RawReply("HTTP/1.1 200 OK", {}, "ok")));
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  const std::vector<std::pair<std::string, std::string>> table = {
      {base, "GET / HTTP/1.1"},
      {base + "?x=1", "GET / HTTP/1.1"},  // without a path the query goes too
      {base + "/q?x=1&y=2", "GET /q?x=1&y=2 HTTP/1.1"},
      {G(base + "/图片/a b?名=值"), "GET /%E5%9B%BE%E7%89%87/a%20b?%E5%90%8D=%E5%80%BC HTTP/1.1"},
  };
  for (const auto& [url, requestLine] : table) {
    EXPECT_EQ(HttpRequest(url), "ok") << url;
    EXPECT_EQ(server.LastRequest().requestLine, requestLine) << url;
  }
}

// ------------------------------------------------------------ the reply

TEST(HttpRequest, ReplyParts) {
  struct Case {
    const char* name;
    std::string reply;
    bool disableRedirects;
    Text result;
    Text statusText;
    Text returnedHeaders;
    Text location;
  };
  // statusText takes the code and reason from the status line. returnedHeaders is the whole header
  // block, including the blank line that ends it. location keeps its sentinel unless the reply has
  // a Location header, which is matched in any letter case. Every status returns its body, 404
  // included.
  const std::vector<Case> table = {
      {"Ok", "HTTP/1.1 200 OK\r\nX-Test: 1\r\nContent-Length: 2\r\n\r\nok", false, "ok", "200 OK",
       "HTTP/1.1 200 OK\r\nX-Test: 1\r\nContent-Length: 2\r\n\r\n", "unset"},
      {"AnyStatusIsRead", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", false, "gone",
       "404 Not Found", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\n", "unset"},
      {"RedirectNotFollowed",
       "HTTP/1.1 302 Found\r\nLocation: /next?a=1\r\nContent-Length: 5\r\n\r\nmoved", true, "moved",
       "302 Found", "HTTP/1.1 302 Found\r\nLocation: /next?a=1\r\nContent-Length: 5\r\n\r\n",
       "/next?a=1"},
      {"LocationInAnyCase", "HTTP/1.1 200 OK\r\nLOCATION: /x\r\nContent-Length: 0\r\n\r\n", false,
       "", "200 OK", "HTTP/1.1 200 OK\r\nLOCATION: /x\r\nContent-Length: 0\r\n\r\n", "/x"},
  };
  for (const Case& c : table) {
    RawHttpServer server(Always(c.reply));
    // "unset" lets the test tell a location that was never written from one written empty.
    Text statusText, returnedHeaders, location = "unset";
    HttpRequestOptions options;
    options.disableRedirects = c.disableRedirects;
    options.statusText = &statusText;
    options.returnedHeaders = &returnedHeaders;
    options.location = &location;
    EXPECT_EQ(HttpRequest(server.Url("/"), options), c.result) << c.name;
    EXPECT_EQ(statusText, c.statusText) << c.name;
    EXPECT_EQ(returnedHeaders, c.returnedHeaders) << c.name;
    EXPECT_EQ(location, c.location) << c.name;
  }
}

// Each /hop/N redirects to /hop/N-1 until /hop/0 answers. Ten redirects are followed; eleven fail
// with 711 and an empty result. After followed redirects location is never written, and
// returnedHeaders holds only the block of the final reply.
TEST(HttpRequest, Redirects) {
  LoopbackHttpServer server;
  // The captured number is how many redirects remain before the answer.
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
    Text result;
    Text statusText;
  };
  const std::vector<Case> table = {
      {1, "arrived", "200 OK"},
      {10, "arrived", "200 OK"},
      {11, "", G("711 发送请求失败!")},  // a loop ends
  };
  for (const Case& c : table) {
    Text statusText, returnedHeaders, location = "unset";
    HttpRequestOptions options;
    options.statusText = &statusText;
    options.returnedHeaders = &returnedHeaders;
    options.location = &location;
    EXPECT_EQ(HttpRequest(server.Url("/hop/" + std::to_string(c.hops)), options), c.result)
        << c.hops;
    EXPECT_EQ(statusText, c.statusText) << c.hops;
    EXPECT_EQ(location, "unset") << c.hops;
    // Checked only on success, because a failed call leaves returnedHeaders empty.
    if (!c.result.empty()) {
      // Only the last reply's block.
      EXPECT_TRUE(returnedHeaders.starts_with("HTTP/1.1 200 OK\r\n")) << returnedHeaders;
      EXPECT_EQ(returnedHeaders.find("Location"), Text::npos) << returnedHeaders;
    }
  }
}

// ------------------------------------------------------------ cookies

TEST(HttpRequest, ReplyCookies) {
  // Three Set-Cookie lines, one of them with a lower-case name. Only name=value is kept from
  // "sid=1; Path=/; HttpOnly", and the lower-case "set-cookie" line is not collected, so low=0
  // never shows up.
  const std::string reply =
      "HTTP/1.1 200 OK\r\nSet-Cookie: sid=1; Path=/; HttpOnly\r\nset-cookie: low=0\r\n"
      "Set-Cookie: theme=dark\r\nContent-Length: 0\r\n\r\n";
  struct Case {
    const char* name;
    std::optional<Text> cookies;
    Text returnedBefore;
    bool mergeCookies;
    Text returnedAfter;
    Text cookiesAfter;
  };
  // returnedCookies is appended to rather than replaced, as the "old=1; " row shows. The caller's
  // cookies are merged only when a non-empty cookie text is passed and mergeCookies is on, with
  // new names first as in MergeCookies. In that case the returned list equals the merged text.
  const std::vector<Case> table = {
      {"Plain", std::nullopt, "", true, "sid=1; theme=dark", ""},
      {"AppendedToWhatWasThere", std::nullopt, "old=1; ", true, "old=1; sid=1; theme=dark", ""},
      {"EmptyCookiesNoMerge", "", "", true, "sid=1; theme=dark", ""},
      {"Merged", "a=1; sid=0", "", true, "sid=1; theme=dark; a=1", "sid=1; theme=dark; a=1"},
      {"MergeSwitchedOff", "a=1; sid=0", "", false, "sid=1; theme=dark", "a=1; sid=0"},
  };
  for (const Case& c : table) {
    RawHttpServer server(Always(reply));
    Text cookies = c.cookies.value_or("");
    Text returnedCookies = c.returnedBefore;
    HttpRequestOptions options;
    options.cookies = c.cookies ? &cookies : nullptr;
    options.returnedCookies = &returnedCookies;
    options.mergeCookies = c.mergeCookies;
    HttpRequest(server.Url("/"), options);
    EXPECT_EQ(returnedCookies, c.returnedAfter) << c.name;
    EXPECT_EQ(cookies, c.cookiesAfter) << c.name;
  }
}

// A cookie line of 99 KB is taken apart like any other; one of 100 KB is more
// than the transport takes in one header line, and the request fails as one
// without a reply, with nothing handed back.
TEST(HttpRequest, CookieLinesUpToTheTransportsLimit) {
  // Shifting by 10 gives KiB: 99 << 10 is 101376 bytes and 100 << 10 is 102400.
  for (const std::size_t size : {std::size_t{99} << 10, std::size_t{100} << 10}) {
    const std::string value(size, 'c');
    RawHttpServer server(Always(RawReply(
        "HTTP/1.1 200 OK", {"Set-Cookie: big=" + value + "; Path=/", "Set-Cookie: b=2"}, "30")));
    Text returnedCookies, statusText;
    HttpRequestOptions options;
    options.returnedCookies = &returnedCookies;
    options.statusText = &statusText;
    const Text body = HttpRequest(server.Url("/"), options);
    if (size < (std::size_t{100} << 10)) {
      EXPECT_EQ(body, "30");
      EXPECT_EQ(returnedCookies, "big=" + value + "; b=2");
    } else {
      EXPECT_EQ(body, "");
      EXPECT_EQ(statusText, G("712 服务器未响应!"));
      EXPECT_EQ(returnedCookies, "");
    }
  }
}

// The transport keeps cookies of its own across a redirect only when the caller
// sends cookies.
TEST(HttpRequest, OwnCookieStoreOnlyWithCookies) {
  // A GET to /login is redirected to /check with a session cookie; any other request is answered
  // "checked".
  RawHttpServer server([](const RawRequest& request) -> std::optional<std::string> {
    if (request.requestLine.starts_with("GET /login ")) {
      return RawReply("HTTP/1.1 302 Found", {"Set-Cookie: sid=abc; Path=/", "Location: /check"},
                      "");
    }
    return RawReply("HTTP/1.1 200 OK", {}, "checked");
  });
  // With an empty cookie text, /check carries no Cookie line. With cookies it carries the caller's
  // line plus a second one for the cookie kept from the redirect. The lines are sorted so the
  // check does not depend on their order.
  const std::vector<std::pair<Text, Lines>> table = {
      {"", {}},
      {"a=1", {"Cookie: a=1", "Cookie: sid=abc"}},
  };
  for (const auto& [sent, cookieLines] : table) {
    Text cookies = sent;
    HttpRequestOptions options;
    options.cookies = &cookies;
    EXPECT_EQ(HttpRequest(server.Url("/login"), options), "checked");
    const RawRequest check = server.LastRequest();
    ASSERT_EQ(check.requestLine, "GET /check HTTP/1.1");
    Lines seen;
    for (const std::string& line : check.headerLines) {
      if (line.starts_with("Cookie:")) seen.push_back(line);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, cookieLines) << sent;
  }
}

// ------------------------------------------------------------ text of the body

TEST(HttpRequest, DeclaredCharacterSets) {
  const std::string chinese = "中文页面";  // UTF-8 source
  const std::string utf8Page =
      "<html><head><meta charset=\"utf-8\"></head><body>" + chinese + "</body></html>";
  struct Case {
    const char* name;
    std::string body;
    Text result;
  };
  // Only some declarations within the first 1024 bytes change the text. For both GBK spellings,
  // unknown names and late declarations, the expected text equals the bytes sent. In the
  // last-but-one row, 1100 spaces push the declaration past byte 1024, so the UTF-8 bytes come
  // back unchanged.
  const std::vector<Case> table = {
      {"Utf8", utf8Page, G(utf8Page)},
      {"Utf8InContentAttribute",
       "<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">" + chinese,
       G("<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">" + chinese)},
      // Declared GBK is not decoded: even UTF-8 bytes come back as they are.
      {"GbkNotDecoded", "<meta charset=gbk>" + chinese, "<meta charset=gbk>" + chinese},
      {"Gb2312NotDecoded", "<meta charset=gb2312>" + G(chinese),
       "<meta charset=gb2312>" + G(chinese)},
      {"GbkInCapitalsDecoded", "<meta charset=GBK>" + G(chinese),
       "<meta charset=GBK>" + G(chinese)},
      {"Big5", "<meta charset=big5>\xA4\xA4\xA4\xE5", "<meta charset=big5>" + G("中文")},
      {"UnknownNameLeavesText", "<meta charset=x-no-such-set>" + chinese,
       "<meta charset=x-no-such-set>" + chinese},
      {"OnlyTheFirst1024Bytes", std::string(1100, ' ') + "<meta charset=utf-8>" + chinese,
       std::string(1100, ' ') + "<meta charset=utf-8>" + chinese},
      {"NoDeclaration", G(chinese), G(chinese)},
  };
  for (const Case& c : table) {
    RawHttpServer server(Always(RawReply("HTTP/1.1 200 OK", {}, c.body)));
    EXPECT_EQ(HttpRequest(server.Url("/")), c.result) << c.name;
  }
}

// "before\0after" is 12 bytes; the result text stops at the NUL and gives "before", while
// bodyBytes holds all 12.
TEST(HttpRequest, TextEndsAtTheFirstNulWhileBodyBytesHoldAll) {
  const std::string body("before\0after", 12);
  RawHttpServer server(Always(RawReply("HTTP/1.1 200 OK", {}, body)));
  Bytes bodyBytes;
  HttpRequestOptions options;
  options.bodyBytes = &bodyBytes;
  EXPECT_EQ(HttpRequest(server.Url("/"), options), "before");
  EXPECT_EQ(AsString(bodyBytes), body);
}

// ------------------------------------------------------------ HTTPS, proxy

TEST(HttpRequest, HttpsWithASelfSignedCertificate) {
  // The self-signed loopback certificate is accepted with no option set; the call returns the body
  // and "200 OK".
  LoopbackHttpServer server(LoopbackHttpServer::Kind::Https);
  server.routes().Get("/count", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("4321", "text/plain");
  });
  server.Start();
  Text statusText;
  HttpRequestOptions options;
  options.statusText = &statusText;
  EXPECT_EQ(HttpRequest(server.Url("/count"), options), "4321");
  EXPECT_EQ(statusText, "200 OK");
}

// The target port is unused, so only a request that really went through the proxy can return "from
// the proxy". A plain-HTTP request through the proxy carries the full address in its request line
// and the proxy credentials in Proxy-Authorization, and gets no Proxy-Connection line.
TEST(HttpRequest, ThroughAProxy) {
  RawHttpServer proxy(Always(RawReply("HTTP/1.1 200 OK", {}, "from the proxy")));
  const std::string target = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort());
  HttpRequestOptions options;
  options.proxy = "127.0.0.1:" + std::to_string(proxy.port());
  options.proxyUserName = "pu";
  options.proxyPassword = "pp";
  EXPECT_EQ(HttpRequest(target + "/count?x=1", options), "from the proxy");
  const RawRequest sent = proxy.LastRequest();
  EXPECT_EQ(sent.requestLine, "GET " + target + "/count?x=1 HTTP/1.1");
  EXPECT_NE(std::find(sent.headerLines.begin(), sent.headerLines.end(),
                      "Proxy-Authorization: Basic cHU6cHA="),
            sent.headerLines.end());
  for (const std::string& line : sent.headerLines) {
    EXPECT_FALSE(line.starts_with("Proxy-Connection")) << line;
  }

  // An HTTPS address asks the proxy for a tunnel, with none of the block.
  RawHttpServer refusing(Always(RawReply("HTTP/1.1 403 Forbidden", {}, "")));
  // For https the proxy is sent only a CONNECT line naming host and port. The caller's cookie must
  // not appear in it, and the proxy's 403 refusal leaves an empty result.
  const std::string secureTarget = "127.0.0.1:" + std::to_string(UnusedLoopbackPort());
  options.proxy = "127.0.0.1:" + std::to_string(refusing.port());
  Text cookies = "secret=1";
  options.cookies = &cookies;
  EXPECT_EQ(HttpRequest("https://" + secureTarget + "/", options), "");
  const RawRequest connect = refusing.LastRequest();
  EXPECT_EQ(connect.requestLine, "CONNECT " + secureTarget + " HTTP/1.1");
  for (const std::string& line : connect.headerLines) {
    EXPECT_FALSE(line.starts_with("Cookie")) << line;
  }
}

// ------------------------------------------------------------ failures

TEST(HttpRequest, FailuresGiveTheEmptyTextAndANumberedMessage) {
  // Server kinds: one that reads but never answers, one that closes with no bytes, one that
  // answers in something other than HTTP, and two that redirect to an unreachable port or to an
  // ftp address.
  RawHttpServer silent([](const RawRequest&) { return std::nullopt; });
  RawHttpServer hangsUp(Always(""));
  RawHttpServer notHttp(Always("SSH-2.0-Server\r\n\r\n"));
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/";
  RawHttpServer redirectsAway(
      Always(RawReply("HTTP/1.1 302 Found", {"Location: " + unreachable}, "")));
  RawHttpServer redirectsToFtp(
      Always(RawReply("HTTP/1.1 302 Found", {"Location: ftp://127.0.0.1/file"}, "")));
  struct Case {
    std::string url;
    std::string message;  // UTF-8
  };
  // 701 for addresses rejected before any connection: empty, not a URL, a scheme other than http,
  // no host, or a port above 65535. 711 when a connection cannot be made, even after a redirect.
  // 712 when a connection gave no reply that could be parsed.
  const std::vector<Case> table = {
      {"", "701 解析URL地址失败!"},
      {"not an address", "701 解析URL地址失败!"},
      {"ftp://127.0.0.1/file", "701 解析URL地址失败!"},
      {"http://", "701 解析URL地址失败!"},
      {"http://127.0.0.1:99999/", "701 解析URL地址失败!"},
      {unreachable, "711 发送请求失败!"},
      {redirectsAway.Url("/"), "711 发送请求失败!"},
      {redirectsToFtp.Url("/"), "711 发送请求失败!"},
      {silent.Url("/"), "712 服务器未响应!"},
      {hangsUp.Url("/"), "712 服务器未响应!"},
      {notHttp.Url("/"), "712 服务器未响应!"},
  };
  for (const Case& c : table) {
    // Sentinels show that a failed call writes only statusText and leaves the other outputs as
    // they were.
    Text statusText, returnedHeaders = "untouched", returnedCookies = "untouched";
    Bytes bodyBytes = {'u'};
    HttpRequestOptions options;
    // A one-second time-out keeps the silent server's row short.
    options.timeoutSeconds = 1;
    options.statusText = &statusText;
    options.returnedHeaders = &returnedHeaders;
    options.returnedCookies = &returnedCookies;
    options.bodyBytes = &bodyBytes;
    EXPECT_EQ(HttpRequest(c.url, options), "") << c.url;
    EXPECT_EQ(statusText, G(c.message)) << c.url;
    EXPECT_EQ(returnedHeaders, "untouched") << c.url;
    EXPECT_EQ(returnedCookies, "untouched") << c.url;
    EXPECT_EQ(bodyBytes, Bytes{'u'}) << c.url;
  }
  // The silent server saw exactly one request, so a timed-out request is not sent again.
  EXPECT_EQ(silent.Requests().size(), 1u);
}

// Takes connections, as the system does for a listening socket into its
// backlog, and never reads a byte of them.
class NeverReads {
 public:
  // Binding port 0 lets the system choose a free port, which getsockname then reads back.
  // Connections queue in the backlog of 8 but are never accepted, so whatever a client writes
  // waits in kernel buffers until they fill.
  NeverReads() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(fd_, 8) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      ADD_FAILURE() << "no listening socket";
    port_ = ntohs(address.sin_port);
  }
  // Closing the listening socket ends every connection still queued on it.
  ~NeverReads() { close(fd_); }
  NeverReads(const NeverReads&) = delete;
  NeverReads& operator=(const NeverReads&) = delete;
  std::string Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A request whose body never went out whole is a send that failed (711), as
// WinHttpSendRequest reports it; only a request that went out whole and got
// no reply is a server that did not answer (712). The table sets the message
// WinHttp gives beside the one this routine gave before.
TEST(HttpRequest, ASendThatNeverFinishesFailedToSend) {
  NeverReads neverReads;
  // Reads each request whole, then answers nothing (a POST to /moved is sent
  // on as a GET, which gets no answer either).
  RawHttpServer readsAndIsSilent([](const RawRequest& request) -> std::optional<std::string> {
    if (request.requestLine.starts_with("POST /moved"))
      return RawReply("HTTP/1.1 302 Found", {"Location: /next"}, "");
    return std::nullopt;
  });
  // Far more than the sockets buffer, so most of it never leaves; and a body
  // a server reads whole well within its time-out, however busy the machine.
  const std::size_t huge = std::size_t{48} << 20;
  // 4 << 20 is 4194304 bytes; 48 << 20 is twelve times that.
  const std::size_t large = std::size_t{4} << 20;
  struct Case {
    const char* what;
    std::string url;
    std::size_t bodySize;
    int timeoutSeconds;
    const char* before;   // UTF-8: what this routine said before
    const char* winHttp;  // UTF-8: what WinHttp says, and so this routine now
  };
  // The read-and-silent rows get 3 seconds, enough for the server to read 4 MiB whole, so their
  // missing reply is a 712. The 1000-byte row also ends with 712 because its body fits in the
  // buffers.
  const Case table[] = {
      {"huge POST, never read", neverReads.Url("/"), huge, 1, "712 服务器未响应!",
       "711 发送请求失败!"},
      {"small POST, never read (it fits in the buffers: sent)", neverReads.Url("/"), 1000, 1,
       "712 服务器未响应!", "712 服务器未响应!"},
      {"large POST, read, no reply", readsAndIsSilent.Url("/"), large, 3, "712 服务器未响应!",
       "712 服务器未响应!"},
      {"large POST, read, redirected to a GET with no reply", readsAndIsSilent.Url("/moved"),
       large, 3, "712 服务器未响应!", "712 服务器未响应!"},
  };
  for (const Case& c : table) {
    HttpRequestOptions options;
    Text statusText;
    options.method = 1;
    options.binaryBody.assign(c.bodySize, 'x');
    options.timeoutSeconds = c.timeoutSeconds;
    options.statusText = &statusText;
    EXPECT_EQ(HttpRequest(c.url, options), "") << c.what;
    // Only the winHttp column is compared; the other is printed alongside on failure.
    EXPECT_EQ(statusText, G(c.winHttp)) << c.what << " (before: " << c.before << ")";
  }
}

// HEAD never carries a body: the transport cannot send one with it (see
// HttpRequest.h). Kept as it is; the other verbs carry theirs.
TEST(HttpRequest, HeadCarriesNoBody) {
  RawHttpServer server(Always(RawReply("HTTP/1.1 200 OK", {}, "")));
  struct Case {
    int method;
    std::string requestLine;
    std::string body;
  };
  const Case table[] = {
      {2, "HEAD / HTTP/1.1", ""},
      {1, "POST / HTTP/1.1", "abc"},
      {3, "PUT / HTTP/1.1", "abc"},
  };
  for (const Case& c : table) {
    HttpRequestOptions options;
    Text statusText;
    options.method = c.method;
    options.bodyText = "abc";
    options.statusText = &statusText;
    HttpRequest(server.Url("/"), options);
    const RawRequest sent = server.LastRequest();
    EXPECT_EQ(sent.requestLine, c.requestLine);
    EXPECT_EQ(sent.body, c.body) << c.method;
    // Content-Length appears exactly when a body went out, so HEAD states no length even though
    // bodyText was set.
    bool statesLength = false;
    for (const std::string& line : sent.headerLines) statesLength |= line.starts_with("Content-Length");
    EXPECT_EQ(statesLength, !c.body.empty()) << c.method;
    EXPECT_EQ(statusText, "200 OK") << c.method;
  }
}

// A reply cut off after its header hands back what came, and says it broke.
TEST(HttpRequest, BrokenReadKeepsWhatCame) {
  // The header promises 100 bytes, but only 10 arrive before the server closes.
  RawHttpServer server(Always("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst part"));
  Text statusText, returnedHeaders;
  Bytes bodyBytes;
  HttpRequestOptions options;
  options.statusText = &statusText;
  options.returnedHeaders = &returnedHeaders;
  options.bodyBytes = &bodyBytes;
  EXPECT_EQ(HttpRequest(server.Url("/"), options), "first part");
  EXPECT_EQ(statusText, G("713 读取数据失败!"));
  EXPECT_EQ(returnedHeaders, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
  EXPECT_EQ(AsString(bodyBytes), "first part");
}

// A server that trickles never quite stalls: a byte a second may still pass
// for a stall, five a second do not, and only the time-out of the whole call
// ends them. A reply whose header trickles is no reply, one whose body
// trickles hands back what came, as a broken read.
TEST(HttpRequest, ATrickleEndsAtTheTimeOut) {
  // At one byte per 200 ms, 10000 bytes would take 2000 s, about 33 minutes, so only the 2-second
  // time-out can end the call.
  const std::string body(10000, 'x');  // hours at that pace
  const std::string reply = RawReply("HTTP/1.1 200 OK", {}, body);
  for (const auto pause : {std::chrono::milliseconds(1000), std::chrono::milliseconds(200)}) {
    RawHttpServer headerTrickles(Always(reply), RawHttpServer::Trickle{0, pause});
    // Trickle's first field is where slow sending begins: 0 slows the whole reply, header
    // included, while reply.size() - body.size() starts right at the body.
    RawHttpServer bodyTrickles(Always(reply),
                               RawHttpServer::Trickle{reply.size() - body.size(), pause});
    HttpRequestOptions options;
    Text statusText;
    options.statusText = &statusText;
    options.timeoutSeconds = 2;

    EXPECT_EQ(HttpRequest(headerTrickles.Url("/"), options), "") << pause.count();
    EXPECT_EQ(statusText, G("712 服务器未响应!")) << pause.count();

    const Text partial = HttpRequest(bodyTrickles.Url("/"), options);
    // The partial result must be a strict prefix of the body: shorter than it, and equal to its
    // start.
    EXPECT_LT(partial.size(), body.size()) << pause.count();
    EXPECT_EQ(partial, body.substr(0, partial.size())) << pause.count();
    EXPECT_EQ(statusText, G("713 读取数据失败!")) << pause.count();
  }
}

// A body of exactly 64 MiB comes back whole. One byte more fails with 713, an empty result and
// empty bodyBytes, so nothing partial is kept past the limit.
TEST(HttpRequest, BodyOverTheLimitFails) {
  constexpr std::size_t kLimit = std::size_t{64} << 20;
  LoopbackHttpServer server;
  // One route per size, named by its byte count: /67108864 and /67108865.
  for (const std::size_t size : {kLimit, kLimit + 1}) {
    server.routes().Get(
        "/" + std::to_string(size), [size](const httplib::Request&, httplib::Response& res) {
          // The provider writes at most 64 KiB per chunk, so the server never builds the whole
          // body in one string.
          res.set_content_provider(
              size, "text/plain", [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                const std::string chunk(std::min<std::size_t>(length, 1 << 16), 'a');
                return sink.write(chunk.data(), chunk.size());
              });
        });
  }
  server.Start();
  for (const std::size_t size : {kLimit, kLimit + 1}) {
    Text statusText;
    Bytes bodyBytes;
    HttpRequestOptions options;
    options.statusText = &statusText;
    options.bodyBytes = &bodyBytes;
    const Text result = HttpRequest(server.Url("/" + std::to_string(size)), options);
    if (size == kLimit) {
      EXPECT_EQ(result.size(), kLimit);
      EXPECT_EQ(statusText, "200 OK");
    } else {
      EXPECT_EQ(result, "");
      EXPECT_EQ(statusText, G("713 读取数据失败!"));
      EXPECT_TRUE(bodyBytes.empty());
    }
  }
}

// ------------------------------------------------------------ window events

// A call only waits: events pending on the application's thread stay pending
// until that thread's own loop takes them, on success and on failure alike.
// (The window's waits run on workers; nothing handles window events from
// inside a routine.)
TEST(HttpRequest, LeavesTheApplicationThreadsEventsAlone) {
  // A call queued on the application object must still be pending when HttpRequest returns, both
  // for a reply and for an unreachable address. It runs only at processEvents.
  RawHttpServer server(Always(RawReply("HTTP/1.1 200 OK", {"X-A: 1"}, "ok")));
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/";
  for (const std::string& url : {server.Url("/"), unreachable}) {
    bool ran = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
    HttpRequest(url);
    EXPECT_FALSE(ran) << url;
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran) << url;
  }
}

TEST(HttpRequest, LeavesAWorkerThreadsEventsAlone) {
  RawHttpServer server(Always(RawReply("HTTP/1.1 200 OK", {"X-A: 1"}, "ok")));
  const std::string url = server.Url("/");
  // Starts true, so the check fails if the worker never gets past HttpRequest to record its
  // result.
  bool ranDuringCall = true;
  Text result;
  // The worker runs no event loop. A call queued to an object living on it can only run if
  // HttpRequest itself handles events, and it must not.
  std::unique_ptr<QThread> worker(QThread::create([&] {
    QObject local;
    bool ran = false;
    QMetaObject::invokeMethod(
        &local, [&ran] { ran = true; }, Qt::QueuedConnection);
    result = HttpRequest(url);
    ranDuringCall = ran;
  }));
  worker->start();
  // A 30-second bound, so a hung call fails the test rather than blocking the whole run.
  ASSERT_TRUE(worker->wait(30000));
  EXPECT_EQ(result, "ok");
  EXPECT_FALSE(ranDuringCall);
}

}  // namespace
