#include "skin/skin_pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <map>

namespace kv {
namespace {

// A plain picture: size and a vertical gradient between two colours.
struct PlainPicture {
  int width;
  int height;
  QRgb top;
  QRgb bottom;
};

// The main window's skin images: backgrounds, corner and edge pieces, separators.
const std::map<int, PlainPicture>& PlainPictures() {
  static const std::map<int, PlainPicture> pictures = {
      {132, {32, 30, 0x40FFFFFF, 0x20FFFFFF}},  // hover highlight
      {135, {8, 8, 0xFF3A3A3A, 0xFF2A2A2A}},    // top-left corner
      {153, {8, 8, 0xFF3A3A3A, 0xFF2A2A2A}},    // top-right corner
      {158, {60, 30, 0xFF2E2E2E, 0xFF1C1C1C}},  // caption bar background
      {161, {8, 6, 0xFF1E90FF, 0xFF1873CC}},    // filled track
      {174, {8, 6, 0xFF505050, 0xFF404040}},    // empty track
      {178, {8, 8, 0xFF2A2A2A, 0xFF1A1A1A}},    // bottom-left corner
      {179, {8, 8, 0xFF2A2A2A, 0xFF1A1A1A}},    // bottom-right corner
      {184, {4, 30, 0xFF2E2E2E, 0xFF1C1C1C}},   // left edge
      {185, {4, 30, 0xFF2E2E2E, 0xFF1C1C1C}},   // right edge
      {188, {60, 2, 0xFF454545, 0xFF454545}},   // separator line
      {189, {60, 2, 0xFF101010, 0xFF101010}},   // separator shadow
      {314, {60, 55, 0xFF262626, 0xFF141414}},  // playback bar background
  };
  return pictures;
}

QImage DrawPlain(const PlainPicture& p) {
  QImage image(p.width, p.height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 0, p.height);
  gradient.setColorAt(0, QColor::fromRgba(p.top));
  gradient.setColorAt(1, QColor::fromRgba(p.bottom));
  painter.fillRect(image.rect(), gradient);
  return image;
}

// The application icon: a blue globe with a meridian and an equator.
QImage DrawIcon() {
  const int size = 64;
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QRadialGradient globe(size * 0.4, size * 0.35, size * 0.6);
  globe.setColorAt(0, QColor(0x6C, 0xC4, 0xFF));
  globe.setColorAt(1, QColor(0x10, 0x4E, 0x9E));
  painter.setBrush(globe);
  painter.setPen(QPen(QColor(0x0A, 0x2A, 0x55), 2));
  painter.drawEllipse(QRectF(3, 3, size - 6, size - 6));
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(255, 255, 255, 200), 2.5));
  painter.drawEllipse(QRectF(size * 0.3, 3, size * 0.4, size - 6));
  painter.drawLine(QPointF(4, size / 2.0), QPointF(size - 4, size / 2.0));
  return image;
}

constexpr int kIconNumber = 476;

}  // namespace

std::vector<int> SkinPictureNumbers() {
  std::vector<int> numbers;
  for (const auto& entry : PlainPictures()) numbers.push_back(entry.first);
  numbers.push_back(kIconNumber);
  return numbers;
}

QImage DrawSkinPicture(int number) {
  if (number == kIconNumber) return DrawIcon();
  auto it = PlainPictures().find(number);
  return it == PlainPictures().end() ? QImage() : DrawPlain(it->second);
}

}  // namespace kv
