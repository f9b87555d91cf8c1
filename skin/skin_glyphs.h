#pragma once
// The symbols the skin's buttons show, drawn with vector paths so that they stay sharp
// at any size.
#include <QColor>
#include <QPainter>
#include <QRectF>

namespace kv {

enum class Glyph {
  Play, Pause, Stop, Next, Back, Loop, Rewind, Forward, Volume, Muted, OpenFolder, FullScreen,
  Flip, Minimise, Maximise, Restore, Close, Menu, Palette, Convert, Flat2D, Sphere, HalfBall,
  InDome, Layer, DirectionUp, DirectionDown, Tile, Planet, Reset, SnapShot, Record, RecordBlink,
  Thumb, Globe, Language, Panel, Reframe,
};

// Draws the glyph inside the rectangle with the given colour (antialiased).
void DrawGlyph(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& colour);

}  // namespace kv
