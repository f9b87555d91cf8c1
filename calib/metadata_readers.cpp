/*
 * Pulls a camera's calibration payload out of a file by one of four routes. These are the
 * user-data box of an MP4, the MP4's uuid box carrying kSphericalUuid, the Exif APP1 segment of a
 * JPEG, or a raw scan for a sync word. The MP4 and JPEG readers clear the payload and set lSize to
 * -1 on any failure. ScanFileForBlock instead leaves lSize at 0 and reports only open and empty
 * errors. HasEquirectangularSv3d walks moov, trak, stsd and sample entries looking for
 * sv3d/proj/equi. The path overloads open the file through UniqueFile, which owns it for the
 * length of the call.
 */
#include "calib/metadata_readers.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "calib/calib_codes.h"
#include "bmff/box_header.h"
#include "bmff/fourcc.h"
#include "platform/log/unique_file.h"

namespace kv {
namespace {

using File = UniqueFile;

// Big-endian: the bytes FF D8 become 0xFFD8. bytes may be at most 8.
bool ReadBe(std::FILE* f, int bytes, std::uint64_t* value) {
  std::uint8_t b[8];
  if (std::fread(b, 1, static_cast<size_t>(bytes), f) != static_cast<size_t>(bytes)) return false;
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | b[i];
  *value = v;
  return true;
}

// Offsets above INT64_MAX are refused before the cast to off_t.
bool Seek(std::FILE* f, std::uint64_t offset) {
  return offset <= static_cast<std::uint64_t>(INT64_MAX) &&
         fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// Reads `count` bytes (8 or 16) of a box header at `at` into bytes; false on a failed read.
bool ReadHeaderBytes(std::FILE* f, std::uint64_t at, std::uint8_t (&bytes)[16], std::size_t count) {
  return Seek(f, at) && std::fread(bytes, 1, count, f) == count;
}

// Leaves the position at the end, so every caller seeks before reading. A failed seek or an empty
// stream gives 0.
std::uint64_t StreamSize(std::FILE* f) {
  if (fseeko(f, 0, SEEK_END) != 0) return 0;
  off_t size = ftello(f);
  return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

// Reads count bytes at the current position into the payload.
ReaderCode ReadPayload(std::FILE* f, std::uint64_t count, CalibrationPayload* payload) {
  // The limit is checked before allocating, and an allocation failure reports the same code.
  if (count > kMaxPayloadBytes) return ReaderCode::kNoMemory;
  std::vector<std::uint8_t> data;
  try {
    data.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return ReaderCode::kNoMemory;
  }
  // A count of 0 yields an empty payload with lSize 0 and kOk.
  if (count && std::fread(data.data(), 1, data.size(), f) != data.size()) return ReaderCode::kReadFailed;
  payload->pData = std::move(data);
  payload->lSize = static_cast<std::int32_t>(count);
  return ReaderCode::kOk;
}

enum class WalkMode { UserData, SphericalUuid };

// Nested moov/trak boxes deeper than this are not looked into: real files nest
// a trak once, and a forged file must not exhaust the stack.
constexpr int kMaxBoxDepth = 8;

const std::uint32_t kSphericalUuid[4] = {0xFFCC8263u, 0xF8554A93u, 0x8814587Au, 0x02521FDDu};

struct Mp4Walk {
  std::FILE* file;
  std::uint64_t fileSize;
  WalkMode mode;
  CalibrationPayload* payload;

  bool IsUserData(std::uint32_t type) const {
    return type == mp4::Fourcc("udta") || type == mp4::Fourcc("udat");
  }

  // Recurses into moov and trak. It copies a user-data box in UserData mode, or a uuid box whose
  // first 16 payload bytes equal kSphericalUuid in SphericalUuid mode. Every other box is only
  // bounds-checked.
  ReaderCode HandleBox(std::uint64_t start, std::uint64_t size, std::uint32_t type, int depth) {
    if (type == mp4::Fourcc("moov") || type == mp4::Fourcc("trak")) {
      if (depth < kMaxBoxDepth) {
        // Children start after the parent's 8-byte header.
        std::uint64_t child = 8;
        while (child + 8 <= size) {
          std::uint8_t bytes[16];
          if (!ReadHeaderBytes(file, start + child, bytes, 8)) return ReaderCode::kReadFailed;
          mp4::BoxHeader box;
          // A size of 0 or 1 (a 64-bit size) inside moov or trak cannot be walked past.
          if (mp4::ReadBoxHeader(bytes, 8, &box) != mp4::BoxHeaderRead::kOk || box.size == 0)
            return ReaderCode::kBadStructure;
          std::uint64_t childSize = box.size;
          const std::uint64_t childType = box.type;
          childSize = std::min(childSize, size - child);  // cut to the parent's remainder
          ReaderCode r = HandleBox(start + child, childSize, static_cast<std::uint32_t>(childType),
                                   depth + 1);
          if (r != ReaderCode::kOk) return r;
          // After a user-data child the parent is left, whether or not a payload was taken.
          if (IsUserData(static_cast<std::uint32_t>(childType))) break;
          child += childSize;
        }
      }
    } else if (IsUserData(type) && mode == WalkMode::UserData) {
      if (start + size > fileSize) return ReaderCode::kReadFailed;
      if (!Seek(file, start + 8)) return ReaderCode::kReadFailed;
      ReaderCode r = ReadPayload(file, size - 8, payload);
      if (r != ReaderCode::kOk) return r;
    } else if (type == mp4::Fourcc("uuid") && mode == WalkMode::SphericalUuid && size >= 24) {
      std::uint64_t words[4];
      if (!Seek(file, start + 8)) return ReaderCode::kReadFailed;
      for (auto& w : words)
        if (!ReadBe(file, 4, &w)) return ReaderCode::kReadFailed;
      if (std::equal(std::begin(words), std::end(words), std::begin(kSphericalUuid))) {
        if (start + size > fileSize) return ReaderCode::kReadFailed;
        // The payload follows the identifier, at start + 24.
        ReaderCode r = ReadPayload(file, size - 24, payload);
        if (r != ReaderCode::kOk) return r;
      }
    }
    // A box running past the end of the file fails the walk even after its payload was read.
    if (start + size > fileSize) return ReaderCode::kReadFailed;
    return ReaderCode::kOk;
  }

  // Walks the top-level boxes from offset 0 and stops at the first one after which a payload is
  // held. Reaching the end without one returns kReadFailed, the same code as an I/O error.
  ReaderCode Run() {
    std::uint64_t offset = 0;
    while (offset + 8 <= fileSize) {
      std::uint8_t bytes[16];
      if (!ReadHeaderBytes(file, offset, bytes, 8)) return ReaderCode::kReadFailed;
      mp4::BoxHeader box;
      mp4::BoxHeaderRead read = mp4::ReadBoxHeader(bytes, 8, &box);
      if (read == mp4::BoxHeaderRead::kNeedMore) {
        // A 64-bit size (a large mdat): skip the box by it.
        if (!ReadHeaderBytes(file, offset, bytes, 16)) return ReaderCode::kReadFailed;
        read = mp4::ReadBoxHeader(bytes, 16, &box);
        if (read != mp4::BoxHeaderRead::kOk || box.size == 0 || box.size > fileSize - offset)
          return ReaderCode::kReadFailed;
        offset += box.size;
        continue;
      }
      // Size 0 runs to the end: nothing after it.
      if (read != mp4::BoxHeaderRead::kOk || box.size == 0) return ReaderCode::kReadFailed;
      const std::uint64_t size = box.size, type = box.type;
      ReaderCode r = HandleBox(offset, size, static_cast<std::uint32_t>(type), 0);
      if (r != ReaderCode::kOk) return r;
      // An empty user-data box (size 8) leaves lSize at 0, so the walk continues.
      if (payload->lSize > 0) return ReaderCode::kOk;
      offset += size;
    }
    return ReaderCode::kReadFailed;
  }
};

ReaderCode WalkMp4(std::FILE* file, WalkMode mode, CalibrationPayload* payload) {
  if (!payload) return ReaderCode::kOpenFailed;
  payload->pData.clear();
  payload->lSize = 0;
  ReaderCode r = ReaderCode::kOpenFailed;
  if (file) {
    Mp4Walk walk{file, StreamSize(file), mode, payload};
    r = walk.Run();
  }
  if (r != ReaderCode::kOk) {
    payload->pData.clear();
    payload->lSize = -1;
  }
  return r;
}

// Expects SOI, at most one APP0 which it skips, then APP1 with the word "Exif". Any other order is
// kBadStructure. The segment length counts its own two bytes, so length 1000 yields the 994 bytes
// after the word.
ReaderCode ReadJpegExif(std::FILE* f, CalibrationPayload* payload) {
  std::uint64_t marker = 0, length = 0, word = 0;
  if (!Seek(f, 0) || !ReadBe(f, 2, &marker)) return ReaderCode::kReadFailed;
  if (marker != 0xFFD8) return ReaderCode::kBadStructure;
  if (!ReadBe(f, 2, &marker)) return ReaderCode::kReadFailed;
  if (marker == 0xFFE0) {
    if (!ReadBe(f, 2, &length)) return ReaderCode::kReadFailed;
    if (length < 3) return ReaderCode::kBadStructure;
    // length - 2 skips the rest of APP0 after its length field.
    if (fseeko(f, static_cast<off_t>(length - 2), SEEK_CUR) != 0 || !ReadBe(f, 2, &marker))
      return ReaderCode::kReadFailed;
  }
  if (marker != 0xFFE1) return ReaderCode::kBadStructure;
  if (!ReadBe(f, 2, &length) || !ReadBe(f, 4, &word)) return ReaderCode::kReadFailed;
  if (word != mp4::Fourcc("Exif") || length < 6) return ReaderCode::kBadStructure;
  return ReadPayload(f, length - 6, payload);
}

template <typename Fn>
ReaderCode WithFile(const char* path, CalibrationPayload* payload, Fn read) {
  if (!payload) return ReaderCode::kOpenFailed;
  File file(path ? std::fopen(path, "rb") : nullptr);
  if (!file) {
    payload->pData.clear();
    payload->lSize = -1;
    return ReaderCode::kOpenFailed;
  }
  return read(file.get(), payload);
}

}  // namespace

namespace {

// A box's extent: [start, end) of its payload and its type; false past the limit.
struct BoxSpan {
  // payload is the first byte after the header; end is one past the box.
  std::uint64_t payload = 0, end = 0;
  std::uint32_t type = 0;
};

// A size of 0 runs to limit: at = 100 with limit = 1000 gives end 1000. A size smaller than the
// header or one running past limit is rejected.
bool ReadBoxAt(std::FILE* f, std::uint64_t at, std::uint64_t limit, BoxSpan* box) {
  std::uint8_t bytes[16];
  if (at + 8 > limit || !ReadHeaderBytes(f, at, bytes, 8)) return false;
  mp4::BoxHeader header;
  mp4::BoxHeaderRead read = mp4::ReadBoxHeader(bytes, 8, &header);
  if (read == mp4::BoxHeaderRead::kNeedMore) {  // a 64-bit size
    if (at + 16 > limit || !ReadHeaderBytes(f, at, bytes, 16)) return false;
    read = mp4::ReadBoxHeader(bytes, 16, &header);
  }
  if (read != mp4::BoxHeaderRead::kOk) return false;
  const std::uint64_t size = header.size == 0 ? limit - at : header.size;  // 0: to the end of the parent
  if (size < header.headerSize || size > limit - at) return false;
  box->payload = at + header.headerSize;
  box->end = at + size;
  box->type = header.type;
  return true;
}

// Looks for a child of the given type in [from, to); its span in *found.
bool FindChild(std::FILE* f, std::uint64_t from, std::uint64_t to, std::uint32_t type, BoxSpan* found,
               int maxChildren = 1000) {
  // maxChildren caps the boxes visited, so a long run of tiny boxes ends the search.
  for (std::uint64_t at = from; at + 8 <= to && maxChildren-- > 0;) {
    BoxSpan box;
    if (!ReadBoxAt(f, at, to, &box)) return false;
    if (box.type == type) {
      *found = box;
      return true;
    }
    at = box.end;
  }
  return false;
}

// sv3d/proj/equi inside one sample entry (its children start after the 78 bytes of a
// visual sample entry).
bool EntryIsEquirectangular(std::FILE* f, const BoxSpan& entry) {
  BoxSpan sv3d, proj, equi;
  // 78 bytes is the fixed part of a visual sample entry before its child boxes.
  const std::uint64_t children = entry.payload + 78;
  return children <= entry.end && FindChild(f, children, entry.end, mp4::Fourcc("sv3d"), &sv3d) &&
         FindChild(f, sv3d.payload, sv3d.end, mp4::Fourcc("proj"), &proj) &&
         FindChild(f, proj.payload, proj.end, mp4::Fourcc("equi"), &equi);
}

bool TrakIsEquirectangular(std::FILE* f, const BoxSpan& trak) {
  BoxSpan mdia, minf, stbl, stsd;
  if (!FindChild(f, trak.payload, trak.end, mp4::Fourcc("mdia"), &mdia) ||
      !FindChild(f, mdia.payload, mdia.end, mp4::Fourcc("minf"), &minf) ||
      !FindChild(f, minf.payload, minf.end, mp4::Fourcc("stbl"), &stbl) ||
      !FindChild(f, stbl.payload, stbl.end, mp4::Fourcc("stsd"), &stsd))
    return false;
  // stsd: version and flags, an entry count, then the entries.
  std::uint64_t count = 0;
  // The entry count sits after the 4 bytes of version and flags. At most 16 entries are examined.
  if (stsd.payload + 8 > stsd.end || !Seek(f, stsd.payload + 4) || !ReadBe(f, 4, &count)) return false;
  std::uint64_t at = stsd.payload + 8;
  for (std::uint64_t i = 0; i < count && i < 16 && at + 8 <= stsd.end; ++i) {
    BoxSpan entry;
    if (!ReadBoxAt(f, at, stsd.end, &entry)) return false;
    if (EntryIsEquirectangular(f, entry)) return true;
    at = entry.end;
  }
  return false;
}

}  // namespace

// Looks at up to 1000 top-level boxes for the first moov, then at up to 1000 of its children for a
// trak with an equirectangular sample entry. Any unreadable header ends the search with false.
bool HasEquirectangularSv3d(std::FILE* file) {
  if (!file) return false;
  const std::uint64_t size = StreamSize(file);
  BoxSpan moov;
  // The movie box among the top-level boxes (at most a few hundred of them).
  std::uint64_t at = 0;
  bool found = false;
  for (int i = 0; i < 1000 && at + 8 <= size; ++i) {
    if (!ReadBoxAt(file, at, size, &moov)) return false;
    if (moov.type == mp4::Fourcc("moov")) {
      found = true;
      break;
    }
    at = moov.end;
  }
  if (!found) return false;
  at = moov.payload;
  for (int i = 0; i < 1000 && at + 8 <= moov.end; ++i) {
    BoxSpan trak;
    if (!ReadBoxAt(file, at, moov.end, &trak)) return false;
    if (trak.type == mp4::Fourcc("trak") && TrakIsEquirectangular(file, trak)) return true;
    at = trak.end;
  }
  return false;
}

ReaderCode ReadMp4UserData(std::FILE* file, CalibrationPayload* payload) {
  return WalkMp4(file, WalkMode::UserData, payload);
}

ReaderCode ReadMp4SphericalUuid(std::FILE* file, CalibrationPayload* payload) {
  return WalkMp4(file, WalkMode::SphericalUuid, payload);
}

ReaderCode ReadJpegExifPayload(std::FILE* file, CalibrationPayload* payload) {
  if (!payload) return ReaderCode::kOpenFailed;
  payload->pData.clear();
  payload->lSize = 0;
  ReaderCode r = file ? ReadJpegExif(file, payload) : ReaderCode::kOpenFailed;
  if (r != ReaderCode::kOk) {
    payload->pData.clear();
    payload->lSize = -1;
  }
  return r;
}

ReaderCode ReadMp4UserData(const char* path, CalibrationPayload* payload) {
  return WithFile(path, payload, [](std::FILE* f, CalibrationPayload* p) { return ReadMp4UserData(f, p); });
}

ReaderCode ReadMp4SphericalUuid(const char* path, CalibrationPayload* payload) {
  return WithFile(path, payload,
                  [](std::FILE* f, CalibrationPayload* p) { return ReadMp4SphericalUuid(f, p); });
}

ReaderCode ReadJpegExifPayload(const char* path, CalibrationPayload* payload) {
  return WithFile(path, payload,
                  [](std::FILE* f, CalibrationPayload* p) { return ReadJpegExifPayload(f, p); });
}

// Reads 1 MiB chunks behind the bytes kept from the previous chunk. On a sync word it copies up to
// kBlockWindowBytes from that offset. A failed copy still returns kCalibOk with an empty payload.
int ScanFileForBlock(std::FILE* file, CalibrationPayload* payload) {
  payload->pData.clear();
  payload->lSize = 0;
  if (!file) return kCalibFileOpenFailed;
  std::uint64_t fileSize = StreamSize(file);
  if (fileSize == 0) return kCalibFileEmpty;
  if (!Seek(file, 0)) return kCalibFileOpenFailed;

  // Chunks overlap by 15 bytes so that a sync word split between two is still seen.
  constexpr std::size_t kChunk = 1u << 20;
  constexpr std::size_t kOverlap = kSyncWordLength - 1;
  std::vector<std::uint8_t> buffer(kChunk + kOverlap);
  std::size_t kept = 0;
  std::uint64_t bufferStart = 0;  // file offset of buffer[0]
  for (;;) {
    std::size_t got = std::fread(buffer.data() + kept, 1, kChunk, file);
    std::size_t have = kept + got;
    std::size_t left = 0;
    if (FindSyncWord(buffer.data(), have, &left)) {
      // left counts the buffered bytes from the sync word onward, so have - left is its index in
      // the buffer and at is its offset in the file.
      std::uint64_t at = bufferStart + (have - left);
      std::uint64_t window = std::min<std::uint64_t>(kBlockWindowBytes, fileSize - at);
      if (!Seek(file, at)) return kCalibFileOpenFailed;
      // The scan buffer is freed before the payload is allocated, so the two are never held at the
      // same time.
      buffer.clear();
      buffer.shrink_to_fit();
      if (ReadPayload(file, window, payload) != ReaderCode::kOk) {
        payload->pData.clear();
        payload->lSize = 0;
      }
      return kCalibOk;
    }
    // Checked after searching, so the bytes kept from the last chunk have already been scanned.
    if (got == 0) return kCalibOk;  // end of file: no block
    // After a full first chunk, have is 1 MiB; the last kOverlap bytes move to the front and
    // bufferStart advances by 1 MiB - kOverlap.
    std::size_t keep = std::min(have, kOverlap);
    std::memmove(buffer.data(), buffer.data() + have - keep, keep);
    bufferStart += have - keep;
    kept = keep;
  }
}

int ScanFileForBlock(const char* path, CalibrationPayload* payload) {
  payload->pData.clear();
  payload->lSize = 0;
  // A null path is reported as an open failure.
  File file(path ? std::fopen(path, "rb") : nullptr);
  if (!file) return kCalibFileOpenFailed;
  return ScanFileForBlock(file.get(), payload);
}

}  // namespace kv
