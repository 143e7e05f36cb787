/*
 * Decides whether the server is reachable and runs that decision off the window's thread. IsOnline
 * gets the host through libcurl's URL parser. It sends nothing for a remote host when no
 * non-loopback interface is up, and otherwise sends one HEAD request capped at 3 seconds.
 * StartOnlineCheck runs IsOnline on its own thread, sets OnlineFlag and starts the banner worker
 * while holding the service, and then makes the promise behind `checked` ready.
 */
#include "online/OnlineCheck.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "online/Banner.h"
#include "online/Online.h"

namespace {

// Caps both the whole transfer and the connect phase.
constexpr long kLimitMilliseconds = 3000;

std::string HostOf(const Text& address) {
  // An address libcurl cannot parse, or one without a host, gives an empty text, which IsOnline
  // takes as offline.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  char* host = nullptr;
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
    return {};
  std::string result = host;
  curl_free(host);
  return result;
}

// Reports every body byte as handled; returning less would make libcurl fail the transfer.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

bool IsLoopbackHost(std::string_view host) {
  // Brackets enclose an IPv6 address and nothing else.
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);
  std::string name(host);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  if (!bracketed && name == "localhost") return true;
  in_addr v4{};
  if (!bracketed && inet_pton(AF_INET, name.c_str(), &v4) == 1)
    return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, name.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool NonLoopbackInterfaceUp() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool up = false;
  // Stops at the first entry that qualifies; entries without an address are skipped.
  for (const ifaddrs* entry = list; entry && !up; entry = entry->ifa_next) {
    if (!entry->ifa_addr) continue;
    const int family = entry->ifa_addr->sa_family;
    const unsigned flags = entry->ifa_flags;
    up = (family == AF_INET || family == AF_INET6) && (flags & IFF_UP) && (flags & IFF_RUNNING) &&
         !(flags & IFF_LOOPBACK);
  }
  freeifaddrs(list);
  return up;
}

bool IsOnline(const Text& baseAddress) {
  const std::string host = HostOf(baseAddress);
  if (host.empty()) return false;
  // A loopback server needs no network, so only a remote one requires an interface to be up.
  if (!IsLoopbackHost(host) && !NonLoopbackInterfaceUp()) return false;

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return false;
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, baseAddress.c_str());
  // A HEAD request: any answer will do, and a large page must not eat the
  // time limit.
  curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, kLimitMilliseconds);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, kLimitMilliseconds);
  // Keeps libcurl from using signals for its timeouts, as needed when it runs on a worker thread.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // Redirects are not followed, so the first answer counts whatever its status.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // The server is asked directly, as the request routines ask it.
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  // Any HTTP status counts as answered; only transport errors and timeouts give false.
  return curl_easy_perform(handle) == CURLE_OK;
}

void StartOnlineCheck(Online& online) {
  // A joinable handle cannot be overwritten, so an earlier check is waited for first.
  if (online.CheckThreadHandle.joinable()) online.CheckThreadHandle.join();
  std::promise<void> settled;
  // `checked` is replaced before the thread starts, so a count started afterwards waits on this
  // check.
  online.checked = settled.get_future().share();
  online.CheckThreadHandle = std::thread(
      [access = online.access, base = online.ServerBase, settled = std::move(settled)]() mutable {
        const bool answered = IsOnline(base);
        if (answered) {
          // An ended service gives an empty hold: the flag stays 0 and no banner starts.
          if (const auto held = access->Hold()) {
            held->OnlineFlag = 1;
            StartBannerWorker(*held);
          }
        }
        // Ready on every path, also for a service that has ended: a count
        // waiting for it then finds nothing to hold and returns.
        settled.set_value();
      });
}
