#pragma once
#include <QAbstractButton>
#include <QPixmap>

// The start-up banner: shows one picture over its whole area and reports
// clicks. A picture that cannot be decoded shows as an empty banner.
class BannerButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit BannerButton(QWidget* parent);
  void SetPictureData(const QByteArray& data);
  // The picture as it was given.
  const QPixmap& Picture() const { return picture_; }
  // What the banner paints: the picture, or for the built-in one on a screen
  // that scales, its twice-size drawing.
  const QPixmap& ShownPicture() const { return shown_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPixmap picture_;
  QPixmap shown_;
};
