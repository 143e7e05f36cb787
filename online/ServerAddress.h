#pragma once
#include "text/Text.h"

// The question-bank server's base address (scheme, host and port): the
// environment variable ZHILAN_SERVER when set, else the address the program
// was built with. Trailing slashes are dropped, so paths join with one.
Text ServerBaseAddress();
