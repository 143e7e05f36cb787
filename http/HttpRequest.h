#pragma once
// One HTTP or HTTPS request, synchronous, answered as GBK text: a reply that
// declares another character set in a meta element is decoded from it first.
// A failure before the reply was read gives the empty text and a numbered
// message in `statusText`. The call only waits: it handles no window events
// meanwhile, so it belongs on a worker thread wherever a window must stay alive.
//
// HEAD (method 2) never carries a body: the transport (libcurl) cannot send
// one with it, since it then waits for a reply body that a HEAD reply never
// has. A `bodyText` or `binaryBody` given with method 2 is left out, with no
// Content-Length line, where WinHttp would send it; the request is otherwise
// the same. This difference is kept on purpose: no caller sends HEAD, and a
// server that reads a body from a HEAD request is rare.
#include "text/Text.h"

struct HttpRequestOptions {
  int method = 0;  // 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT, other GET
  Text bodyText;
  Text* cookies = nullptr;          // in/out: sent; receives the merged cookies
  Text* returnedCookies = nullptr;  // in/out: the reply's cookies are appended
  Text extraHeaders;                // lines joined by CR LF, no final line break
  Text* returnedHeaders = nullptr;  // out: the reply's raw header block
  bool disableRedirects = false;
  Text userName;
  Text password;
  Text proxy;  // host:port; empty for none
  Text proxyUserName;
  Text proxyPassword;
  int timeoutSeconds = 0;       // of each phase and of the whole call; below 1 means 30
  Text* location = nullptr;     // out
  Text* statusText = nullptr;   // out: "200 OK", or the failure's message
  Bytes* bodyBytes = nullptr;   // out: the body exactly as received
  bool mergeCookies = true;
  bool addDefaultHeaders = true;
  Bytes binaryBody;  // sent instead of bodyText when not empty
  bool normalizeNames = true;
};

Text HttpRequest(const Text& url, const HttpRequestOptions& options = {});
