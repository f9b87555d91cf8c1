/*
 * Paints the scene with one QPainter in back-to-front order: the sky gradient over the upper half,
 * 9 rows of 36 ground checkers below it, then the grid and horizon lines over both, and last the
 * compass markers so nothing covers them. Angles become pixels through degX and degY, the pixels
 * per degree across and down.
 */
#include "tools/samplegen/scene.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>

namespace kv::samplegen {
namespace {

struct Marker {
  double azimuth;  // degrees
  QColor colour;
  const char* letter;
};

}  // namespace

QImage DrawEquirectScene(int width, int height) {
  QImage scene(width, height, QImage::Format_RGB32);
  QPainter p(&scene);
  p.setRenderHint(QPainter::Antialiasing);
  // Example: 4096 x 2048 gives degX = degY ≈ 11.38, so one 10-degree checker is about 114 pixels
  // square and horizon = 1024.
  const double degX = width / 360.0;
  const double degY = height / 180.0;
  const int horizon = height / 2;

  QLinearGradient sky(0, 0, 0, horizon);
  sky.setColorAt(0, QColor(20, 40, 120));
  sky.setColorAt(1, QColor(150, 200, 250));
  p.fillRect(QRect(0, 0, width, horizon), sky);

  // Ground: 10-degree checkers, darker towards the nadir.
  for (int row = 0; row < 9; ++row) {
    for (int col = 0; col < 36; ++col) {
      const bool light = (row + col) % 2 == 0;
      // Row 0 touches the horizon with shade 200; row 8 reaches the nadir with shade 80.
      const int shade = 200 - row * 15;
      QColor c = light ? QColor(shade * 3 / 5, shade, shade * 2 / 5) : QColor(shade * 3 / 5, shade * 2 / 5, shade / 4);
      // The extra pixel on width and height makes neighbouring checkers overlap, so fractional
      // edges leave no unpainted seam between them.
      p.fillRect(QRectF(col * 10 * degX, horizon + row * 10 * degY, 10 * degX + 1, 10 * degY + 1), c);
    }
  }

  // Fine grid every 10 degrees.
  p.setPen(QPen(QColor(255, 255, 255, 70), std::max(1.0, height / 1000.0)));
  for (int a = 0; a <= 360; a += 10) p.drawLine(QPointF(a * degX, 0), QPointF(a * degX, height));
  for (int t = 0; t <= 180; t += 10) p.drawLine(QPointF(0, t * degY), QPointF(width, t * degY));

  // Horizon.
  p.setPen(QPen(Qt::white, std::max(2.0, height / 300.0)));
  p.drawLine(QPointF(0, horizon), QPointF(width, horizon));

  // Compass markers: a square 24 degrees wide on the horizon with a big letter.
  const Marker markers[] = {{0, QColor(220, 30, 30), "N"},
                            {90, QColor(30, 180, 40), "E"},
                            {180, QColor(40, 70, 230), "S"},
                            {-90, QColor(240, 210, 20), "W"}};
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setBold(true);
  // Letters are 20 degrees tall, inside a box 24 degrees square.
  font.setPixelSize(static_cast<int>(20 * degY));
  p.setFont(font);
  for (const Marker& m : markers) {
    for (double shift : {0.0, 360.0, -360.0}) {  // south straddles the left and right edges
      // Column of the marker's centre is (azimuth + 180) * degX: N lands in the middle, W at a
      // quarter. Each marker is tried at three shifts and boxes wholly outside are skipped, so S
      // (180) is drawn centred on x = width and again, shifted by -360, on x = 0, giving one half
      // at each edge.
      const double cx = (m.azimuth + shift + 180.0) * degX;
      QRectF box(cx - 12 * degX, horizon - 12 * degY, 24 * degX, 24 * degY);
      if (box.right() < 0 || box.left() > width) continue;
      p.setPen(QPen(Qt::black, std::max(2.0, height / 400.0)));
      p.setBrush(m.colour);
      p.drawRect(box);
      p.setPen(Qt::black);
      p.drawText(box, Qt::AlignCenter, QString::fromLatin1(m.letter));
    }
  }
  return scene;
}

}  // namespace kv::samplegen
