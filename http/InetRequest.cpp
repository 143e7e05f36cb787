#include "http/InetRequest.h"

#include <algorithm>
#include <atomic>

#include "http/CurlEasy.h"
#include "http/HeaderText.h"
#include "http/InetRequestLimits.h"
#include "text/TextCut.h"
#include "text/TextRules.h"

namespace {

constexpr std::string_view kAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
// The reply header block, terminating zero included, must fit in this many
// bytes; otherwise it reads as this many spaces.
constexpr std::size_t kHeaderRoom = 5000;

std::atomic<int> stallSeconds{kInetRequestDefaultStallSeconds};

bool Contains(std::string_view s, std::string_view sub, bool ignoreCase) {
  return text::Find(s, sub, 1, ignoreCase) > 0;
}

// ASCII letters lower-cased, character by character, so that the second byte
// of a GBK character is never touched.
Text Lower(std::string_view s) {
  Text out(s);
  for (std::size_t i = 0; i < out.size(); i += static_cast<std::size_t>(text::CharLength(out, i))) {
    if (text::CharLength(out, i) == 1) out[i] = text::FoldAscii(out[i]);
  }
  return out;
}

struct Address {
  bool secure = false;
  Text host;
  long port = 0;
  Text path;
};

Address ParseAddress(const Text& url) {
  Address address;
  Text lower = Lower(url);
  address.secure = text::Left(lower, 8) == "https://";
  if (!lower.ends_with("/")) lower += "/";
  Text hostWithPort;
  if (lower.starts_with("https://")) {
    hostWithPort = TextBetween(lower, "https://", "/");
  } else {
    if (!Contains(lower, "http://", false)) lower.insert(0, "http://");
    hostWithPort = TextBetween(lower, "http://", "/");
  }
  const int colon = text::Find(hostWithPort, ":");
  address.host = colon > 0 ? text::Left(hostWithPort, colon - 1) : hostWithPort;
  if (colon > 0) {
    const int last = text::FindBack(hostWithPort, ":");
    address.port = static_cast<long>(
        text::ToInteger(text::Mid(hostWithPort, last + 1, static_cast<int>(hostWithPort.size()))));
  } else {
    address.port = lower.starts_with("https") ? 443 : 80;
  }
  const int slash = text::Find(url, "/", text::Find(url, address.host, 1, true), true);
  address.path = slash < 1 ? Text("/") : text::Mid(url, slash, static_cast<int>(url.size()));
  return address;
}

// The address libcurl gets, built from the parts rather than from `url`, so
// that the host asked for is the host named. Empty when libcurl refuses a part.
std::string AddressFor(const Address& address) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parts(curl_url(), curl_url_cleanup);
  if (!parts) return {};
  // Port 0 stands for the scheme's own port.
  const std::string port = std::to_string(address.port != 0 ? address.port
                                          : address.secure  ? 443
                                                            : 80);
  if (curl_url_set(parts.get(), CURLUPART_SCHEME, address.secure ? "https" : "http", 0) ||
      curl_url_set(parts.get(), CURLUPART_HOST, address.host.c_str(), 0) ||
      curl_url_set(parts.get(), CURLUPART_PORT, port.c_str(), 0)) {
    return {};
  }
  char* base = nullptr;
  if (curl_url_get(parts.get(), CURLUPART_URL, &base, 0) != CURLUE_OK) return {};
  std::string full(base);
  curl_free(base);
  if (full.ends_with("/")) full.pop_back();
  full += curl_easy::EncodeAddress(address.path);
  // Parsed once more so that a path libcurl would refuse fails here, unsent.
  if (curl_url_set(parts.get(), CURLUPART_URL, full.c_str(), 0) != CURLUE_OK) return {};
  return full;
}

Text AgentFor(const Text& block) {
  if (!Contains(block, "User-Agent:", true)) return Text(kAgent);
  Text agent = text::Trim(TextBetween(block + "\r\n", "User-Agent:", "\r\n"));
  if (agent.empty()) {
    const int colon = text::Find(block, ":");
    agent = text::Trim(text::Mid(block, colon + 1, static_cast<int>(block.size())));
  }
  // The agent is a line of its own, also to a tunnelling proxy: it must not
  // carry line breaks into further lines.
  return agent.substr(0, agent.find_first_of("\r\n"));
}

void AddDefaultLines(Text& block, const Text& url, int method) {
  if (block.empty()) block = "Accept: */*";
  if (!Contains(block, "Accept:", true)) block += "\r\nAccept: */*";
  if (!Contains(block, "Referer:", true)) block += "\r\nReferer: " + url;
  if (!Contains(block, "Accept-Language:", true)) block += "\r\nAccept-Language: zh-cn";
  if (method == 1 && !Contains(block, "Content-Type:", true)) {
    block += "\r\nContent-Type: application/x-www-form-urlencoded";
  }
}

}  // namespace

int InetRequestStallSeconds() { return stallSeconds.load(); }

void SetInetRequestStallSeconds(int seconds) {
  stallSeconds.store(seconds >= 1 ? seconds : kInetRequestDefaultStallSeconds);
}

Bytes InetRequest(const Text& url, const InetRequestOptions& options) {
  if (options.bodyTooLarge) *options.bodyTooLarge = false;
  Text block = options.extraHeaders ? *options.extraHeaders : Text();
  if (options.normalizeNames) {
    block = NormalizeHeaderNames(block);
    if (options.extraHeaders) *options.extraHeaders = block;
  }
  const int method = options.method >= 0 && options.method <= 7 ? options.method : 0;
  const Address address = ParseAddress(url);
  const Text agent = AgentFor(block);

  // Declared before the handle, which refers to them until it is gone.
  curl_easy::Reply reply;
  reply.maxBody = std::min(options.maxBodyBytes, curl_easy::kMaxBodyBytes);
  curl_easy::RequestHeaders headers;
  curl_easy::Easy handle = curl_easy::NewEasy();
  if (!handle) return {};
  CURL* easy = handle.get();
  // A transfer that cannot even be set up is a request that cannot be opened.
  const bool cookiesSupplied = options.cookies != nullptr;
  const long seconds = InetRequestStallSeconds();
  if (!curl_easy::SetCommonOptions(easy, reply) ||
      !curl_easy::SetTimeLimits(easy, seconds, seconds * kInetRequestTotalStalls) ||
      !curl_easy::SetProxy(easy, options.proxy) ||
      curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str()) != CURLE_OK ||
      !curl_easy::IgnoreCertificateErrors(easy) ||
      !curl_easy::SetCookieEngine(easy, !cookiesSupplied) ||
      !curl_easy::SetRedirects(easy, reply, !options.disableRedirects)) {
    return {};
  }

  if (options.addDefaultHeaders) AddDefaultLines(block, url, method);
  if (cookiesSupplied && !options.cookies->empty()) {
    block += Contains(*options.cookies, "Cookie:", false) ? "\r\n" : "\r\nCookie: ";
    block += *options.cookies;
  }
  if (options.extraHeaders) *options.extraHeaders = block;

  Bytes body;
  if (method != 0) {
    if (options.binaryBody) body = *options.binaryBody;
    if (body.empty()) {
      body.assign(options.bodyText.begin(), options.bodyText.end());
      if (options.binaryBody) *options.binaryBody = body;
    }
  }

  // An address libcurl cannot take is a request that fails to go out: like a
  // failed send, it leaves the empty reply.
  curl_easy::Outcome outcome = curl_easy::Outcome::NotSent;
  const std::string target = AddressFor(address);
  if (!target.empty() && curl_easy_setopt(easy, CURLOPT_URL, target.c_str()) == CURLE_OK &&
      curl_easy::SetMethod(easy, method, method != 0 ? &body : nullptr) &&
      headers.Set(easy, block)) {
    outcome = curl_easy::Perform(easy, reply);
  }
  handle.reset();

  const bool replied =
      outcome == curl_easy::Outcome::Done || outcome == curl_easy::Outcome::BrokenRead;
  Text returnedHeaders(kHeaderRoom, ' ');
  if (replied && reply.headersComplete && reply.headerBlock.size() + 1 <= kHeaderRoom) {
    returnedHeaders = reply.headerBlock;
  }

  Text returnedCookies;
  for (const Text& line : text::Split(returnedHeaders, "\r\n")) {
    if (auto cookie = curl_easy::CookieOfLine(line)) {
      returnedCookies += *cookie;
      returnedCookies += "; ";
    }
  }
  returnedCookies.resize(returnedCookies.size() >= 2 ? returnedCookies.size() - 2 : 0);
  if (options.mergeCookies && cookiesSupplied) {
    returnedCookies = MergeCookies(*options.cookies, returnedCookies);
  }
  if (options.returnedHeaders) *options.returnedHeaders = returnedHeaders;
  if (options.returnedCookies) *options.returnedCookies = returnedCookies;
  if (options.bodyTooLarge) *options.bodyTooLarge = outcome == curl_easy::Outcome::TooLarge;

  // A body cut off at the size limit is no body; a read that broke off keeps
  // what came.
  return replied ? reply.body : Bytes();
}
