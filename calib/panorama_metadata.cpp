/*
 * Builds the panorama XMP APP1 segment once and recognises files that are already panoramas.
 * IsPanoramaJpeg walks JPEG segments from the start-of-image marker and hands the first APP1
 * payload not starting with "Exif" to SaysPanorama. SaysPanorama searches those raw bytes for the
 * viewer attribute with a true value, and for the stitcher name. IsSphericalMp4 parses the
 * spherical uuid payload as XML and falls back to the sv3d box walk when no payload is read. The
 * path overloads open the file and delegate to the stream versions.
 */
#include "calib/panorama_metadata.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "calib/metadata_readers.h"
#include "platform/log/unique_file.h"

namespace kv {

// Given external linkage so other translation units can match a uuid box's extended type against
// these bytes.
const std::uint8_t kSphericalUuidBytes[16] = {0xFF, 0xCC, 0x82, 0x63, 0xF8, 0x55, 0x4A, 0x93,
                                              0x88, 0x14, 0x58, 0x7A, 0x02, 0x52, 0x1F, 0xDD};

namespace {

constexpr char kXmpNamespace[] = "http://ns.adobe.com/xap/1.0/";
constexpr char kStitcherName[] = "Dorvan Technology";
constexpr char kViewerAttribute[] = "GPano:UsePanoramaViewer";

constexpr char kXmpPacket[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "<rdf:Description rdf:about=\"\" xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\"\n"
    "GPano:UsePanoramaViewer=\"True\"\n"
    "GPano:ProjectionType=\"equirectangular\"\n"
    "GPano:CroppedAreaImageHeightPixels=\"2688\"\n"
    "GPano:CroppedAreaImageWidthPixels=\"5376\"\n"
    "GPano:FullPanoHeightPixels=\"2688\"\n"
    "GPano:FullPanoWidthPixels=\"5376\"\n"
    "GPano:CroppedAreaTopPixels=\"0\"\n"
    "GPano:CroppedAreaLeftPixels=\"0\"\n"
    "GPano:PoseHeadingDegrees=\"0.0\"\n"
    "GPano:StitchingSoftware=\"Dorvan Technology\"\n"
    "GPano:PosePitchDegrees=\"0.0\"\n"
    "GPano:PoseRollDegrees=\"0.0\"/>\n"
    "</rdf:RDF>\n"
    "</x:xmpmeta>\n";
static_assert(sizeof kXmpNamespace - 1 == 28, "namespace identifier of 28 characters");
// Together with the 4 bytes of marker and length and both terminating zeros, these sizes give 4 +
// 29 + 631 = 664 bytes, so editing either string changes the segment's length.
static_assert(sizeof kXmpPacket - 1 == 630, "the packet keeps the segment at 660 bytes");

constexpr char kSphericalXml[] =
    "<?xml version=\"1.0\"?>"
    "<rdf:SphericalVideo xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
    "xmlns:GSpherical=\"http://ns.google.com/videos/1.0/spherical/\">"
    "<GSpherical:Spherical>true</GSpherical:Spherical>"
    "<GSpherical:Stitched>true</GSpherical:Stitched>"
    "<GSpherical:StitchingSoftware>Kavoro 360 Player</GSpherical:StitchingSoftware>"
    "<GSpherical:ProjectionType>equirectangular</GSpherical:ProjectionType>"
    "</rdf:SphericalVideo>";

// Compares exactly n bytes with no stop at a terminator, so the caller must guarantee n readable
// bytes on both sides.
bool EqualsIgnoringCase(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Position of needle in the segment, or npos.
std::size_t Find(const std::vector<std::uint8_t>& hay, const char* needle) {
  std::size_t n = std::strlen(needle);
  // std::search returns begin for an empty needle, so an empty needle is found at 0.
  auto it = std::search(hay.begin(), hay.end(), needle, needle + n);
  return it == hay.end() ? std::string::npos : static_cast<std::size_t>(it - hay.begin());
}

bool SaysPanorama(const std::vector<std::uint8_t>& xmp) {
  std::size_t at = Find(xmp, kViewerAttribute);
  if (at == std::string::npos) return false;
  // The value starts one byte after the name (">True<") or two (="True").
  bool viewer = false;
  // Both offsets are tried and either match counts: for GPano:UsePanoramaViewer="True" the
  // 23-character name is followed by skip 2 over =" and then the four bytes True.
  for (std::size_t skip : {1u, 2u}) {
    std::size_t start = at + std::strlen(kViewerAttribute) + skip;
    // The bound keeps the four-byte compare inside the segment when the name sits at its very end.
    if (start + 4 <= xmp.size() &&
        EqualsIgnoringCase(reinterpret_cast<const char*>(xmp.data() + start), "true", 4))
      viewer = true;
  }
  // The stitcher name may appear anywhere in the segment, not only in the StitchingSoftware
  // attribute.
  return viewer && Find(xmp, kStitcherName) != std::string::npos;
}

}  // namespace

const std::vector<std::uint8_t>& PanoramaXmpSegment() {
  static const std::vector<std::uint8_t> segment = [] {
    // Marker, length, the namespace identifier and the packet, each with its 0.
    std::vector<std::uint8_t> s(4 + sizeof kXmpNamespace + sizeof kXmpPacket);
    s[0] = 0xFF;
    s[1] = 0xE1;
    std::memcpy(s.data() + 4, kXmpNamespace, sizeof kXmpNamespace);
    std::memcpy(s.data() + 4 + sizeof kXmpNamespace, kXmpPacket, sizeof kXmpPacket);
    // For 664 bytes the field holds 662, written big-endian as 0x02 then 0x96.
    std::size_t length = s.size() - 2;  // the length field counts itself
    s[2] = static_cast<std::uint8_t>(length >> 8);
    s[3] = static_cast<std::uint8_t>(length & 0xFF);
    return s;
  }();
  return segment;
}

int IsPanoramaJpeg(std::FILE* f) {
  // Rewinds, because the caller's stream may already be positioned anywhere.
  if (!f || std::fseek(f, 0, SEEK_SET) != 0) return 0;
  int b0 = std::fgetc(f), b1 = std::fgetc(f);
  if (b0 != 0xFF || b1 != 0xD8) return 0;
  for (int segment = 0; segment < 20; ++segment) {
    // The marker code is the first byte that is not 0xFF, after at most six 0xFF.
    int c;
    int fills = 0;
    while ((c = std::fgetc(f)) == 0xFF)
      if (++fills > 6) return 0;
    if (c == EOF) return 0;
    int hi = std::fgetc(f), lo = std::fgetc(f);
    if (hi == EOF || lo == EOF) return 0;
    int length = (hi << 8) | lo;
    // The length includes its own two bytes, so values under 2 are malformed; each segment reads
    // at most 65533 payload bytes.
    if (length < 2) return 0;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(length - 2));
    if (!data.empty() && std::fread(data.data(), 1, data.size(), f) != data.size()) return 0;
    const bool app1 = c == 0xE1;
    const bool exif = data.size() >= 4 && std::memcmp(data.data(), "Exif", 4) == 0;
    // Only the first non-EXIF APP1 segment decides; segments with other markers are read past and
    // skipped.
    if (app1 && !exif) return SaysPanorama(data) ? 1 : 0;
  }
  return 0;
}

int IsPanoramaJpeg(const char* path) {
  if (!path) return 0;
  UniqueFile f(std::fopen(path, "rb"));
  return IsPanoramaJpeg(f.get());
}

int IsSphericalMp4(std::FILE* file) {
  CalibrationPayload payload;
  // A failed read or an empty payload both fall back to the sv3d check on the same stream.
  if (ReadMp4SphericalUuid(file, &payload) != ReaderCode::kOk || payload.lSize <= 0)
    return HasEquirectangularSv3d(file) ? 1 : 0;
  tinyxml2::XMLDocument doc;
  if (doc.Parse(reinterpret_cast<const char*>(payload.pData.data()), payload.pData.size()) !=
      tinyxml2::XML_SUCCESS)
    return 0;
  const tinyxml2::XMLElement* root = doc.RootElement();
  const tinyxml2::XMLElement* spherical = root ? root->FirstChildElement("GSpherical:Spherical") : nullptr;
  const char* text = spherical ? spherical->GetText() : nullptr;
  // The text must be exactly four characters, so values with surrounding spaces answer 0.
  return text && std::strlen(text) == 4 && EqualsIgnoringCase(text, "true", 4) ? 1 : 0;
}

int IsSphericalMp4(const char* path) {
  if (!path) return 0;
  UniqueFile f(std::fopen(path, "rb"));
  // A file that fails to open answers 0; UniqueFile closes an opened one on return.
  return f ? IsSphericalMp4(f.get()) : 0;
}

const char* SphericalVideoXml() { return kSphericalXml; }

}  // namespace kv
