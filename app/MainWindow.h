#pragma once
// The program's one window, 窗口: a frameless 760 × 550 frame whose own
// picture draws the title strip, with the thirteen controls of its form. Every
// control is a member named by its form name and carries that name as its Qt
// object name. The window only shows and reports; what a click or a key means
// is decided by the handlers the program installs. Beside the form it carries
// what makes it a tool to keep next to a quiz: two switches on the title strip
// (stay on top, look up what is copied), a keyword box that remembers the
// run's keywords, and a browser box that zooms.
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "app/BannerButton.h"
#include "app/BrowserBox.h"
#include "app/KeywordHistory.h"
#include "app/PictureButton.h"
#include "controls/Controls.h"

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Event handlers of the window's form; each runs on the window's thread.
  std::function<void()> onSearch;       // 图形按钮2 clicked, Enter in 编辑框1
  std::function<void()> onUpdate;       // 图形按钮3 clicked
  std::function<void()> onBannerClick;  // 超级按钮1 clicked
  std::function<void()> onTimer;        // 时钟1 fired

  // Controls in stacking order, the first on top.
  QLabel* 透明标签2;
  PictureButton* 图形按钮4;
  QTimer* 时钟1;
  BannerButton* 超级按钮1;
  BrowserBox* 超文本浏览框1;
  PictureButton* 图形按钮3;
  PictureButton* 图形按钮2;
  PictureButton* 图形按钮1;
  QLabel* 透明标签1;
  QLineEdit* 编辑框1;
  QLabel* 图片框1;

  // The switches on the title strip, beside the form's controls; both start
  // off in every run.
  PictureButton* 置顶按钮;    // keeps the window above the others
  PictureButton* 剪贴板按钮;  // looks up what other programs copy

  // The widget of a control; null for the timer.
  QWidget* ControlWidget(Control control) const;

  // A search as Enter and the search button start it: the keyword is kept for
  // Up and Down before the search takes it out of the box, and the box has
  // the focus again afterwards.
  void Search();
  // Asks the window system to keep the window above other windows, or not.
  void SetStayOnTop(bool on);
  // A text the clipboard now holds, looked up when 剪贴板按钮 is on and the
  // text reads like part of a question.
  void LookUpCopiedText(const QString& copied);

  const KeywordHistory& History() const { return history_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The browser box's own settings and the profile that blocks remote loads.
  static void ConfigureBrowser(QWebEngineView* view, QObject* profileOwner);
  void AddComforts();
  // Up, Down and Escape in the keyword box; true when the key was taken.
  bool KeywordBoxKey(int key);

  QPixmap background_;
  QPoint dragOffset_;
  bool dragging_ = false;
  KeywordHistory history_;
  QString lastCopiedKeyword_;  // the clipboard's last lookup
};
