/*
 * Inserts a box into an existing MP4 file's movie header in place. The whole file is loaded into
 * memory. The size field of each enclosing box is grown and the box is spliced in. Chunk offsets
 * that point into media data moved by the insertion are shifted by the inserted size, and the file
 * is written back. Box walking reads 32-bit size fields, and the searches return kNone when a box
 * is absent or a size does not fit its parent.
 */
#include "tools/samplegen/mp4_boxes.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "calib/panorama_metadata.h"

namespace kv::samplegen {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Position returned when no box matches.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

std::uint32_t Be32(const Bytes& b, std::size_t at) {
  return (static_cast<std::uint32_t>(b[at]) << 24) | (static_cast<std::uint32_t>(b[at + 1]) << 16) |
         (static_cast<std::uint32_t>(b[at + 2]) << 8) | b[at + 3];
}

void PutBe32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

bool IsType(const Bytes& b, std::size_t at, const char* type) {
  // Compares the four type bytes that follow the 32-bit size.
  return std::memcmp(&b[at + 4], type, 4) == 0;
}

// First child of the given type in [start, end), or kNone.
std::size_t FindChild(const Bytes& b, std::size_t start, std::size_t end, const char* type) {
  // Stops at any size below 8 or running past end. This also stops at size 1 (64-bit size) and
  // size 0 (to end of file) boxes.
  for (std::size_t at = start; at + 8 <= end;) {
    std::uint32_t size = Be32(b, at);
    if (size < 8 || at + size > end) return kNone;
    if (IsType(b, at, type)) return at;
    at += size;
  }
  return kNone;
}

bool Load(const std::string& path, Bytes* b) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  b->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool Save(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(out);
}

// Adds delta to every chunk offset of every track that points at or past `from`.
void ShiftChunkOffsets(Bytes& b, std::size_t moov, std::int64_t delta, std::size_t from) {
  std::size_t moovEnd = moov + Be32(b, moov);
  for (std::size_t trak = moov + 8; (trak = FindChild(b, trak, moovEnd, "trak")) != kNone;
       trak += Be32(b, trak)) {
    std::size_t mdia = FindChild(b, trak + 8, trak + Be32(b, trak), "mdia");
    std::size_t minf = mdia == kNone ? kNone : FindChild(b, mdia + 8, mdia + Be32(b, mdia), "minf");
    std::size_t stbl = minf == kNone ? kNone : FindChild(b, minf + 8, minf + Be32(b, minf), "stbl");
    if (stbl == kNone) continue;
    std::size_t stblEnd = stbl + Be32(b, stbl);
    if (std::size_t stco = FindChild(b, stbl + 8, stblEnd, "stco"); stco != kNone) {
      // stco and co64 are full boxes: 8 header bytes, 4 of version and flags, a 32-bit entry count
      // at +12, and entries from +16. stco entries take 4 bytes each and co64 entries 8 bytes
      // each.
      std::uint32_t count = Be32(b, stco + 12);
      for (std::uint32_t i = 0; i < count; ++i) {
        std::size_t at = stco + 16 + 4 * i;
        std::uint32_t v = Be32(b, at);
        // Only offsets at or past from have moved, so media data ahead of the movie header keeps
        // its offsets. For example, with from 5000 and delta 40, an offset of 6000 becomes 6040
        // and 4000 stays.
        if (v >= from) PutBe32(b, at, static_cast<std::uint32_t>(v + delta));
      }
    }
    if (std::size_t co64 = FindChild(b, stbl + 8, stblEnd, "co64"); co64 != kNone) {
      std::uint32_t count = Be32(b, co64 + 12);
      for (std::uint32_t i = 0; i < count; ++i) {
        std::size_t at = co64 + 16 + 8 * i;
        std::uint64_t v = (static_cast<std::uint64_t>(Be32(b, at)) << 32) | Be32(b, at + 4);
        if (v >= from) {
          v += static_cast<std::uint64_t>(delta);
          PutBe32(b, at, static_cast<std::uint32_t>(v >> 32));
          PutBe32(b, at + 4, static_cast<std::uint32_t>(v));
        }
      }
    }
  }
}

// Inserts box at `at` inside the given chain of parent boxes (outermost first).
std::string InsertBox(const std::string& path, Bytes& file, std::size_t moov,
                      const std::vector<std::size_t>& parents, std::size_t at, const Bytes& box) {
  // moovEnd is read before the sizes grow, so it is the original end, where the moved bytes begin.
  const std::size_t moovEnd = moov + Be32(file, moov);
  // Every parent starts before at, so its position is unchanged by the insertion and its size
  // field is grown in place.
  for (std::size_t parent : parents) PutBe32(file, parent, Be32(file, parent) + static_cast<std::uint32_t>(box.size()));
  // All bytes from at onward shift by the box's size. Since at lies inside moov, that includes
  // everything after the old moov end.
  file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), box.begin(), box.end());
  // Media data after the movie header has moved by the box's size.
  ShiftChunkOffsets(file, moov, static_cast<std::int64_t>(box.size()), moovEnd);
  return Save(path, file) ? std::string() : "cannot write " + path;
}

}  // namespace

Bytes MakeBox(const char (&type)[5], const Bytes& payload) {
  Bytes box(8 + payload.size());
  // The size includes the 8-byte header, so a 4-byte payload gives 12.
  PutBe32(box, 0, static_cast<std::uint32_t>(payload.size() + 8));
  // Copies the four type characters without the terminating NUL.
  std::memcpy(&box[4], type, 4);
  if (!payload.empty()) std::memcpy(box.data() + 8, payload.data(), payload.size());
  return box;
}

std::string InsertFirstInMoov(const std::string& path, const Bytes& box) {
  Bytes file;
  if (!Load(path, &file)) return "cannot read " + path;
  std::size_t moov = FindChild(file, 0, file.size(), "moov");
  if (moov == kNone) return path + " has no movie header";
  // moov + 8 lies right behind moov's own header, ahead of its first child.
  return InsertBox(path, file, moov, {moov}, moov + 8, box);
}

std::string AppendToVideoTrak(const std::string& path, const Bytes& box) {
  Bytes file;
  if (!Load(path, &file)) return "cannot read " + path;
  std::size_t moov = FindChild(file, 0, file.size(), "moov");
  if (moov == kNone) return path + " has no movie header";
  std::size_t moovEnd = moov + Be32(file, moov);
  for (std::size_t trak = moov + 8; (trak = FindChild(file, trak, moovEnd, "trak")) != kNone;
       trak += Be32(file, trak)) {
    std::size_t trakEnd = trak + Be32(file, trak);
    std::size_t mdia = FindChild(file, trak + 8, trakEnd, "mdia");
    std::size_t hdlr = mdia == kNone ? kNone : FindChild(file, mdia + 8, mdia + Be32(file, mdia), "hdlr");
    // hdlr holds 8 header bytes, 4 of version and flags and 4 pre_defined bytes, then the handler
    // type at +16. "vide" marks a video track, and only the first such track receives the box.
    if (hdlr != kNone && std::memcmp(&file[hdlr + 16], "vide", 4) == 0)
      return InsertBox(path, file, moov, {moov, trak}, trakEnd, box);
  }
  return path + " has no video track";
}

// The block is wrapped in a "kvcb" box, which is in turn wrapped in "udta".
Bytes MakeUserDataBox(const Bytes& block) { return MakeBox("udta", MakeBox("kvcb", block)); }

Bytes MakeSphericalUuidBox(const std::string& xml) {
  Bytes payload(16 + xml.size());
  // The payload starts with the 16-byte identifier, followed by the XML without a terminating NUL.
  std::memcpy(payload.data(), kSphericalUuidBytes, 16);
  std::memcpy(payload.data() + 16, xml.data(), xml.size());
  return MakeBox("uuid", payload);
}

}  // namespace kv::samplegen
