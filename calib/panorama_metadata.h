#pragma once
// Panorama metadata: the XMP segment written into every stitched JPEG, and the two
// recognisers of files that are already panoramas.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace kv {

// The whole APP1 segment (marker, length, XMP namespace identifier, packet), 664
// bytes, ready to be written after the JFIF APP0 segment.
const std::vector<std::uint8_t>& PanoramaXmpSegment();

// 1 when the JPEG's first non-EXIF APP1 segment (within its first 20 segments) says
// GPano:UsePanoramaViewer is true and names the camera maker's stitcher; else 0.
int IsPanoramaJpeg(const char* path);
int IsPanoramaJpeg(std::FILE* file);

// 1 when the MP4's spherical-video metadata says GSpherical:Spherical is true, or,
// when it has no such XML, when a video sample entry carries the sv3d box with an
// equirectangular projection (the form other tools write); else 0.
int IsSphericalMp4(const char* path);
int IsSphericalMp4(std::FILE* file);

// The spherical-video XML that files made by this system carry.
const char* SphericalVideoXml();

// The 16-byte extended type of the spherical-video uuid box.
extern const std::uint8_t kSphericalUuidBytes[16];

}  // namespace kv
