/*
 * Parses a movie box into a tree just deep enough to reach the chunk offset tables, changes that
 * tree and writes it back out. moov, trak, mdia, minf and stbl keep their children, and every
 * other box keeps its bytes untouched. EditMovieBox parses, shifts each stco or co64 table through
 * ShiftOffsets and ShiftTable, and, when a box is given, appends it to the first track whose
 * handler is video. It then serializes the tree, recomputing each container's size from its
 * children so that grown tables and the added box are counted.
 */
#include "engine/transcode/moov_edit.h"

#include <limits>

#include "bmff/box_header.h"
#include "bmff/fourcc.h"

namespace kv::transcode {
namespace {

using Bytes = std::vector<std::uint8_t>;
using mp4::Fourcc;

// Big-endian read of up to 8 bytes; the caller keeps p within its buffer.
std::uint64_t ReadBe(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

void PutBe(Bytes* out, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A box as parsed: containers on the path to the chunk offset tables keep their
// children, every other box its payload as it is.
struct Box {
  std::uint32_t type = 0;
  Bytes payload;            // leaf boxes
  std::vector<Box> children;
  bool container = false;
};

bool IsContainer(std::uint32_t type) {
  return type == Fourcc("moov") || type == Fourcc("trak") || type == Fourcc("mdia") || type == Fourcc("minf") ||
         type == Fourcc("stbl");
}

bool ParseChildren(const std::uint8_t* data, std::size_t size, std::vector<Box>* children, int depth,
                   std::string* error);

// One box at data (size bytes available); *used receives its size.
bool ParseBox(const std::uint8_t* data, std::size_t size, Box* box, std::size_t* used, int depth, std::string* error) {
  mp4::BoxHeader head;
  const mp4::BoxHeaderRead read = mp4::ReadBoxHeader(data, size, &head);
  if (read == mp4::BoxHeaderRead::kNeedMore) {
    *error = "a box header runs past its parent";
    return false;
  }
  box->type = head.type;
  const std::uint64_t boxSize = head.size == 0 ? size : head.size;  // 0: to the end of the parent
  const std::size_t header = head.headerSize;
  // A header result other than kOk, a size shorter than the header itself, or a size past the
  // bytes left fails the whole parse.
  if (read != mp4::BoxHeaderRead::kOk || boxSize < header || boxSize > size) {
    *error = "a box runs past its parent";
    return false;
  }
  *used = static_cast<std::size_t>(boxSize);
  // Nesting stops at depth 8: a container type found deeper is kept as an opaque payload and not
  // walked further.
  if (IsContainer(box->type) && depth < 8) {
    box->container = true;
    return ParseChildren(data + header, *used - header, &box->children, depth + 1, error);
  }
  box->payload.assign(data + header, data + *used);
  return true;
}

bool ParseChildren(const std::uint8_t* data, std::size_t size, std::vector<Box>* children, int depth,
                   std::string* error) {
  std::size_t at = 0;
  while (at < size) {
    Box child;
    std::size_t used = 0;
    if (!ParseBox(data + at, size - at, &child, &used, depth, error)) return false;
    children->push_back(std::move(child));
    at += used;
  }
  return true;
}

// Every box is rebuilt with a freshly counted size, so a box that grew (an stco table turned co64,
// a track with an added box) changes the sizes of all its parents too.
void Serialize(const Box& box, Bytes* out) {
  Bytes content;
  if (box.container) {
    for (const Box& child : box.children) Serialize(child, &content);
  } else {
    content = box.payload;
  }
  const std::uint64_t size = content.size() + 8;
  // Above the 32-bit limit the box takes the 16-byte header form: size field 1, the type, then a
  // 64-bit size that also counts those extra 8 header bytes.
  if (size <= std::numeric_limits<std::uint32_t>::max()) {
    PutBe(out, size, 4);
    PutBe(out, box.type, 4);
  } else {
    PutBe(out, 1, 4);
    PutBe(out, box.type, 4);
    PutBe(out, size + 8, 8);
  }
  out->insert(out->end(), content.begin(), content.end());
}

Box* Child(Box& box, std::uint32_t type) {
  for (Box& c : box.children)
    if (c.type == type) return &c;
  return nullptr;
}

// The handler type of a trak (mdia/hdlr), or 0.
std::uint32_t HandlerOf(Box& trak) {
  Box* mdia = Child(trak, Fourcc("mdia"));
  if (!mdia) return 0;
  for (Box& c : mdia->children)
    if (c.type == Fourcc("hdlr") && c.payload.size() >= 12) return static_cast<std::uint32_t>(ReadBe(c.payload.data() + 8, 4));
  return 0;
}

// Moves every offset of an stco or co64 table by shift; an stco table whose moved
// offsets no longer fit 32 bits becomes a co64 table.
bool ShiftTable(Box* table, std::int64_t shift, std::string* error) {
  const bool wide = table->type == Fourcc("co64");
  const Bytes& p = table->payload;
  if (p.size() < 8) {
    *error = "a chunk offset table is cut short";
    return false;
  }
  const std::uint64_t count = ReadBe(p.data() + 4, 4);
  const std::size_t entry = wide ? 8 : 4;
  // Checked by division, so a huge claimed count cannot overflow a product with the entry width.
  if (count > (p.size() - 8) / entry) {
    *error = "a chunk offset table holds fewer entries than it claims";
    return false;
  }
  std::vector<std::uint64_t> offsets(static_cast<std::size_t>(count));
  bool needWide = wide;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    const std::int64_t moved = static_cast<std::int64_t>(ReadBe(p.data() + 8 + i * entry, static_cast<int>(entry))) + shift;
    if (moved < 0) {
      *error = "a chunk offset would become negative";
      return false;
    }
    offsets[i] = static_cast<std::uint64_t>(moved);
    // One offset past 4294967295 widens the whole table. Example: an stco entry at 4294967000
    // shifted by 1000 becomes 4294968000, so every entry is rewritten 8 bytes wide and the payload
    // grows by 4 bytes per entry.
    if (offsets[i] > std::numeric_limits<std::uint32_t>::max()) needWide = true;
  }
  Bytes out(p.begin(), p.begin() + 8);  // version, flags, count
  for (std::uint64_t v : offsets) PutBe(&out, v, needWide ? 8 : 4);
  table->type = needWide ? Fourcc("co64") : Fourcc("stco");
  table->payload = std::move(out);
  return true;
}

bool ShiftOffsets(Box& box, std::int64_t shift, std::string* error) {
  for (Box& c : box.children) {
    if (c.container) {
      if (!ShiftOffsets(c, shift, error)) return false;
    } else if (c.type == Fourcc("stco") || c.type == Fourcc("co64")) {
      if (!ShiftTable(&c, shift, error)) return false;
    }
  }
  return true;
}

}  // namespace

bool EditMovieBox(const Bytes& moov, const MoovEdit& edit, Bytes* out, std::string* error) {
  Box root;
  std::size_t used = 0;
  if (!ParseBox(moov.data(), moov.size(), &root, &used, 0, error)) return false;
  if (root.type != Fourcc("moov") || !root.container) {
    *error = "not a movie box";
    return false;
  }
  // A shift of zero leaves the tables untouched, so an stco table keeps its form.
  if (edit.chunkOffsetShift != 0 && !ShiftOffsets(root, edit.chunkOffsetShift, error)) return false;
  if (!edit.videoTrakBox.empty()) {
    Box* video = nullptr;
    for (Box& c : root.children)
      if (c.type == Fourcc("trak") && c.container && HandlerOf(c) == Fourcc("vide")) {
        video = &c;
        break;
      }
    if (!video) {
      *error = "the movie has no video track";
      return false;
    }
    Box added;
    std::size_t addedSize = 0;
    // Parsed at depth 8, so the added box is never split into children and goes into the track
    // exactly as given.
    if (!ParseBox(edit.videoTrakBox.data(), edit.videoTrakBox.size(), &added, &addedSize, 8, error)) return false;
    video->children.push_back(std::move(added));
  }
  out->clear();
  Serialize(root, out);
  return true;
}

// The size field counts the 8-byte header, the 16-byte extended type and the payload.
Bytes MakeUuidBox(const std::uint8_t (&uuid)[16], const Bytes& payload) {
  Bytes box;
  PutBe(&box, 8 + 16 + payload.size(), 4);
  PutBe(&box, Fourcc("uuid"), 4);
  box.insert(box.end(), uuid, uuid + 16);
  box.insert(box.end(), payload.begin(), payload.end());
  return box;
}

}  // namespace kv::transcode
