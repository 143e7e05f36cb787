#include "online/ServerAddress.h"

#include <cstdlib>

Text ServerBaseAddress() {
  const char* configured = std::getenv("ZHILAN_SERVER");
  Text base = configured && *configured ? configured : ZHILAN_SERVER_BASE;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}
