// The start of the program as a new process each time, offscreen: from the
// process start to the default page loaded in the browser box with the status
// line at the connect message. The baseline is the least Qt WebEngine program
// that shows the same page in a view of the browser box's size. Memory is the
// program's peak resident size after the start and after a page of 1,000
// questions. And the user's wait for a result page: Enter to the page of 20
// and of 2,000 questions loaded in the browser box, against the minimal
// browser loading the page the program wrote over the same start page.
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bank/Templates.h"
#include "bench/BankShape.h"
#include "bench/Figures.h"
#include "bench/Measure.h"
#include "support/LoopbackServers.h"

namespace bench {

namespace {

const std::string kConnected = "试题数据库连接成功！";
const char* const kPageKeyword = "月";
constexpr int kPageQuestions = 1000;

// The program in a folder of its own: it keeps index.html and study.mdb
// beside itself.
bool PlaceProgram(const std::filesystem::path& program, const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const auto copy = folder / program.filename();
  std::filesystem::remove(copy, error);
  std::filesystem::create_hard_link(program, copy, error);
  if (error) std::filesystem::copy_file(program, copy, error);
  return !error;
}

struct ProbeReport {
  double ms = 0;  // from the process start to the line
  long peakKib = 0, treePeakKib = 0;
  std::string status;
  std::optional<double> shownMs;  // "zhilan-bench shown MS", when it came before
};

// "zhilan-bench shown MS"
std::optional<double> ParseShown(const std::string& line) {
  const std::string marker = "zhilan-bench shown ";
  if (line.rfind(marker, 0) != 0) return std::nullopt;
  try {
    return std::stod(line.substr(marker.size()));
  } catch (...) {
    return std::nullopt;
  }
}

// "zhilan-bench WHAT PEAK TREE STATUS"
std::optional<ProbeReport> ParseReport(const std::string& line, const std::string& what) {
  std::istringstream in(line);
  std::string marker, word;
  ProbeReport report;
  if (!(in >> marker >> word) || marker != "zhilan-bench" || word != what) return std::nullopt;
  in >> report.peakKib >> report.treePeakKib;
  std::getline(in >> std::ws, report.status);
  return report;
}

// Runs the program once and gives the report of `what`. A copy that ends at
// once without a word met another running copy's single-instance marker (a
// user's, or a test's): it is tried again after a pause.
std::optional<ProbeReport> RunProgram(const Command& command, const std::string& what) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    Child child(command);
    if (!child.Started()) return std::nullopt;
    std::optional<ProbeReport> report;
    std::optional<double> shown;
    while (const auto line = child.ReadLine(std::chrono::seconds(60))) {
      if (const auto ms = ParseShown(*line)) shown = ms;
      if ((report = ParseReport(*line, what))) {
        report->ms = MillisecondsSince(child.StartTime());
        report->shownMs = shown;
        break;
      }
    }
    const int exitCode = child.Wait(std::chrono::seconds(20));
    if (report) return report;
    if (exitCode != 0) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return std::nullopt;
}

// A bank of `count` questions that all hold the keyword, taken from the
// generated bank.
bool WritePageBank(const std::filesystem::path& from, const std::filesystem::path& to,
                   std::size_t count) {
  const BankShape shape = BankShape::FromBank(from);
  std::vector<Question> rows;
  for (const Question& q : shape.Sources()) {
    if (q.subject.find(kPageKeyword) == std::string::npos) continue;
    rows.push_back(q);
    if (rows.size() == count) break;
  }
  return rows.size() == count && WriteBank(to, shape, rows);
}

// The minimal browser's wait for the same page: from its load, over the
// start page, to the load's end.
std::optional<double> BrowserShows(const Command& command) {
  Child child(command);
  if (!child.Started()) return std::nullopt;
  std::optional<double> shown;
  while (const auto line = child.ReadLine(std::chrono::seconds(60))) {
    if ((shown = ParseShown(*line))) break;
  }
  if (child.Wait(std::chrono::seconds(20)) != 0) return std::nullopt;
  return shown;
}

// page_shown_N: Enter in the keyword box to the result page of N questions
// loaded in the browser box, against the minimal browser loading the same
// page over the same start page.
void PageShownFigure(const BenchFiles& files, const std::map<std::string, std::string>& environment,
                     std::size_t questions) {
  const std::string name = "page_shown_" + std::to_string(questions);
  if (!Wanted(name)) return;
  const auto folder = files.work / name;
  if (!PlaceProgram(files.probe, folder) ||
      !WritePageBank(files.bank100k, folder / "study.mdb", questions)) {
    PrintFailure(name, "cannot make a bank of " + std::to_string(questions) + " questions");
    return;
  }
  const Command search{
      {(folder / files.probe.filename()).string(), kPageKeyword}, {}, {}, environment};
  const std::string expected = "共查到" + std::to_string(questions) + "条试题";
  const auto startPage = files.work / (name + "-start.html");
  const auto resultPage = files.work / (name + ".html");
  {
    std::ofstream start(startPage, std::ios::binary);
    start << DefaultPage();
  }
  const TimedRun ours = [&]() -> std::optional<double> {
    const auto report = RunProgram(search, "page");
    if (!report || report->status != expected || !report->shownMs) return std::nullopt;
    // The page the program wrote, for the baseline to show.
    std::error_code error;
    std::filesystem::copy_file(folder / "index.html", resultPage,
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) return std::nullopt;
    return report->shownMs;
  };
  const Command browser{
      {files.browser.string(), startPage.string(), resultPage.string()}, {}, {}, environment};
  Compare(name, ours, [&] { return BrowserShows(browser); });
}

double Mib(long kib) { return static_cast<double>(kib) / 1024.0; }

}  // namespace

void StartupFigures(const BenchFiles& files) {
  const auto startFolder = files.work / "start";
  const auto pageFolder = files.work / "page";
  if (!PlaceProgram(files.probe, startFolder) || !PlaceProgram(files.probe, pageFolder)) {
    PrintFailure("startup", "cannot place the program in " + files.work.string());
    return;
  }
  const std::map<std::string, std::string> environment{
      {"QT_QPA_PLATFORM", "offscreen"},
      // An address on loopback where nothing listens, so the start is an
      // offline one and never waits for a network.
      {"ZHILAN_SERVER", "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort())},
  };
  const Command program{{(startFolder / files.probe.filename()).string()}, {}, {}, environment};
  const Command browser{
      {files.browser.string(), (startFolder / "index.html").string()}, {}, {}, environment};

  std::vector<double> peaks, treePeaks;
  bool connected = true;
  const TimedRun ours = [&]() -> std::optional<double> {
    const auto report = RunProgram(program, "started");
    if (!report) return std::nullopt;
    connected = connected && report->status == kConnected;
    peaks.push_back(Mib(report->peakKib));
    treePeaks.push_back(Mib(report->treePeakKib));
    return report->ms;
  };
  const TimedRun baseline = [&]() -> std::optional<double> {
    const auto report = RunProgram(browser, "started");
    if (!report) return std::nullopt;
    return report->ms;
  };
  // The first run, a warm-up, writes the carried bank out; the runs that
  // count find it there, as every later start does.
  if (Compare("startup", ours, baseline)) {
    if (!connected) PrintFailure("startup_status", "the status line did not read " + kConnected);
    peaks.erase(peaks.begin());
    treePeaks.erase(treePeaks.begin());
    PrintFigure("memory_startup", Median(peaks), "MiB");
    PrintFigure("memory_startup_all_processes", Median(treePeaks), "MiB");
  }

  PageShownFigure(files, environment, 20);
  PageShownFigure(files, environment, 2000);

  if (!Wanted("memory_page_1000")) return;
  if (!WritePageBank(files.bank100k, pageFolder / "study.mdb", kPageQuestions)) {
    PrintFailure("memory_page_1000", "cannot make a bank of 1,000 matching questions");
    return;
  }
  const Command search{
      {(pageFolder / files.probe.filename()).string(), kPageKeyword}, {}, {}, environment};
  peaks.clear();
  treePeaks.clear();
  for (int run = 0; run < Runs(); ++run) {
    const auto report = RunProgram(search, "page");
    if (!report || report->status != "共查到" + std::to_string(kPageQuestions) + "条试题") {
      PrintFailure("memory_page_1000", "the page of 1,000 questions was not shown");
      return;
    }
    peaks.push_back(Mib(report->peakKib));
    treePeaks.push_back(Mib(report->treePeakKib));
  }
  PrintFigure("memory_page_1000", Median(peaks), "MiB");
  PrintFigure("memory_page_1000_all_processes", Median(treePeaks), "MiB");
}

}  // namespace bench
