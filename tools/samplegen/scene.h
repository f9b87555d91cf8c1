#pragma once
// The synthetic 360-degree scene the samples show, drawn as an equirectangular
// picture: the ground truth against which stitched results are judged.
//
// Conventions: column x is the azimuth x / width x 360 - 180 degrees, so the
// centre column looks north (azimuth 0), three quarters east (+90), one quarter
// west (-90) and the edges south; row y is the polar angle y / height x 180
// degrees from the zenith, the horizon in the middle row.
#include <QImage>

namespace kv::samplegen {

// Sky gradient above the horizon, a checkered ground below, a white horizon line,
// a fine grid every 10 degrees, and coloured markers with large letters at the four
// compass directions (N red, E green, S blue, W yellow). width should be 2 x height.
QImage DrawEquirectScene(int width, int height);

}  // namespace kv::samplegen
