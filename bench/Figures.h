#pragma once
// The figures of `make bench`, one routine per family.
#include <filesystem>
#include <string>

namespace bench {

struct BenchFiles {
  std::filesystem::path shippedBank;  // the bank the program carries
  std::filesystem::path bank100k;     // generated, 100,000 questions
  std::filesystem::path bank1m;       // generated, 1,000,000 questions
  std::filesystem::path server;       // zhilan-server
  std::filesystem::path probe;        // the program, telling when it has started
  std::filesystem::path browser;      // the minimal browser program, the baseline
  std::filesystem::path work;         // scratch space, emptied afterwards
};

// index_*, search_*: the search index made on first need, and a search as
// the window runs it, against the sqlite3 program making the same index and
// running the same statements on the same file.
void SearchFigures(const BenchFiles& files);
// forgiving_* and search_*_forgiving: the forgiving search on a copy of
// `bank`, printed after the exact search's figures of that bank.
void ForgivingFigures(const std::string& bankName, const std::filesystem::path& bank,
                      const std::filesystem::path& work);
// render_*: the result page for 500 and 5,000 questions.
void RenderFigures(const BenchFiles& files);
// update_5000: an update of 5,000 questions from the real server against the
// sqlite3 program importing the same rows.
void UpdateFigures(const BenchFiles& files);
// startup, memory_* and page_shown_*: the program started as a process,
// offscreen, to its default page and to result pages shown in the browser box.
void StartupFigures(const BenchFiles& files);
// server_*: zhilan-server under load (wrk) against nginx serving the same
// bytes as files: requests per second, the 99th percentile, errors.
void ServerFigures(const BenchFiles& files);

}  // namespace bench
