#pragma once
// The libcurl plumbing the two request routines share: handles owned by RAII,
// the one-time global set-up, the address encoding, the options both set the
// same way and the callbacks that gather a reply.
// Internal to http/: the public headers keep curl.h out.
#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "text/Text.h"

namespace curl_easy {

// A reply body beyond this is cut off and the request counts as failed, so a
// runaway or hostile server cannot take all the memory.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 20;
// Redirects followed at most, so a loop ends.
inline constexpr long kMaxRedirects = 10;

// curl_global_init, once per process and safe from any thread; false when
// libcurl could not start.
bool GlobalInit();

struct EasyDeleter {
  void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
// Null when libcurl cannot start or gives no handle.
Easy NewEasy();

// The request's header lines, owned for the length of the transfer. What goes
// out is the block, plus Host, Content-Length and an agent the routine sets
// itself: libcurl adds no lines of its own (no Accept, Content-Type, Expect:
// 100-continue or Proxy-Connection). A tunnelling proxy sees none of the block.
class RequestHeaders {
 public:
  RequestHeaders() = default;
  ~RequestHeaders();
  RequestHeaders(const RequestHeaders&) = delete;
  RequestHeaders& operator=(const RequestHeaders&) = delete;

  // The lines of a CR LF block, in order; empty lines are skipped. False when
  // the list cannot be built or set.
  bool Set(CURL* easy, std::string_view block);

 private:
  curl_slist* server_ = nullptr;
  curl_slist* proxy_ = nullptr;
};

// The address as libcurl is to get it: bytes beyond ASCII (GBK) become
// percent-encoded UTF-8, as a browser sends them, and spaces become %20.
std::string EncodeAddress(std::string_view gbk);

// The verbs of the method numbers 0 to 7; any other number is GET.
const char* VerbOf(int method);

// What the callbacks gather during one call. Only the last request of a
// redirect chain counts: each request that goes out starts the record afresh.
struct Reply {
  Bytes body;
  // Status line first, CR LF after every line, the empty line last.
  Text headerBlock;
  bool requestSent = false;      // connected, and a request went out
  bool headersComplete = false;  // the block has reached its empty line
  bool redirectPending = false;  // a redirect is being followed, the next request not yet sent
  bool bodyTooLarge = false;
  // The body may take this many bytes: kMaxBodyBytes, or a caller's lower
  // limit; never more.
  std::size_t maxBody = kMaxBodyBytes;
  bool followRedirects = true;
  bool inBlock = false;
};

// The options both routines set alike: the callbacks into `reply`, HTTP/1.1
// only, http and https only (redirects too), no signals, the body left as it
// came (no content decoding), no proxy or no-proxy list from the environment.
bool SetCommonOptions(CURL* easy, Reply& reply);
// Gives up when a connection is not made within `stallSeconds`, when not one
// byte moves for `stallSeconds` while sending or waiting for and reading the
// reply, or when the whole exchange has taken `totalSeconds`: a server that
// trickles a byte now and then would otherwise hold the caller for ever.
bool SetTimeLimits(CURL* easy, long stallSeconds, long totalSeconds);
// An empty proxy means a direct connection.
bool SetProxy(CURL* easy, const Text& proxy);
bool IgnoreCertificateErrors(CURL* easy);
// libcurl's own cookie store, for the redirects within the one call.
bool SetCookieEngine(CURL* easy, bool on);
bool SetRedirects(CURL* easy, Reply& reply, bool follow);
// The verb, and the body when `body` is given. HEAD never carries a body.
bool SetMethod(CURL* easy, int method, const Bytes* body);

// How a transfer ended, as a user would read it.
enum class Outcome {
  Done,
  AddressRejected,  // libcurl cannot parse the address
  NotSent,          // no connection, or the request (its body included) could
                    // not be written whole
  NoReply,          // sent whole, but no complete reply header came back
  BrokenRead,       // the reply broke off after its header; what came is kept
  TooLarge,         // the body passed the reply's maxBody
};
Outcome Perform(CURL* easy, const Reply& reply);

// The name=value part of a reply header line that sets a cookie ("Set-Cookie"
// left of ": ", exact case), trimmed; nothing for any other line.
std::optional<Text> CookieOfLine(std::string_view line);

}  // namespace curl_easy
