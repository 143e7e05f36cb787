#pragma once
// How long InetRequest waits for a connection, and for the next byte of a
// reply, before it gives up; a whole download may take this many times as
// long. Internal to http/ and its tests: the program itself never changes it.

inline constexpr int kInetRequestDefaultStallSeconds = 60;
inline constexpr int kInetRequestTotalStalls = 2;

int InetRequestStallSeconds();
// Lets a test give up on a silent server sooner; below 1 restores the default.
void SetInetRequestStallSeconds(int seconds);
