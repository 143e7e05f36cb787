#pragma once
// The update of the local bank from the server: the questions after the local
// ones, inserted row by row and reported in the status line.
#include <memory>

class Connection;
struct Online;
class OnlineAccess;

// The click of 图形按钮3, on the window's thread. The update runs on a worker
// of its own, once per run: the button is disabled at once, and neither a
// second click nor anything else starts another while it runs or after.
void StartUpdate(Online& online, const Connection& bank);

// The update itself, on the calling thread (the update's worker): asks the
// server for the questions after the local ones, inserts each into `bank` and
// reports it, reports the total, hides the button and, 2 seconds later, shows
// the counts again. A search on the window's thread meanwhile reads the bank
// as it stands.
void UpdateFromServer(const std::shared_ptr<OnlineAccess>& access, Connection& bank);
