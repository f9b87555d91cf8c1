#pragma once
// The skin's pictures, drawn at build time into PNG files that are compiled into
// the player as resources and looked up by number.
#include <QImage>

#include <vector>

namespace kv {

// Numbers of every picture the skin provides.
std::vector<int> SkinPictureNumbers();

// Draws picture number n at a scale (2 for a screen of twice the pixel density: the
// image has twice the pixels each way and that device pixel ratio); a null image for
// an unknown number.
QImage DrawSkinPicture(int number, qreal scale = 1);

// The scales the pictures are drawn at ("<n>.png", "<n>@2x.png", "<n>@3x.png").
constexpr int kSkinScales[] = {1, 2, 3};

// The application's icon at size x size pixels (the skin's picture 476 is the
// 64-pixel one; the desktop's icon theme gets the others).
QImage DrawAppIcon(int size);

}  // namespace kv
