/*
 * Loads numbered skin pictures from Qt resources, picking the @2x or @3x file by device pixel
 * ratio and falling back to the plain file when the scaled one is missing.
 */
#include "platform/qt/pictures.h"

#include <QFile>
#include <QGuiApplication>
#include <QString>

namespace kv {
namespace {
QString PicturePath(int number, int scale) {
  return scale > 1 ? QStringLiteral(":/skin/%1@%2x.png").arg(number).arg(scale)
                   : QStringLiteral(":/skin/%1.png").arg(number);
}
}  // namespace

QImage LoadPicture(int number, qreal devicePixelRatio) {
  // The nearest drawn scale at or above the screen's: 1.25 takes the 2x picture.
  const int scale = devicePixelRatio > 2.0 ? 3 : devicePixelRatio > 1.0 ? 2 : 1;
  if (scale > 1) {
    QImage image(PicturePath(number, scale), "PNG");
    if (!image.isNull()) {
      // With the ratio set, a 2x image paints at the logical size of the 1x one.
      image.setDevicePixelRatio(scale);
      return image;
    }
  }
  return QImage(PicturePath(number, 1), "PNG");
}

QImage LoadPicture(int number) {
  const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  // Without a QGuiApplication, such as in a core-only program, a ratio of 1 is used.
  return LoadPicture(number, app ? app->devicePixelRatio() : 1.0);
}

bool HasPicture(int number) { return QFile::exists(PicturePath(number, 1)); }

}  // namespace kv
