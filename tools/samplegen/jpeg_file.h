#pragma once
// JPEG files for the samples: encoded with libjpeg-turbo, then given the metadata
// segments a camera or a stitcher writes behind the JFIF segment.
#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

namespace kv::samplegen {

using Bytes = std::vector<std::uint8_t>;

// Encodes the picture (4:2:0, the given quality). Empty on failure.
Bytes EncodeJpeg(const QImage& image, int quality = 90);

// Encodes the picture scaled up to width x height (bilinear, 4:2:0, the given
// quality), a row at a time, so that very large photos are made quickly and without
// holding them whole. Empty on failure.
Bytes EncodeJpegScaledUp(const QImage& image, int width, int height, int quality = 90);

// Inserts complete segments (marker and length included) right after the JFIF APP0
// segment (or after SOI when there is none). Empty when the bytes are no JPEG.
Bytes InsertSegmentsAfterApp0(const Bytes& jpeg, const std::vector<Bytes>& segments);

// An EXIF APP1 segment whose TIFF structure carries the bytes as its maker note.
Bytes MakeExifSegment(const Bytes& makerNote);

// Any APPn segment with the given payload.
Bytes MakeAppSegment(int n, const Bytes& payload);

bool WriteFile(const std::string& path, const Bytes& bytes);

}  // namespace kv::samplegen
