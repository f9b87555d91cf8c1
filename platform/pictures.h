#pragma once
#include <QImage>

namespace kv {

// The skin picture with the given number, decoded from the resources compiled into
// the program; a null image when there is no such picture.
QImage LoadPicture(int number);

// True when a picture with that number is compiled in.
bool HasPicture(int number);

}  // namespace kv
