// zhilan-bench: the figures of `make bench`, one line each.
//
//   zhilan-bench [--runs N] [--only PREFIX] [search] [render] [update] [startup] [server]
//
// Without a family named, all of them run; --only keeps the figures whose
// names begin with PREFIX. Each figure is the median of N runs
// (at least 5, by default 7); comparisons time ours and the baseline in the
// same rounds on the same files.
#include <stdlib.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "bench/Figures.h"
#include "bench/Measure.h"

namespace {

std::string CpuModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown processor";
}

double MemoryGib() {
  return static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0 * 1024.0);
}

// A scratch folder beside the generated banks, emptied when the run ends.
class WorkFolder {
 public:
  explicit WorkFolder(const std::filesystem::path& parent) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    std::string pattern = (parent / "work-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~WorkFolder() {
    std::error_code error;
    if (!path_.empty()) std::filesystem::remove_all(path_, error);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

int main(int argc, char** argv) {
  // The update's script engine wants an application object.
  QCoreApplication application(argc, argv);
  std::set<std::string> families;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--runs" && i + 1 < argc) {
      bench::SetRuns(std::atoi(argv[++i]));
    } else if (argument == "--only" && i + 1 < argc) {
      bench::SetOnly(argv[++i]);
    } else if (argument == "search" || argument == "render" || argument == "update" ||
               argument == "startup" || argument == "server") {
      families.insert(argument);
    } else {
      std::fprintf(stderr,
                   "usage: zhilan-bench [--runs N] [--only PREFIX] [search] [render] [update] "
                   "[startup] [server]\n");
      return 2;
    }
  }
  auto wanted = [&](const std::string& family) {
    return families.empty() || families.count(family) > 0;
  };

  const std::filesystem::path banks = ZHILAN_BENCH_BANKS;
  WorkFolder work(banks);
  if (work.path().empty()) {
    std::fprintf(stderr, "zhilan-bench: cannot make a scratch folder in %s\n", banks.c_str());
    return 1;
  }
  const bench::BenchFiles files{
      ZHILAN_SHIPPED_BANK, banks / "bank-100k.mdb", banks / "bank-1m.mdb", ZHILAN_SERVER_PROGRAM,
      ZHILAN_BENCH_PROBE,  ZHILAN_BENCH_BROWSER,    work.path(),
  };
  // Only the server's figures do without the generated banks.
  const bool needsBanks =
      wanted("search") || wanted("render") || wanted("update") || wanted("startup");
  for (const auto& bank : {files.bank100k, files.bank1m}) {
    if (needsBanks && !std::filesystem::exists(bank)) {
      std::fprintf(stderr,
                   "zhilan-bench: %s is missing; `make bench` builds it (target "
                   "zhilan_bench_banks)\n",
                   bank.c_str());
      return 1;
    }
  }

  utsname system{};
  uname(&system);
  std::printf("machine: %s, %ld cores, %.1f GiB, %s %s\n", CpuModel().c_str(),
              sysconf(_SC_NPROCESSORS_ONLN), MemoryGib(), system.sysname, system.release);
  std::printf("runs: %d per figure, median\n", bench::Runs());
  std::fflush(stdout);

  if (wanted("search")) bench::SearchFigures(files);
  if (wanted("render")) bench::RenderFigures(files);
  if (wanted("update")) bench::UpdateFigures(files);
  if (wanted("startup")) bench::StartupFigures(files);
  if (wanted("server")) bench::ServerFigures(files);
  return 0;
}
