// The program as a user starts it, which also says on standard output when it
// has got somewhere, for the start-up and memory figures:
//
//   zhilan-bench-probe [KEYWORD]
//
// It runs the program's own start (RunDesktopProgram, the whole of main) and
// prints, once the default page has loaded in the browser box,
//
//   zhilan-bench started PEAK_KIB TREE_PEAK_KIB STATUS
//
// where STATUS is the status line's text as the start-up sequence left it.
// Without a keyword it then ends. With one, it types the keyword and searches
// as Enter does, and once the result page has loaded prints
//
//   zhilan-bench page PEAK_KIB TREE_PEAK_KIB STATUS
//
// and ends. The program itself is unchanged: nothing of this is in it.
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>
#include <QWebEngineView>
#include <cstdio>
#include <memory>
#include <string>

#include "app/DesktopMain.h"
#include "app/DesktopProgram.h"
#include "bench/ProcessMemory.h"

namespace {

void Say(const char* what, const QString& status) {
  std::printf("zhilan-bench %s %ld %ld %s\n", what, bench::PeakResidentKib(getpid()),
              bench::TreePeakResidentKib(getpid()), status.toUtf8().constData());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const QString keyword = argc > 1 ? QString::fromUtf8(argv[1]) : QString();
  // The program is started without arguments, as a user starts it.
  return RunDesktopProgram(1, argv, [keyword](DesktopProgram& desktop) {
    MainWindow& window = desktop.window;
    const QUrl page = QUrl::fromLocalFile(QString::fromStdString(desktop.program.bank.ResultPagePath));
    // The start-up sequence has run; the status line is where it left it,
    // since nothing a worker sends reaches the window before the event loop.
    const QString startStatus = window.透明标签1->text();
    auto searched = std::make_shared<bool>(false);
    QObject::connect(window.超文本浏览框1, &QWebEngineView::loadFinished, &window,
                     [&window, page, keyword, startStatus, searched](bool ok) {
                       if (!ok || window.超文本浏览框1->url() != page) return;
                       if (!*searched) {
                         Say("started", startStatus);
                         if (keyword.isEmpty()) {
                           QApplication::quit();
                           return;
                         }
                         *searched = true;
                         window.编辑框1->setText(keyword);
                         if (window.onSearch) window.onSearch();
                         return;
                       }
                       Say("page", window.透明标签1->text());
                       QApplication::quit();
                     });
  });
}
