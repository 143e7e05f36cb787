#pragma once
// The question counts: the local bank's beside the server's, in the status
// line, and the update button shown when the server holds more.
#include <memory>

#include "bank/Database.h"

struct Online;
class OnlineAccess;

// Counts the questions of `records` (a record set of the counter's own, bound
// to the bank, so a search running at the same time disturbs neither), waits
// for the online check, asks the server for its count when online, shows both
// and shows 图形按钮3 when the server holds more.
void CountWorker(const std::shared_ptr<OnlineAccess>& access, RecordSet records);

// Starts CountWorker on a thread of its own over the connected bank; the
// start-up calls it once the bank is connected.
void StartCountWorker(Online& online, Connection& bank);

// "本地:" + local + "条/网络:" + server + "条" online, "本地:" + local +
// "条/无网络状态" offline, in the status line.
void ShowCounts(Online& online, bool isOnline);
