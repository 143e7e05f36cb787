#pragma once
// The question counts: the local bank's beside the server's, in the status
// line, and the update button shown when the server holds more.
#include <memory>

struct Program;
class ProgramAccess;

// Counts the local questions on a record set of its own (a search running at
// the same time disturbs neither), asks the server for its count when online,
// shows both and shows 图形按钮3 when the server holds more.
void CountWorker(const std::shared_ptr<ProgramAccess>& access);

// Starts CountWorker on a thread of its own; ConnectDatabase calls it once the
// bank is connected.
void StartCountWorker(Program& program);

// "本地:" + local + "条/网络:" + server + "条" online, "本地:" + local +
// "条/无网络状态" offline, in the status line.
void ShowCounts(Program& program, bool online);
