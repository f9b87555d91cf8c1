/*
 * Loads numbered skin pictures from the resource path :/skin/<number>.png; a missing one gives a
 * null QImage.
 */
#include "platform/pictures.h"

#include <QFile>
#include <QString>

namespace kv {
namespace {
QString PicturePath(int number) { return QStringLiteral(":/skin/%1.png").arg(number); }
}  // namespace

QImage LoadPicture(int number) { return QImage(PicturePath(number), "PNG"); }

bool HasPicture(int number) { return QFile::exists(PicturePath(number)); }

}  // namespace kv
