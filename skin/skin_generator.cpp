// Build-time tool: draws every skin picture into <folder>/<number>.png, and for
// screens of twice and three times the pixel density into <number>@2x.png and
// <number>@3x.png, and writes
// <folder>/skin.qrc listing them under the prefix /skin; with a second folder it also
// draws the application icon there in the icon theme's sizes
// (<size>x<size>/apps/kavoro360-player.png).
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>

#include "skin/skin_pictures.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [ICON_FOLDER]\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.mkpath(".")) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  QFile qrc(folder.filePath("skin.qrc"));
  if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
  QTextStream out(&qrc);
  out << "<RCC>\n  <qresource prefix=\"/skin\">\n";
  for (int number : kv::SkinPictureNumbers()) {
    for (int scale : kv::kSkinScales) {
      const QString name = QString::number(number) + (scale > 1 ? QStringLiteral("@%1x").arg(scale) : QString()) + ".png";
      if (!kv::DrawSkinPicture(number, scale).save(folder.filePath(name), "PNG")) {
        std::fprintf(stderr, "cannot write picture %d at %dx\n", number, scale);
        return 1;
      }
      out << "    <file>" << name << "</file>\n";
    }
  }
  out << "  </qresource>\n</RCC>\n";
  if (argc == 3) {
    const QDir icons(QString::fromLocal8Bit(argv[2]));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
      const QString sub = QStringLiteral("%1x%1/apps").arg(size);
      if (!icons.mkpath(sub) ||
          !kv::DrawAppIcon(size).save(icons.filePath(sub + "/kavoro360-player.png"), "PNG")) {
        std::fprintf(stderr, "cannot write the %d-pixel icon into %s\n", size, argv[2]);
        return 1;
      }
    }
  }
  return 0;
}
