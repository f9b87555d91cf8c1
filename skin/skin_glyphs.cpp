/*
 * DrawGlyph sets an antialiased, round-capped pen whose width grows with the box and clears the
 * brush. It then offers the glyph to three drawing functions in turn until one draws it. Every
 * shape is laid out in fractions of the box, which At turns into pixels, so a glyph fits any box
 * size. Filled parts use the pen's colour and outlines use the pen itself. Painter state is saved
 * and restored around the whole call, so pens, brushes and fonts set by a glyph do not leak to the
 * caller.
 */
#include "skin/skin_glyphs.h"

#include <QPainterPath>

#include <cmath>

namespace kv {
namespace {

// Maps fractional (0..1) coordinates into b; for example (0.5, 0.5) is its centre.
QPointF At(const QRectF& b, double x, double y) { return {b.left() + x * b.width(), b.top() + y * b.height()}; }

void Triangle(QPainter& p, const QRectF& b, double x0, double y0, double x1, double y1, double x2, double y2) {
  QPainterPath path;
  path.moveTo(At(b, x0, y0));
  path.lineTo(At(b, x1, y1));
  path.lineTo(At(b, x2, y2));
  path.closeSubpath();
  // Fills with the pen's colour, not the brush, so triangles are solid while the brush is empty.
  p.fillPath(path, p.pen().color());
}

void Box(QPainter& p, const QRectF& b, double x0, double y0, double x1, double y1) {
  // The corners are given as fractions; fillRect does not use the pen, so the box gets no outline
  // stroke.
  p.fillRect(QRectF(At(b, x0, y0), At(b, x1, y1)), p.pen().color());
}

void Ellipse(QPainter& p, const QRectF& b, double x0, double y0, double x1, double y1) {
  // Outlined with the pen and filled with the current brush, so callers set a brush first when
  // they want a solid dot.
  p.drawEllipse(QRectF(At(b, x0, y0), At(b, x1, y1)));
}

// The playback bar's glyphs; false for another glyph.
bool DrawPlaybackGlyph(QPainter& p, Glyph glyph, const QRectF& b) {
  switch (glyph) {
    // Points right: both left corners sit at x 0.3 and the tip is at (0.8, 0.5).
    case Glyph::Play: Triangle(p, b, 0.3, 0.2, 0.3, 0.8, 0.8, 0.5); break;
    case Glyph::Pause: Box(p, b, 0.28, 0.22, 0.43, 0.78); Box(p, b, 0.57, 0.22, 0.72, 0.78); break;
    case Glyph::Stop: Box(p, b, 0.28, 0.28, 0.72, 0.72); break;
    case Glyph::Next: Triangle(p, b, 0.25, 0.25, 0.25, 0.75, 0.62, 0.5); Box(p, b, 0.64, 0.25, 0.74, 0.75); break;
    case Glyph::Back: Triangle(p, b, 0.75, 0.25, 0.75, 0.75, 0.38, 0.5); Box(p, b, 0.26, 0.25, 0.36, 0.75); break;
    case Glyph::Rewind: Triangle(p, b, 0.5, 0.2, 0.5, 0.8, 0.15, 0.5); Triangle(p, b, 0.85, 0.2, 0.85, 0.8, 0.5, 0.5); break;
    case Glyph::Forward: Triangle(p, b, 0.15, 0.2, 0.15, 0.8, 0.5, 0.5); Triangle(p, b, 0.5, 0.2, 0.5, 0.8, 0.85, 0.5); break;
    case Glyph::Loop:
      // Qt arc angles are in sixteenths of a degree. This arc starts at 30° and runs 300°
      // counterclockwise, leaving a 60° gap on the right below the arrow head.
      p.drawArc(QRectF(At(b, 0.22, 0.25), At(b, 0.78, 0.75)), 30 * 16, 300 * 16);
      Triangle(p, b, 0.66, 0.18, 0.82, 0.32, 0.62, 0.38);
      break;
    case Glyph::Volume:
    case Glyph::Muted:
      Box(p, b, 0.18, 0.4, 0.32, 0.6);
      Triangle(p, b, 0.3, 0.4, 0.52, 0.2, 0.52, 0.8);
      // Together with the previous triangle, this fills the speaker's cone from the box out to x
      // 0.52.
      Triangle(p, b, 0.3, 0.6, 0.3, 0.4, 0.52, 0.8);
      if (glyph == Glyph::Volume) {
        // Both arcs start at -50° and span 100°, so they open to the right of the speaker.
        p.drawArc(QRectF(At(b, 0.45, 0.32), At(b, 0.7, 0.68)), -50 * 16, 100 * 16);
        p.drawArc(QRectF(At(b, 0.45, 0.2), At(b, 0.85, 0.8)), -50 * 16, 100 * 16);
      } else {
        p.drawLine(At(b, 0.62, 0.36), At(b, 0.86, 0.64));
        p.drawLine(At(b, 0.86, 0.36), At(b, 0.62, 0.64));
      }
      break;
    case Glyph::OpenFolder: {
      QPainterPath path;
      path.moveTo(At(b, 0.15, 0.3));
      path.lineTo(At(b, 0.4, 0.3));
      path.lineTo(At(b, 0.47, 0.38));
      path.lineTo(At(b, 0.85, 0.38));
      path.lineTo(At(b, 0.85, 0.75));
      path.lineTo(At(b, 0.15, 0.75));
      path.closeSubpath();
      // Drawn as an outline only, because the brush is still empty.
      p.drawPath(path);
      break;
    }
    case Glyph::Flip:
    case Glyph::DirectionUp:
    case Glyph::DirectionDown: {
      const bool down = glyph == Glyph::DirectionDown;
      p.drawLine(At(b, 0.5, 0.2), At(b, 0.5, 0.8));
      // With the base at y 0.4 and the tip at 0.15, the head points up; down mirrors these to 0.6
      // and 0.85. Flip draws the up head and then adds a down head, giving a double arrow.
      Triangle(p, b, 0.3, down ? 0.6 : 0.4, 0.7, down ? 0.6 : 0.4, 0.5, down ? 0.85 : 0.15);
      if (glyph == Glyph::Flip) Triangle(p, b, 0.3, 0.6, 0.7, 0.6, 0.5, 0.85);
      break;
    }
    default:
      // Returning false tells DrawGlyph to try the next group.
      return false;
  }
  return true;
}

// The caption bar's and the window's glyphs; false for another glyph.
bool DrawWindowGlyph(QPainter& p, Glyph glyph, const QRectF& b, const QColor& colour, double stroke) {
  switch (glyph) {
    case Glyph::FullScreen:
      // Each corner bracket is a start point plus the inward directions of its two legs, each 0.18
      // long.
      for (auto [x, y, dx, dy] : {std::tuple{0.2, 0.2, 1, 1}, {0.8, 0.2, -1, 1}, {0.2, 0.8, 1, -1}, {0.8, 0.8, -1, -1}}) {
        p.drawLine(At(b, x, y), At(b, x + dx * 0.18, y));
        p.drawLine(At(b, x, y), At(b, x, y + dy * 0.18));
      }
      break;
    case Glyph::Minimise: p.drawLine(At(b, 0.3, 0.65), At(b, 0.7, 0.65)); break;
    case Glyph::Maximise: p.drawRect(QRectF(At(b, 0.3, 0.3), At(b, 0.7, 0.7))); break;
    case Glyph::Restore:
      p.drawRect(QRectF(At(b, 0.28, 0.38), At(b, 0.62, 0.72)));
      p.drawLine(At(b, 0.38, 0.28), At(b, 0.72, 0.28));
      p.drawLine(At(b, 0.72, 0.28), At(b, 0.72, 0.62));
      break;
    case Glyph::Close:
      p.drawLine(At(b, 0.32, 0.32), At(b, 0.68, 0.68));
      p.drawLine(At(b, 0.68, 0.32), At(b, 0.32, 0.68));
      break;
    case Glyph::Menu:
      for (double y : {0.33, 0.5, 0.67}) p.drawLine(At(b, 0.28, y), At(b, 0.72, y));
      break;
    case Glyph::Palette:
      Ellipse(p, b, 0.22, 0.22, 0.78, 0.78);
      // The filled brush is set only after the outer circle, so the circle stays hollow and the
      // three dots are solid.
      p.setBrush(colour);
      Ellipse(p, b, 0.36, 0.34, 0.46, 0.44);
      Ellipse(p, b, 0.54, 0.34, 0.64, 0.44);
      Ellipse(p, b, 0.36, 0.52, 0.46, 0.62);
      break;
    case Glyph::Convert:
      // A fisheye circle becomes a flat 2:1 panorama.
      Ellipse(p, b, 0.1, 0.36, 0.34, 0.64);
      p.drawLine(At(b, 0.38, 0.5), At(b, 0.5, 0.5));
      Triangle(p, b, 0.49, 0.42, 0.58, 0.5, 0.49, 0.58);
      p.drawRect(QRectF(At(b, 0.62, 0.38), At(b, 0.9, 0.62)));
      break;
    case Glyph::Reframe:
      // A flat frame cut out of the round view, with a key mark under it.
      Ellipse(p, b, 0.12, 0.2, 0.88, 0.72);
      p.drawRect(QRectF(At(b, 0.3, 0.33), At(b, 0.7, 0.59)));
      p.drawLine(At(b, 0.2, 0.84), At(b, 0.8, 0.84));
      Triangle(p, b, 0.5, 0.77, 0.56, 0.84, 0.44, 0.84);
      break;
    case Glyph::Panel:
      // A bar with a panel dropping below it.
      p.drawLine(At(b, 0.2, 0.26), At(b, 0.8, 0.26));
      p.drawRoundedRect(QRectF(At(b, 0.2, 0.38), At(b, 0.8, 0.56)), 1.5, 1.5);
      p.drawLine(At(b, 0.4, 0.66), At(b, 0.5, 0.76));
      p.drawLine(At(b, 0.5, 0.76), At(b, 0.6, 0.66));
      break;
    case Glyph::Language: {
      // "A文": a Latin and a Chinese letter, drawn as strokes so that no font is needed.
      p.setPen(QPen(colour, stroke * 0.85, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawLine(At(b, 0.12, 0.72), At(b, 0.27, 0.28));
      p.drawLine(At(b, 0.27, 0.28), At(b, 0.42, 0.72));
      p.drawLine(At(b, 0.18, 0.56), At(b, 0.36, 0.56));
      p.drawLine(At(b, 0.7, 0.24), At(b, 0.72, 0.31));  // the dot
      p.drawLine(At(b, 0.52, 0.36), At(b, 0.9, 0.36));   // the bar
      QPainterPath left, right;
      left.moveTo(At(b, 0.82, 0.42));
      // Two quadratic curves crossing below the bar form the lower strokes.
      left.quadTo(At(b, 0.72, 0.66), At(b, 0.52, 0.76));
      right.moveTo(At(b, 0.6, 0.42));
      right.quadTo(At(b, 0.7, 0.66), At(b, 0.9, 0.76));
      p.drawPath(left);
      p.drawPath(right);
      break;
    }
    default:
      return false;
  }
  return true;
}

// The view modes' and the capture buttons' glyphs; false for another glyph.
bool DrawViewGlyph(QPainter& p, Glyph glyph, const QRectF& b, const QColor& colour, double stroke) {
  switch (glyph) {
    case Glyph::Flat2D:
      p.drawRect(QRectF(At(b, 0.2, 0.3), At(b, 0.8, 0.7)));
      // A size of -1 leaves the point size unset; the pixel size is then taken from the box
      // height, about 9 pixels in a 30-pixel box.
      p.setFont(QFont(QStringLiteral("DejaVu Sans"), -1, QFont::Bold));
      {
        QFont f = p.font();
        f.setPixelSize(static_cast<int>(b.height() * 0.3));
        p.setFont(f);
      }
      p.drawText(QRectF(At(b, 0.2, 0.3), At(b, 0.8, 0.7)), Qt::AlignCenter, QStringLiteral("2D"));
      break;
    case Glyph::Sphere:
    case Glyph::Globe:
      Ellipse(p, b, 0.2, 0.2, 0.8, 0.8);
      Ellipse(p, b, 0.38, 0.2, 0.62, 0.8);
      p.drawLine(At(b, 0.2, 0.5), At(b, 0.8, 0.5));
      break;
    case Glyph::HalfBall:
      // An upper half arc, a rim line, and the lower half of a flat ellipse for the base.
      p.drawArc(QRectF(At(b, 0.2, 0.25), At(b, 0.8, 0.85)), 0, 180 * 16);
      p.drawLine(At(b, 0.2, 0.55), At(b, 0.8, 0.55));
      p.drawArc(QRectF(At(b, 0.2, 0.47), At(b, 0.8, 0.63)), 180 * 16, 180 * 16);
      break;
    case Glyph::InDome:
      p.drawArc(QRectF(At(b, 0.2, 0.2), At(b, 0.8, 0.8)), 0, 180 * 16);
      p.drawLine(At(b, 0.2, 0.5), At(b, 0.8, 0.5));
      // The brush fills only the small dot below the rim line.
      p.setBrush(colour);
      Ellipse(p, b, 0.45, 0.6, 0.55, 0.7);
      break;
    case Glyph::Layer:
      p.drawRect(QRectF(At(b, 0.2, 0.25), At(b, 0.8, 0.45)));
      p.drawRect(QRectF(At(b, 0.2, 0.55), At(b, 0.8, 0.75)));
      break;
    case Glyph::Tile:
      p.drawRect(QRectF(At(b, 0.22, 0.22), At(b, 0.78, 0.78)));
      p.drawLine(At(b, 0.5, 0.22), At(b, 0.5, 0.78));
      p.drawLine(At(b, 0.22, 0.5), At(b, 0.78, 0.5));
      break;
    case Glyph::Planet:
      Ellipse(p, b, 0.3, 0.3, 0.7, 0.7);
      // Only the ring's lower part is drawn, from 200° to 340°, in front of the planet.
      p.drawArc(QRectF(At(b, 0.12, 0.42), At(b, 0.88, 0.58)), 200 * 16, 140 * 16);
      break;
    case Glyph::Reset:
      // The arc runs from the top (90°) 270° counterclockwise to the right, and the head at the
      // top closes the gap.
      p.drawArc(QRectF(At(b, 0.24, 0.24), At(b, 0.76, 0.76)), 90 * 16, 270 * 16);
      Triangle(p, b, 0.5, 0.14, 0.64, 0.24, 0.5, 0.34);
      break;
    case Glyph::SnapShot:
      p.drawRoundedRect(QRectF(At(b, 0.18, 0.32), At(b, 0.82, 0.75)), 2, 2);
      Ellipse(p, b, 0.4, 0.42, 0.6, 0.64);
      Box(p, b, 0.38, 0.24, 0.55, 0.32);
      break;
    case Glyph::Record:
    case Glyph::RecordBlink:
      // Fixed fills: bright red for Record and dark red for its blink frame. The outline uses a
      // plain pen in the look's colour.
      p.setBrush(glyph == Glyph::Record ? QColor(220, 40, 40) : QColor(120, 20, 20));
      p.setPen(QPen(colour, stroke));
      Ellipse(p, b, 0.28, 0.28, 0.72, 0.72);
      break;
    case Glyph::Thumb:
      p.setBrush(colour);
      // No pen at all, so the thumb is a solid oval without an outline.
      p.setPen(Qt::NoPen);
      Ellipse(p, b, 0.25, 0.15, 0.75, 0.85);
      break;
    default:
      return false;
  }
  return true;
}

}  // namespace

void DrawGlyph(QPainter& p, Glyph glyph, const QRectF& box, const QColor& colour) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Stroke width is the box width / 14, at least 1.5: a 30-pixel box gives about 2.14 and a
  // 14-pixel box gives 1.5.
  const double stroke = std::max(1.5, box.width() / 14.0);
  p.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  // Short-circuit order: each group returns false for glyphs it does not handle, and a glyph no
  // group knows draws nothing.
  if (!DrawPlaybackGlyph(p, glyph, box) && !DrawWindowGlyph(p, glyph, box, colour, stroke))
    DrawViewGlyph(p, glyph, box, colour, stroke);
  p.restore();
}

}  // namespace kv
