#pragma once
// The numeric address and port of either end of a connected socket, as the
// request log shows them ("127.0.0.1", "::1"); empty when there is none.
#include <string>

void SocketAddress(int sock, bool peer, std::string& ip, int& port);
