#pragma once
// Whether the program is online: its question-bank server answers. The
// counts, the update and the banner need nothing else from the network.
#include <string_view>

#include "text/Text.h"

struct Online;

// True when a request to `baseAddress` is answered, with any status, within
// 3 seconds. For a server that is not on this machine a network interface
// other than loopback must be up as well; without one nothing is sent.
bool IsOnline(const Text& baseAddress);

// "localhost", 127.0.0.0/8 and ::1 (with or without brackets).
bool IsLoopbackHost(std::string_view host);

// Some interface other than loopback is up, running and has an address.
bool NonLoopbackInterfaceUp();

// Starts the online check on a thread of its own, so the window never waits
// for the network: it settles OnlineFlag (and makes `checked` ready) and,
// when the server answered, starts the banner's worker.
void StartOnlineCheck(Online& online);
