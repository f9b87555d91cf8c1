#pragma once
// The skin's pictures, drawn at build time into PNG files that are compiled into
// the player as resources and looked up by number.
#include <QImage>

#include <vector>

namespace kv {

// Numbers of every picture the skin provides.
std::vector<int> SkinPictureNumbers();

// Draws picture number n; a null image for an unknown number.
QImage DrawSkinPicture(int number);

// The application's icon at size x size pixels (the skin's picture 476 is the
// 64-pixel one; the desktop's icon theme gets the others).
QImage DrawAppIcon(int size);

}  // namespace kv
