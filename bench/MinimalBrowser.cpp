// The start-up baseline: the least a Qt WebEngine program does to show a page,
// a 740 x 400 view loading a local file.
//
//   zhilan-bench-browser PAGE [NEXT]
//
// prints "zhilan-bench started" once the page has loaded, and ends. With NEXT,
// the baseline of the wait for a result page, it then loads NEXT in the same
// view, as the window loads its result page over its start page, and prints
// "zhilan-bench shown MS", the milliseconds from the load to its end; its
// view then reads the pages as the browser box does (GBK as the default text
// encoding, the same font, no script), so both lay out the same text. Its
// browser engine gets the program's switches (PrepareBrowserEngine), so both
// start the same engine in the same way.
#include <QApplication>
#include <QUrl>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <chrono>
#include <cstdio>

#include "app/GuiSetup.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: zhilan-bench-browser PAGE [NEXT]\n");
    return 2;
  }
  const QUrl page = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]));
  const QUrl next = argc == 3 ? QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2])) : QUrl();
  PrepareBrowserEngine();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  QWebEngineView view;
  view.resize(740, 400);
  if (!next.isEmpty()) {
    QWebEngineSettings* settings = view.settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setDefaultTextEncoding(QStringLiteral("GBK"));
    for (auto family : {QWebEngineSettings::StandardFont, QWebEngineSettings::SansSerifFont})
      settings->setFontFamily(family, QStringLiteral("Noto Sans CJK SC"));
  }
  std::chrono::steady_clock::time_point load;
  QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) {
    if (!ok) return;
    if (next.isEmpty() || view.url() != next) {
      std::printf("zhilan-bench started\n");
      std::fflush(stdout);
      if (next.isEmpty()) {
        QApplication::quit();
      } else {
        load = std::chrono::steady_clock::now();
        view.load(next);
      }
      return;
    }
    const std::chrono::duration<double, std::milli> shown = std::chrono::steady_clock::now() - load;
    std::printf("zhilan-bench shown %.3f\n", shown.count());
    std::fflush(stdout);
    QApplication::quit();
  });
  view.load(page);
  view.show();
  return application.exec();
}
