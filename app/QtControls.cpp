/*
 * Lets the program's layers read and write the main window's controls, named by Control and in GBK
 * text, from any thread. Widget writes go through Post and reads through Ask, both running their
 * lambda directly on the window's thread; from elsewhere Post queues it and returns, while Ask
 * blocks until the window's thread has run it. Each lambda looks its widget up when it runs and
 * leaves it alone, or answers empty, false or zero, when there is none of the expected kind.
 */
#include "app/QtControls.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <QWebEngineView>
#include <string_view>

#include "app/MainWindow.h"
#include "text/GbkCodec.h"

namespace {

// A label shows one line of a few dozen characters. The count is shown as the
// server sent it, and laying out a reply of megabytes would stall the window
// for seconds and take gigabytes; what lies beyond this is never seen anyway.
constexpr qsizetype kShownCharacters = 1000;

}  // namespace

template <typename F>
void QtControls::Post(F&& write) {
  if (QThread::currentThread() == window_.thread()) {
    write();
  } else {
    // From a worker the lambda is queued and the caller goes on at once, so each Set method
    // captures its values by copy to last until the lambda runs.
    QMetaObject::invokeMethod(&window_, std::forward<F>(write), Qt::QueuedConnection);
  }
}

template <typename F>
auto QtControls::Ask(F&& read) -> decltype(read()) {
  if (QThread::currentThread() == window_.thread()) return read();
  decltype(read()) result{};
  // Capturing result by reference works because the blocking connection waits until the lambda has
  // run; the direct call above is needed since blocking on the window's own thread would deadlock.
  QMetaObject::invokeMethod(
      &window_, [&] { result = read(); }, Qt::BlockingQueuedConnection);
  return result;
}

QWidget* QtControls::Widget(Control control) const { return window_.ControlWidget(control); }

Text QtControls::GetText(Control control) {
  return Ask([this, control]() -> Text {
    if (auto* label = qobject_cast<QLabel*>(Widget(control))) return QStringToGbk(label->text());
    if (auto* edit = qobject_cast<QLineEdit*>(Widget(control))) return QStringToGbk(edit->text());
    return {};
  });
}

void QtControls::SetText(Control control, const Text& text) {
  // The status hook gets the whole text, before it is cut down for showing.
  if (control == Control::透明标签1 && onStatusText) onStatusText(text);
  // A GBK character takes at most two bytes, so this many bytes hold all the
  // characters shown, and a character cut in two there lies beyond them.
  const auto bytes = std::string_view(text).substr(0, 2 * kShownCharacters);
  // Only the first 2000 bytes are decoded, then 1000 characters kept: 5000 bytes of two-byte text
  // decode to 1000 characters, while 5000 bytes of ASCII decode to 2000 and keep 1000.
  Post([this, control, value = GbkToQString(bytes).left(kShownCharacters)] {
    if (auto* label = qobject_cast<QLabel*>(Widget(control))) label->setText(value);
    if (auto* edit = qobject_cast<QLineEdit*>(Widget(control))) edit->setText(value);
  });
}

void QtControls::SetTextColour(Control control, Colour colour) {
  Post([this, control, colour] {
    QWidget* widget = Widget(control);
    if (!widget) return;
    QPalette palette = widget->palette();
    const QColor value(colour.red, colour.green, colour.blue);
    palette.setColor(QPalette::WindowText, value);
    // Labels draw their text in WindowText and line edits in Text, so both roles are set.
    palette.setColor(QPalette::Text, value);
    widget->setPalette(palette);
  });
}

bool QtControls::Visible(Control control) {
  // The control's own visible property, also before the window is shown.
  return Ask([this, control] {
    QWidget* widget = Widget(control);
    return widget && !widget->isHidden();
  });
}

void QtControls::SetVisible(Control control, bool visible) {
  Post([this, control, visible] {
    if (QWidget* widget = Widget(control)) widget->setVisible(visible);
  });
}

bool QtControls::Disabled(Control control) {
  return Ask([this, control] {
    QWidget* widget = Widget(control);
    return widget && !widget->isEnabled();
  });
}

void QtControls::SetDisabled(Control control, bool disabled) {
  Post([this, control, disabled] {
    if (QWidget* widget = Widget(control)) widget->setEnabled(!disabled);
  });
}

int QtControls::Place(Control control, Edge edge) {
  return Ask([this, control, edge] {
    QWidget* widget = Widget(control);
    if (!widget) return 0;
    const QRect r = widget->geometry();
    switch (edge) {
      case Edge::Left: return r.x();
      case Edge::Top: return r.y();
      case Edge::Width: return r.width();
      case Edge::Height: return r.height();
    }
    return 0;
  });
}

void QtControls::SetPlace(Control control, Edge edge, int value) {
  Post([this, control, edge, value] {
    QWidget* widget = Widget(control);
    if (!widget) return;
    QRect r = widget->geometry();
    // Each edge changes alone: a rectangle at 10,20 of 100 × 30 given Width 50 becomes 10,20 of 50
    // × 30, and Left moves it while keeping its width.
    switch (edge) {
      case Edge::Left: r.moveLeft(value); break;
      case Edge::Top: r.moveTop(value); break;
      case Edge::Width: r.setWidth(value); break;
      case Edge::Height: r.setHeight(value); break;
    }
    widget->setGeometry(r);
  });
}

void QtControls::SetAddress(Control browser, const std::filesystem::path& file) {
  Post([this, browser, url = QUrl::fromLocalFile(QString::fromStdString(file.string()))] {
    if (auto* view = qobject_cast<QWebEngineView*>(Widget(browser))) view->setUrl(url);
  });
}

bool QtControls::Checked(Control button) {
  return Ask([this, button] {
    auto* widget = qobject_cast<QAbstractButton*>(Widget(button));
    return widget && widget->isChecked();
  });
}

void QtControls::SetPeriod(Control timer, int milliseconds) {
  if (timer != Control::时钟1) return;
  Post([this, milliseconds] {
    // A period of zero or less stops the timer; start on a running timer restarts it with the new
    // period.
    if (milliseconds > 0) {
      window_.时钟1->start(milliseconds);
    } else {
      window_.时钟1->stop();
    }
  });
}

void QtControls::SetPicture(Control banner, const Bytes& picture) {
  // The bytes are copied here, on the caller's thread, so the caller's buffer may go before the
  // write runs.
  Post([this, banner,
        data = QByteArray(reinterpret_cast<const char*>(picture.data()),
                          static_cast<qsizetype>(picture.size()))] {
    if (auto* button = qobject_cast<BannerButton*>(Widget(banner))) button->SetPictureData(data);
  });
}
