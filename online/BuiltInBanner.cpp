/*
 * Reads the banner JPEG from the Qt resources; a resource that cannot be opened gives empty bytes.
 */
#include "online/BuiltInBanner.h"

#include <QFile>

Bytes BuiltInBannerPicture() {
  QFile file(QStringLiteral(":/pictures/banner.jpg"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray data = file.readAll();
  return Bytes(data.begin(), data.end());
}
