#include "skin/skin_pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <map>

#include "skin/skin_glyphs.h"

namespace kv {
namespace {

// A canvas of width x height logical pixels drawn at a scale: it holds scale times as
// many pixels each way and says so (its device pixel ratio), so that painting on it is
// done in logical pixels and Qt shows it at its logical size, sharp on a scaled screen.
template <typename Draw>
QImage Canvas(int width, int height, qreal scale, Draw draw) {
  QImage image(qRound(width * scale), qRound(height * scale), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  draw(painter);
  return image;
}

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
      {135, {8, 8, 0xFF3A3A3A, 0xFF2A2A2A}},    // top-left corner
      {153, {8, 8, 0xFF3A3A3A, 0xFF2A2A2A}},    // top-right corner
      {158, {60, 30, 0xFF2E2E2E, 0xFF1C1C1C}},  // caption bar background
      {161, {30, 30, 0xFF262626, 0xFF141414}},  // bar button background
      {174, {8, 6, 0xFF505050, 0xFF404040}},    // empty track
      {178, {8, 8, 0xFF2A2A2A, 0xFF1A1A1A}},    // bottom-left corner
      {179, {8, 8, 0xFF2A2A2A, 0xFF1A1A1A}},    // bottom-right corner
      {184, {4, 30, 0xFF2E2E2E, 0xFF1C1C1C}},   // left edge
      {185, {4, 30, 0xFF2E2E2E, 0xFF1C1C1C}},   // right edge
      {188, {60, 2, 0xFF454545, 0xFF454545}},   // separator line
      {189, {60, 2, 0xFF101010, 0xFF101010}},   // separator shadow
      {314, {60, 55, 0xFF262626, 0xFF141414}},  // playback bar background
      {294, {159, 25, 0xFF2C2C2C, 0xFF1C1C1C}}, // menu item background
      {321, {30, 13, 0xFF262626, 0xFF1A1A1A}},  // rewind and forward background
      {348, {60, 24, 0xFF3A3A3A, 0xFF2A2A2A}},  // list header background
      {349, {2, 24, 0xFF555555, 0xFF555555}},   // list header divider
      {350, {60, 24, 0xFF4A4A4A, 0xFF3A3A3A}},  // list header, pressed
      {381, {60, 22, 0xFFF4F4F4, 0xFFF4F4F4}},  // list row
      {382, {60, 22, 0xFFCCE4FF, 0xFFCCE4FF}},  // list row, selected
      {398, {30, 30, 0xFF262626, 0xFF141414}},  // record button background
      {399, {80, 40, 0xFFEDEDED, 0xFFEDEDED}},  // upload button background
  };
  return pictures;
}

enum class Look { Normal, Hover, Pressed, Selected };

// A button face: a symbol in the colour of its look, on a transparent ground.
struct GlyphPicture {
  int width;
  int height;
  Glyph glyph;
  Look look;
};

const std::map<int, GlyphPicture>& GlyphPictures() {
  using G = Glyph;
  using L = Look;
  static const std::map<int, GlyphPicture> pictures = {
      {129, {30, 30, G::Minimise, L::Normal}},   {131, {30, 30, G::Close, L::Normal}},
      {147, {30, 30, G::Maximise, L::Normal}},   {344, {30, 30, G::Restore, L::Normal}},
      {159, {30, 30, G::Language, L::Normal}},       {203, {30, 30, G::Palette, L::Normal}},
      {160, {30, 30, G::Panel, L::Normal}},    {162, {30, 30, G::Play, L::Pressed}},
      {163, {30, 30, G::Play, L::Normal}},       {164, {30, 30, G::Play, L::Hover}},
      {214, {30, 30, G::Pause, L::Pressed}},     {215, {30, 30, G::Pause, L::Normal}},
      {216, {30, 30, G::Pause, L::Hover}},       {165, {30, 30, G::Back, L::Normal}},
      {167, {30, 30, G::Stop, L::Normal}},       {173, {30, 30, G::Next, L::Normal}},
      {172, {30, 30, G::Loop, L::Normal}},       {171, {30, 30, G::Loop, L::Selected}},
      {323, {30, 13, G::Rewind, L::Normal}},
      {322, {30, 13, G::Rewind, L::Hover}},      {326, {30, 13, G::Forward, L::Normal}},
      {325, {30, 13, G::Forward, L::Hover}},     {176, {30, 30, G::Volume, L::Normal}},
      {190, {30, 30, G::Muted, L::Normal}},      {186, {34, 32, G::OpenFolder, L::Normal}},
      {187, {34, 32, G::OpenFolder, L::Hover}},  {194, {34, 32, G::OpenFolder, L::Pressed}},
      {456, {30, 30, G::Convert, L::Normal}},    {180, {30, 30, G::Flip, L::Normal}},
      {457, {30, 30, G::Reframe, L::Normal}},
      {412, {30, 30, G::Sphere, L::Normal}},     {413, {30, 30, G::Sphere, L::Selected}},
      {414, {30, 30, G::Flat2D, L::Normal}},     {415, {30, 30, G::Flat2D, L::Selected}},
      {416, {30, 30, G::HalfBall, L::Normal}},   {417, {30, 30, G::HalfBall, L::Selected}},
      {418, {30, 30, G::InDome, L::Normal}},     {419, {30, 30, G::InDome, L::Selected}},
      {420, {30, 30, G::Layer, L::Normal}},      {421, {30, 30, G::Layer, L::Selected}},
      {424, {30, 30, G::Tile, L::Normal}},       {425, {30, 30, G::Tile, L::Selected}},
      {432, {30, 30, G::Reset, L::Normal}},      {433, {30, 30, G::SnapShot, L::Normal}},
      {422, {30, 30, G::DirectionDown, L::Selected}}, {423, {30, 30, G::DirectionUp, L::Normal}},
      {430, {30, 30, G::DirectionDown, L::Selected}}, {431, {30, 30, G::DirectionUp, L::Normal}},
      {461, {30, 30, G::Planet, L::Selected}},   {462, {30, 30, G::Planet, L::Normal}},
      {467, {30, 30, G::Record, L::Normal}},     {468, {30, 30, G::Record, L::Pressed}},
      {469, {30, 30, G::RecordBlink, L::Normal}}, {470, {30, 30, G::RecordBlink, L::Pressed}},
      {305, {10, 16, G::Thumb, L::Normal}},
  };
  return pictures;
}

QColor LookColour(Look look) {
  switch (look) {
    case Look::Hover: return QColor(0xFF, 0xFF, 0xFF);
    case Look::Pressed: return QColor(0x8C, 0x96, 0xA0);
    case Look::Selected: return QColor(0x3C, 0xB9, 0xFF);
    case Look::Normal: break;
  }
  return QColor(0xC8, 0xC8, 0xC8);
}

QImage DrawGlyphPicture(const GlyphPicture& g, qreal scale) {
  return Canvas(g.width, g.height, scale, [&](QPainter& painter) {
    const double side = std::min(g.width, g.height);
    const QRectF box((g.width - side) / 2, (g.height - side) / 2, side, side);
    DrawGlyph(painter, g.glyph, box, LookColour(g.look));
  });
}

// The shared hover picture: a soft highlight laid over a button's face.
QImage DrawHoverHighlight(qreal scale) {
  return Canvas(30, 30, scale, [](QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient glow(15, 15, 15);
    glow.setColorAt(0, QColor(255, 255, 255, 70));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setBrush(glow);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(0, 0, 30, 30));
  });
}

// The upload sites' buttons: the site's name on a rounded plate of a colour of its own.
QImage DrawSiteButton(const QString& name, QColor plate, qreal scale) {
  return Canvas(80, 30, scale, [&](QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(plate);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(1, 1, 78, 28), 6, 6);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, 80, 30), Qt::AlignCenter, name);
  });
}

const std::map<int, std::pair<const char*, QRgb>>& SitePictures() {
  static const std::map<int, std::pair<const char*, QRgb>> pictures = {
      {450, {"Facebook", 0xFF3B5998}}, {452, {"Youku", 0xFF1F8CE6}}, {453, {"Youtube", 0xFFCC1F1F}}};
  return pictures;
}

QImage DrawPlain(const PlainPicture& p, qreal scale) {
  return Canvas(p.width, p.height, scale, [&](QPainter& painter) {
    QLinearGradient gradient(0, 0, 0, p.height);
    gradient.setColorAt(0, QColor::fromRgba(p.top));
    gradient.setColorAt(1, QColor::fromRgba(p.bottom));
    painter.fillRect(QRectF(0, 0, p.width, p.height), gradient);
  });
}

}  // namespace

// The application icon: a blue globe with a meridian and an equator.
QImage DrawAppIcon(int size) {
  const double k = size / 64.0;  // drawn for 64 pixels, scaled to the size asked for
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QRadialGradient globe(size * 0.4, size * 0.35, size * 0.6);
  globe.setColorAt(0, QColor(0x6C, 0xC4, 0xFF));
  globe.setColorAt(1, QColor(0x10, 0x4E, 0x9E));
  painter.setBrush(globe);
  painter.setPen(QPen(QColor(0x0A, 0x2A, 0x55), 2 * k));
  painter.drawEllipse(QRectF(3 * k, 3 * k, size - 6 * k, size - 6 * k));
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(255, 255, 255, 200), 2.5 * k));
  painter.drawEllipse(QRectF(size * 0.3, 3 * k, size * 0.4, size - 6 * k));
  painter.drawLine(QPointF(4 * k, size / 2.0), QPointF(size - 4 * k, size / 2.0));
  return image;
}

namespace {

constexpr int kIconNumber = 476;
constexpr int kHoverNumber = 132;

}  // namespace

std::vector<int> SkinPictureNumbers() {
  std::vector<int> numbers;
  for (const auto& entry : PlainPictures()) numbers.push_back(entry.first);
  for (const auto& entry : GlyphPictures()) numbers.push_back(entry.first);
  for (const auto& entry : SitePictures()) numbers.push_back(entry.first);
  numbers.push_back(kHoverNumber);
  numbers.push_back(kIconNumber);
  return numbers;
}

QImage DrawSkinPicture(int number, qreal scale) {
  if (number == kIconNumber) {
    QImage icon = DrawAppIcon(qRound(64 * scale));
    icon.setDevicePixelRatio(scale);
    return icon;
  }
  if (number == kHoverNumber) return DrawHoverHighlight(scale);
  if (auto it = PlainPictures().find(number); it != PlainPictures().end()) return DrawPlain(it->second, scale);
  if (auto it = GlyphPictures().find(number); it != GlyphPictures().end())
    return DrawGlyphPicture(it->second, scale);
  if (auto it = SitePictures().find(number); it != SitePictures().end())
    return DrawSiteButton(QString::fromLatin1(it->second.first), QColor::fromRgba(it->second.second), scale);
  return QImage();
}

}  // namespace kv
