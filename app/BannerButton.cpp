#include "app/BannerButton.h"

#include <QGuiApplication>
#include <QPainter>
#include <algorithm>

#include "online/BuiltInBanner.h"

namespace {

// The built-in banner is stored at 740 × 400 and also drawn at twice that size;
// a picture from the server comes in one size only and is shown as it is.
QPixmap SharpBuiltInBanner(const QByteArray& data) {
  if (qGuiApp->devicePixelRatio() <= 1) return {};
  const Bytes builtIn = BuiltInBannerPicture();
  if (!std::equal(builtIn.begin(), builtIn.end(), data.begin(), data.end(),
                  [](auto a, char b) { return static_cast<char>(a) == b; }))
    return {};
  QPixmap sharp(QStringLiteral(":/pictures/banner@2x.jpg"));
  sharp.setDevicePixelRatio(2);
  return sharp;
}

}  // namespace

BannerButton::BannerButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
}

void BannerButton::SetPictureData(const QByteArray& data) {
  QPixmap picture;
  if (!picture.loadFromData(data)) picture = QPixmap();
  picture_ = picture;
  shown_ = picture_;
  if (!picture_.isNull()) {
    if (QPixmap sharp = SharpBuiltInBanner(data); !sharp.isNull()) shown_ = sharp;
  }
  update();
}

void BannerButton::paintEvent(QPaintEvent*) {
  if (shown_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(rect(), shown_);
}
