#pragma once
// Readers of the metadata payloads that may hold a calibration block: the user-data
// box of an MP4 file, the spherical-video uuid box, and the EXIF segment of a JPEG.
// Each fills a CalibrationPayload and returns ReaderCode::kOk or why it failed; a
// failure leaves lSize at -1.
//
// The MP4 walks here are their own, beside the MP4 reader's (both read box headers
// through bmff/box_header.h): they look at a few boxes of a file of any size for one
// payload, before and without demuxing it, and answer with the calibration library's
// own codes and rules (a udta or uuid box where the reader would skip it).
#include <cstdint>
#include <cstdio>
#include <string>

#include "calib/calib_block.h"
#include "calib/calib_codes.h"

namespace kv {

// No payload the readers accept may be larger than this: a box or segment that
// claims more fails as "out of memory" without allocating it.
constexpr std::uint64_t kMaxPayloadBytes = 64ull << 20;

ReaderCode ReadMp4UserData(const char* path, CalibrationPayload* payload);
ReaderCode ReadMp4SphericalUuid(const char* path, CalibrationPayload* payload);
ReaderCode ReadJpegExifPayload(const char* path, CalibrationPayload* payload);

// The same over an open stream (read from its start); used for in-memory input.
ReaderCode ReadMp4UserData(std::FILE* file, CalibrationPayload* payload);
ReaderCode ReadMp4SphericalUuid(std::FILE* file, CalibrationPayload* payload);
ReaderCode ReadJpegExifPayload(std::FILE* file, CalibrationPayload* payload);

// True when a video sample entry of the MP4 carries the spherical-video box sv3d
// with an equirectangular projection (proj/equi), as other tools write it:
// moov/trak/mdia/minf/stbl/stsd/<sample entry>/sv3d/proj/equi. Every box is checked
// against its parent and the file; a broken file answers false.
bool HasEquirectangularSv3d(std::FILE* file);

// The whole-file fallback: scans the file in bounded chunks for the sync word and
// takes the bytes from it on (at most kBlockWindowBytes) as the payload. Returns 0
// (payload empty when the file holds no sync word), 1001 when the file cannot be
// opened, 1002 when it is empty (the calibration operations' own codes, which they
// pass on as they are). Memory stays bounded whatever the file size.
constexpr std::size_t kBlockWindowBytes = 4u << 20;
int ScanFileForBlock(const char* path, CalibrationPayload* payload);
int ScanFileForBlock(std::FILE* file, CalibrationPayload* payload);

}  // namespace kv
