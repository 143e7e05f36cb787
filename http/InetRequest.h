#pragma once
// One HTTP or HTTPS request, synchronous, answered as the raw body bytes (the
// picture downloads). A request that cannot be made gives empty bytes.
#include <cstddef>
#include <limits>

#include "text/Text.h"

struct InetRequestOptions {
  int method = 0;  // 0 to 7 as for HttpRequest; anything else is GET
  Text bodyText;
  // in/out. Supplied (even empty) switches the transport's own cookie store
  // off and lets the merge run, which writes the merged cookies back here.
  Text* cookies = nullptr;
  Text* returnedCookies = nullptr;  // out
  Text* extraHeaders = nullptr;     // in/out: receives the block as sent
  Text* returnedHeaders = nullptr;  // out: the raw block, or 5000 spaces
  bool disableRedirects = false;
  Bytes* binaryBody = nullptr;  // in/out: filled from bodyText when a body is sent
  Text proxy;
  bool mergeCookies = true;
  bool addDefaultHeaders = true;
  bool normalizeNames = true;
  // A body longer than this, or than the 64 MiB every request is held to,
  // is dropped as the request fails: the call gives empty bytes. A caller
  // that keeps several downloads lowers it to what it still has room for.
  std::size_t maxBodyBytes = std::numeric_limits<std::size_t>::max();
  bool* bodyTooLarge = nullptr;  // out: whether the body was dropped for its size
};

Bytes InetRequest(const Text& url, const InetRequestOptions& options = {});
