#pragma once
#include <filesystem>

struct Program;

// The start-up sequence, run on the window's thread once the window exists:
// version line, paths, the banner over the browser box, the online check
// (which starts the banner's worker), the default page and the question bank
// (which starts the count). `fileDirectory` is where index.html and study.mdb live.
void RunStartUp(Program& program, const std::filesystem::path& fileDirectory);
