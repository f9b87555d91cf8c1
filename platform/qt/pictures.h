#pragma once
#include <QImage>

namespace kv {

// The skin picture with the given number, decoded from the resources compiled into
// the program; a null image when there is no such picture. On a screen of higher
// pixel density (a device pixel ratio above 1) the picture drawn at twice or three
// times the pixels is returned, with that device pixel ratio: painted at its logical
// size it stays sharp.
QImage LoadPicture(int number);

// The same for a given device pixel ratio.
QImage LoadPicture(int number, qreal devicePixelRatio);

// True when a picture with that number is compiled in.
bool HasPicture(int number);

}  // namespace kv
