#pragma once
#include <filesystem>

struct Program;

// The start-up sequence, run on the window's thread once the window exists:
// version line, paths, the banner over the browser box, the online check on a
// worker (which starts the banner's worker when the server answers), the
// default page and the question bank, then the count. Nothing in it waits for
// the network. `fileDirectory` is where index.html and study.mdb live.
void RunStartUp(Program& program, const std::filesystem::path& fileDirectory);

// The last step of the start-up: the bank connected and, once it is, the
// question count started.
void ConnectAndCount(Program& program);
