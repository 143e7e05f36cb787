#include "http/HttpRequest.h"

#include <QByteArrayView>
#include <QStringDecoder>

#include "http/CurlEasy.h"
#include "http/HeaderText.h"
#include "script/RegexObject.h"
#include "text/GbkCodec.h"
#include "text/TextRules.h"

// Failure messages, written into statusText, and what makes each one here:
//
//   message                        | failure of libcurl
//   -------------------------------+-------------------------------------------
//   700 当前系统不支持WinHttp服务! | curl_global_init fails: libcurl cannot start
//   701 解析URL地址失败!           | the address is empty, not http or https, or
//                                  | libcurl cannot parse it
//   702 创建WinHttp会话失败!       | curl_easy_init gives no handle, or the
//                                  | handle refuses the common options
//   705 设置超时时间失败!          | the time limits cannot be set
//   703 创建WinHttp连接失败!       | the address or the proxy cannot be set
//   704 创建WinHttp请求失败!       | the verb or the body cannot be set
//   706 设置服务器凭证失败!        | the server's user name or password cannot be set
//   707 设置代理凭证失败!          | the proxy's user name or password cannot be set
//   忽略错误/证书错误  失败！      | certificate checks cannot be switched off
//   708 禁止自动设置Cookies失败!   | libcurl's cookie store cannot be switched on
//   709 重定向设置失败!            | following redirects cannot be set
//   710 设置协议头失败!            | the header lines cannot be built or set
//   711 发送请求失败!              | no connection: the name does not resolve,
//                                  | the port refuses, connecting times out, the
//                                  | TLS handshake fails; the request cannot be
//                                  | written, or its body had not all gone out
//                                  | when the call gave up (a server that takes
//                                  | the connection and never reads); a redirect
//                                  | target cannot be reached, or more than 10
//                                  | redirects
//   712 服务器未响应!              | the request went out whole but no complete
//                                  | reply header came back in time, or the
//                                  | server closed or answered with something
//                                  | not HTTP
//   713 读取数据失败!              | the reply broke off after its header (time
//                                  | limit, the whole exchange outlasting the
//                                  | time-out, reset, shorter than announced): what
//                                  | came is handed back; or the body passed
//                                  | 64 MiB: nothing is handed back

namespace {

using curl_easy::Outcome;

constexpr const char* kNoTransport = "700 当前系统不支持WinHttp服务!";
constexpr const char* kBadAddress = "701 解析URL地址失败!";
constexpr const char* kNoSession = "702 创建WinHttp会话失败!";
constexpr const char* kNoConnection = "703 创建WinHttp连接失败!";
constexpr const char* kNoRequest = "704 创建WinHttp请求失败!";
constexpr const char* kNoTimeouts = "705 设置超时时间失败!";
constexpr const char* kNoCredentials = "706 设置服务器凭证失败!";
constexpr const char* kNoProxyCredentials = "707 设置代理凭证失败!";
constexpr const char* kNoCertificateOption = "忽略错误/证书错误  失败！";
constexpr const char* kNoCookieOption = "708 禁止自动设置Cookies失败!";
constexpr const char* kNoRedirectOption = "709 重定向设置失败!";
constexpr const char* kNoHeaders = "710 设置协议头失败!";
constexpr const char* kNotSent = "711 发送请求失败!";
constexpr const char* kNoReply = "712 服务器未响应!";
constexpr const char* kBrokenRead = "713 读取数据失败!";

constexpr long kDefaultTimeoutSeconds = 30;

struct DefaultLine {
  std::string_view searchKey;
  std::string_view line;
  bool postOnly;
};

constexpr DefaultLine kDefaultLines[] = {
    {"User-Agent: ",
     "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n",
     false},
    {"Accept: ", "Accept: text/html, application/xhtml+xml, */*\r\n", false},
    {"Accept-Encoding: ", "Accept-Encoding: gbk, GB2312\r\n", false},
    {"Accept-Language: ", "Accept-Language: zh-cn\r\n", false},
    {"Content-Type:", "Content-Type: application/x-www-form-urlencoded\r\n", true},
    {"Cache-Control: ", "Cache-Control: no-cache\r\n", false},
};

constexpr const char* kCharsetPattern = R"(<meta.+?charset=[^\w]?([-\w]+))";

bool Contains(std::string_view s, std::string_view sub, bool ignoreCase) {
  return text::Find(s, sub, 1, ignoreCase) > 0;
}

// The address libcurl gets: parsed by libcurl itself, http or https only. An
// address without a path asks for "/" alone, dropping any query with it.
bool PrepareAddress(const Text& url, std::string& address) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parts(curl_url(), curl_url_cleanup);
  if (!parts) return false;
  const std::string encoded = curl_easy::EncodeAddress(url);
  if (curl_url_set(parts.get(), CURLUPART_URL, encoded.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  if (curl_url_get(parts.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
  const std::string_view name(scheme);
  const bool web = name == "http" || name == "https";
  curl_free(scheme);
  if (!web) return false;
  const auto authority = encoded.find("://");
  const auto pathStart =
      authority == std::string::npos ? authority : encoded.find_first_of("/?#", authority + 3);
  if (pathStart == std::string::npos || encoded[pathStart] != '/') {
    curl_url_set(parts.get(), CURLUPART_QUERY, nullptr, 0);
  }
  char* full = nullptr;
  if (curl_url_get(parts.get(), CURLUPART_URL, &full, 0) != CURLUE_OK) return false;
  address = full;
  curl_free(full);
  return true;
}

Text BuildHeaderBlock(const HttpRequestOptions& options) {
  Text block = options.extraHeaders.empty() ? Text() : options.extraHeaders + "\r\n";
  if (options.addDefaultHeaders) {
    for (const DefaultLine& line : kDefaultLines) {
      if (line.postOnly && options.method != 1) continue;
      if (!Contains(block, line.searchKey, true)) block += line.line;
    }
  }
  if (options.normalizeNames) block = NormalizeHeaderNames(block);
  if (Contains(block, "Connection", false) && GetHeaderValue(block, "Connection") == "keep-alive") {
    block = text::ReplaceAll(block, "Connection: keep-alive\r\n", "", false);
  }
  const Text cookies = options.cookies ? *options.cookies : Text();
  if (!Contains(block, "Cookie:", true) && !cookies.empty()) {
    block += Contains(cookies, "Cookie:", true) ? "\r\n" : "\r\nCookie: ";
    block += cookies;
    block += "\r\n";
  }
  return block;
}

// An HTML reply that declares a character set other than GBK in a meta
// element is decoded from it; a name the decoder does not know leaves the text.
Text DecodeDeclaredCharset(const Text& text, const Bytes& body) {
  RegexObject regex;
  if (!regex.Create(kCharsetPattern, text::Left(text, 1024))) return text;
  const Text name = regex.GetSubMatchText(1, 1);
  if (name.empty() || name == "gbk" || name == "gb2312") return text;
  QStringDecoder decoder(name.c_str());
  if (!decoder.isValid()) return text;
  const QString decoded = decoder.decode(QByteArrayView(reinterpret_cast<const char*>(body.data()),
                                                        static_cast<qsizetype>(body.size())));
  return QStringToGbk(decoded);
}

class Request {
 public:
  Request(const Text& url, const HttpRequestOptions& options) : url_(url), options_(options) {}

  Text Run() {
    if (!curl_easy::GlobalInit()) return Fail(kNoTransport);
    std::string address;
    if (!PrepareAddress(url_, address)) return Fail(kBadAddress);
    // Declared before the handle, which refers to them until it is gone.
    curl_easy::Reply reply;
    curl_easy::RequestHeaders headers;
    curl_easy::Easy handle = curl_easy::NewEasy();
    if (!handle) return Fail(kNoSession);
    CURL* easy = handle.get();
    if (!curl_easy::SetCommonOptions(easy, reply)) return Fail(kNoSession);

    const long seconds =
        options_.timeoutSeconds >= 1 ? options_.timeoutSeconds : kDefaultTimeoutSeconds;
    // The time-out also bounds the whole exchange, so a call (the update's,
    // whose report the user waits for) ends within it even when the server
    // trickles.
    if (!curl_easy::SetTimeLimits(easy, seconds, seconds)) return Fail(kNoTimeouts);
    if (curl_easy_setopt(easy, CURLOPT_URL, address.c_str()) != CURLE_OK ||
        !curl_easy::SetProxy(easy, options_.proxy)) {
      return Fail(kNoConnection);
    }
    Bytes body = options_.binaryBody;
    if (body.empty()) body.assign(options_.bodyText.begin(), options_.bodyText.end());
    // A POST always states its length, even when it is 0.
    const bool sendBody = !body.empty() || options_.method == 1;
    if (!curl_easy::SetMethod(easy, options_.method, sendBody ? &body : nullptr)) {
      return Fail(kNoRequest);
    }
    if (!SetCredentials(easy, CURLOPT_USERNAME, CURLOPT_PASSWORD, CURLOPT_HTTPAUTH,
                        options_.userName, options_.password)) {
      return Fail(kNoCredentials);
    }
    if (!SetCredentials(easy, CURLOPT_PROXYUSERNAME, CURLOPT_PROXYPASSWORD, CURLOPT_PROXYAUTH,
                        options_.proxyUserName, options_.proxyPassword)) {
      return Fail(kNoProxyCredentials);
    }
    if (!curl_easy::IgnoreCertificateErrors(easy)) return Fail(kNoCertificateOption);
    const bool haveCookies = options_.cookies && !options_.cookies->empty();
    if (!curl_easy::SetCookieEngine(easy, haveCookies)) return Fail(kNoCookieOption);
    if (!curl_easy::SetRedirects(easy, reply, !options_.disableRedirects)) {
      return Fail(kNoRedirectOption);
    }
    if (!headers.Set(easy, BuildHeaderBlock(options_))) {
      return Fail(kNoHeaders);
    }

    switch (curl_easy::Perform(easy, reply)) {
      case Outcome::Done: break;
      case Outcome::AddressRejected: return Fail(kBadAddress);
      case Outcome::NotSent: return Fail(kNotSent);
      case Outcome::NoReply: return Fail(kNoReply);
      case Outcome::TooLarge: return Fail(kBrokenRead);
      case Outcome::BrokenRead:
        // What came is still handed back, and the message stays: a cut-off
        // reply must not read as a good one.
        brokenRead_ = true;
        SetStatus(kBrokenRead);
        break;
    }
    return TakeReplyApart(reply);
  }

 private:
  Text Fail(const char* message) {
    SetStatus(message);
    return {};
  }

  void SetStatus(const char* message) {
    if (options_.statusText) *options_.statusText = Utf8ToGbk(message);
  }

  static bool SetCredentials(CURL* easy, CURLoption userOption, CURLoption passwordOption,
                             CURLoption schemeOption, const Text& user, const Text& password) {
    if (user.empty() || password.empty()) return true;
    return curl_easy_setopt(easy, userOption, user.c_str()) == CURLE_OK &&
           curl_easy_setopt(easy, passwordOption, password.c_str()) == CURLE_OK &&
           curl_easy_setopt(easy, schemeOption, static_cast<unsigned long>(CURLAUTH_BASIC)) ==
               CURLE_OK;
  }

  Text TakeReplyApart(const curl_easy::Reply& reply) {
    if (!reply.headersComplete) return {};
    const Text& block = reply.headerBlock;
    if (options_.returnedHeaders) *options_.returnedHeaders = block;
    if (!brokenRead_ && options_.statusText) {
      const int end = text::Find(block, "\r\n", 10);
      *options_.statusText = text::Mid(block, 10, end - 10);
    }

    Text returnedCookies = options_.returnedCookies ? *options_.returnedCookies : Text();
    for (const Text& line : text::Split(block, "\r\n")) {
      if (auto cookie = curl_easy::CookieOfLine(line)) {
        returnedCookies += *cookie;
        returnedCookies += "; ";
      }
      if (options_.location && line.size() >= 10 && text::MatchesAt(line, 0, "Location: ", true)) {
        *options_.location = text::Mid(line, 11, static_cast<int>(line.size()));
      }
    }
    if (returnedCookies.ends_with("; ")) returnedCookies.resize(returnedCookies.size() - 2);
    if (options_.mergeCookies && options_.cookies && !options_.cookies->empty()) {
      returnedCookies = MergeCookies(*options_.cookies, returnedCookies);
    }
    if (options_.returnedCookies) *options_.returnedCookies = returnedCookies;
    if (options_.bodyBytes) *options_.bodyBytes = reply.body;

    return DecodeDeclaredCharset(TextFromBytes(reply.body), reply.body);
  }

  const Text& url_;
  const HttpRequestOptions& options_;
  bool brokenRead_ = false;
};

}  // namespace

Text HttpRequest(const Text& url, const HttpRequestOptions& options) {
  return Request(url, options).Run();
}
