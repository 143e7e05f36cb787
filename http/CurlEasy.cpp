#include "http/CurlEasy.h"

#include <mutex>

#include "http/HeaderText.h"
#include "text/GbkCodec.h"
#include "text/TextCut.h"
#include "text/TextRules.h"

namespace curl_easy {

namespace {

constexpr std::string_view kLineBreak = "\r\n";

template <typename Value>
bool SetOption(CURL* easy, CURLoption option, Value value) {
  return curl_easy_setopt(easy, option, value) == CURLE_OK;
}

bool Append(curl_slist*& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list, line.c_str());
  if (!grown) return false;
  list = grown;
  return true;
}

Text WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // A text holds no NUL; a line that carries one ends there.
  if (auto nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
  return Text(line);
}

bool IsRedirect(std::string_view block) {
  const long long code = text::ToInteger(text::Mid(block, 10, 3));
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Each header line of each response. A status line starts a new block, so
// interim replies (100 Continue), a proxy's answer to CONNECT and the replies
// that were redirected from are all replaced by the final one; lines after the
// block's empty line (chunked trailers) are left out.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& reply = *static_cast<Reply*>(user);
  const std::size_t length = size * count;
  const Text line = WithoutLineEnd(std::string_view(data, length));
  if (line.starts_with("HTTP/")) {
    reply.headerBlock.clear();
    reply.headersComplete = false;
    reply.inBlock = true;
  }
  if (!reply.inBlock) return length;
  reply.headerBlock += line;
  reply.headerBlock += kLineBreak;
  if (line.empty()) {
    reply.inBlock = false;
    reply.headersComplete = true;
    // libcurl follows a 3xx with a location by itself; until the next request
    // has gone out, a failure belongs to that request, not to this reply.
    reply.redirectPending = reply.followRedirects && IsRedirect(reply.headerBlock) &&
                            text::Find(reply.headerBlock, "\r\nLocation:", 1, true) > 0;
  }
  return length;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& reply = *static_cast<Reply*>(user);
  const std::size_t length = size * count;
  if (length > reply.maxBody - reply.body.size()) {
    reply.bodyTooLarge = true;
    return 0;  // anything but `length` stops the transfer
  }
  reply.body.insert(reply.body.end(), data, data + length);
  return length;
}

// Called when a connection stands and a request is about to go out on it.
int OnRequest(void* user, char*, char*, int, int) {
  auto& reply = *static_cast<Reply*>(user);
  reply.body.clear();
  reply.headerBlock.clear();
  reply.requestSent = true;
  reply.headersComplete = false;
  reply.redirectPending = false;
  reply.inBlock = false;
  return CURL_PREREQFUNC_OK;
}

bool IsConnectionFailure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SEND_ERROR:
    case CURLE_TOO_MANY_REDIRECTS: return true;
    default: return false;
  }
}

}  // namespace

bool GlobalInit() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] { started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return started;
}

Easy NewEasy() {
  if (!GlobalInit()) return nullptr;
  return Easy(curl_easy_init());
}

RequestHeaders::~RequestHeaders() {
  curl_slist_free_all(server_);
  curl_slist_free_all(proxy_);
}

bool RequestHeaders::Set(CURL* easy, std::string_view block) {
  for (const Text& line : text::Split(block, kLineBreak)) {
    if (line.empty()) continue;
    const auto colon = line.find(':');
    // libcurl reads "Name:" with nothing after it as "send no such line";
    // "Name;" is its way of sending the line with an empty value.
    if (colon != Text::npos && line.find_first_not_of(" \t", colon + 1) == Text::npos) {
      if (!Append(server_, line.substr(0, colon) + ";")) return false;
    } else if (!Append(server_, line)) {
      return false;
    }
  }
  // These send nothing; a line of the block with the same name wins over them.
  for (const char* line : {"Accept:", "Content-Type:", "Expect:", "Proxy-Connection:"}) {
    if (!Append(server_, line) || !Append(proxy_, line)) return false;
  }
  return SetOption(easy, CURLOPT_HTTPHEADER, server_) &&
         SetOption(easy, CURLOPT_PROXYHEADER, proxy_);
}

std::string EncodeAddress(std::string_view gbk) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string utf8 = GbkToUtf8(gbk);
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || byte == ' ') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

const char* VerbOf(int method) {
  static constexpr const char* kVerbs[] = {"GET",     "POST",   "HEAD",  "PUT",
                                           "OPTIONS", "DELETE", "TRACE", "CONNECT"};
  return method >= 0 && method <= 7 ? kVerbs[method] : "GET";
}

bool SetCommonOptions(CURL* easy, Reply& reply) {
  return SetOption(easy, CURLOPT_NOSIGNAL, 1L) &&
         SetOption(easy, CURLOPT_HEADERFUNCTION, OnHeader) &&
         SetOption(easy, CURLOPT_HEADERDATA, &reply) &&
         SetOption(easy, CURLOPT_WRITEFUNCTION, OnBody) &&
         SetOption(easy, CURLOPT_WRITEDATA, &reply) &&
         SetOption(easy, CURLOPT_PREREQFUNCTION, OnRequest) &&
         SetOption(easy, CURLOPT_PREREQDATA, &reply) &&
         SetOption(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) &&
         SetOption(easy, CURLOPT_PROTOCOLS_STR, "http,https") &&
         SetOption(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") &&
         SetOption(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L) && SetOption(easy, CURLOPT_NOPROXY, "");
}

bool SetTimeLimits(CURL* easy, long stallSeconds, long totalSeconds) {
  return SetOption(easy, CURLOPT_CONNECTTIMEOUT, stallSeconds) &&
         SetOption(easy, CURLOPT_LOW_SPEED_LIMIT, 1L) &&
         SetOption(easy, CURLOPT_LOW_SPEED_TIME, stallSeconds) &&
         SetOption(easy, CURLOPT_TIMEOUT, totalSeconds);
}

bool SetProxy(CURL* easy, const Text& proxy) {
  // Set even when empty, so that no proxy variable of the environment applies.
  return SetOption(easy, CURLOPT_PROXY, proxy.c_str());
}

bool IgnoreCertificateErrors(CURL* easy) {
  return SetOption(easy, CURLOPT_SSL_VERIFYPEER, 0L) &&
         SetOption(easy, CURLOPT_SSL_VERIFYHOST, 0L) &&
         SetOption(easy, CURLOPT_PROXY_SSL_VERIFYPEER, 0L) &&
         SetOption(easy, CURLOPT_PROXY_SSL_VERIFYHOST, 0L);
}

bool SetCookieEngine(CURL* easy, bool on) {
  // An empty file name starts the store without reading any file.
  return !on || SetOption(easy, CURLOPT_COOKIEFILE, "");
}

bool SetRedirects(CURL* easy, Reply& reply, bool follow) {
  reply.followRedirects = follow;
  return SetOption(easy, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L) &&
         SetOption(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
}

bool SetMethod(CURL* easy, int method, const Bytes* body) {
  const std::string_view verb = VerbOf(method);
  if (verb == "HEAD") return SetOption(easy, CURLOPT_NOBODY, 1L);
  if (!body) {
    if (verb == "GET") return SetOption(easy, CURLOPT_HTTPGET, 1L);
    return SetOption(easy, CURLOPT_CUSTOMREQUEST, verb.data());
  }
  // libcurl's POST machinery carries a body for any verb; a verb other than
  // POST rides on top of it, so a redirected POST still turns into a GET.
  static const char kNothing[] = "";
  const char* data = body->empty() ? kNothing : reinterpret_cast<const char*>(body->data());
  return SetOption(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size())) &&
         SetOption(easy, CURLOPT_COPYPOSTFIELDS, data) &&
         (verb == "POST" || SetOption(easy, CURLOPT_CUSTOMREQUEST, verb.data()));
}

Outcome Perform(CURL* easy, const Reply& reply) {
  const CURLcode code = curl_easy_perform(easy);
  if (code == CURLE_OK) return Outcome::Done;
  if (reply.bodyTooLarge) return Outcome::TooLarge;
  if (!reply.requestSent && (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL)) {
    return Outcome::AddressRejected;
  }
  if (!reply.requestSent || reply.redirectPending || IsConnectionFailure(code)) {
    return Outcome::NotSent;
  }
  if (reply.headersComplete) return Outcome::BrokenRead;
  // No reply came. When the request's body had not all gone out by then, the
  // request was never sent whole: the send failed (a server that takes the
  // connection but never reads), it is not the server that did not answer.
  curl_off_t bodySize = -1, sent = 0;
  if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &bodySize) == CURLE_OK &&
      curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &sent) == CURLE_OK && bodySize > 0 &&
      sent < bodySize) {
    return Outcome::NotSent;
  }
  return Outcome::NoReply;
}

std::optional<Text> CookieOfLine(std::string_view line) {
  if (TextLeftOf(line, ": ") != "Set-Cookie") return std::nullopt;
  const Text piece = text::Find(line, ";") > 0 ? TextBetween(line, "Set-Cookie:", ";")
                                               : text::ReplaceAll(line, "Set-Cookie:", "", true);
  return text::Trim(piece);
}

}  // namespace curl_easy
