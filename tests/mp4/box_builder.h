#pragma once
// Builds small MP4 files box by box, so that tests can forge single fields.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace kv::mp4test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Be16(std::uint32_t v) { return {std::uint8_t(v >> 8), std::uint8_t(v)}; }
inline Bytes Be32(std::uint32_t v) {
  return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}
inline Bytes Be64(std::uint64_t v) {
  Bytes b = Be32(std::uint32_t(v >> 32));
  Bytes low = Be32(std::uint32_t(v));
  b.insert(b.end(), low.begin(), low.end());
  return b;
}
inline Bytes Zeros(std::size_t n) { return Bytes(n, 0); }
inline Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes Box(const char* type, const Bytes& payload) {
  return Cat({Be32(static_cast<std::uint32_t>(payload.size() + 8)), Text(type), payload});
}
inline Bytes FullBox(const char* type, std::uint8_t version, std::uint32_t flags, const Bytes& payload) {
  return Box(type, Cat({Be32((std::uint32_t(version) << 24) | flags), payload}));
}

// One track of a forged movie: its handler and the boxes of its sample table. The
// defaults describe `count` samples of `size` bytes in one chunk at `offset`,
// 40 ms apart at time scale 1000.
struct TrackSpec {
  const char* handler = "vide";
  std::uint32_t fileTrackId = 1;
  std::uint32_t count = 4, size = 10;
  std::uint64_t offset = 0;
  Bytes stsd, stts, stsc, stsz, stco, ctts, stss, edts;
  bool omitStsz = false;

  void FillDefaults() {
    if (stsd.empty()) {
      bool video = std::strcmp(handler, "vide") == 0;
      Bytes entry = video ? Box("avc1", Cat({Zeros(6), Be16(1), Zeros(16), Be16(64), Be16(48), Zeros(50)}))
                          : Box("mp4a", Cat({Zeros(6), Be16(1), Zeros(8), Be16(2), Be16(16), Zeros(4),
                                              Be32(48000u << 16)}));
      stsd = FullBox("stsd", 0, 0, Cat({Be32(1), entry}));
    }
    if (stts.empty()) stts = FullBox("stts", 0, 0, Cat({Be32(1), Be32(count), Be32(40)}));
    if (stsc.empty()) stsc = FullBox("stsc", 0, 0, Cat({Be32(1), Be32(1), Be32(count), Be32(1)}));
    if (stsz.empty() && !omitStsz) stsz = FullBox("stsz", 0, 0, Cat({Be32(size), Be32(count)}));
    if (stco.empty()) stco = FullBox("stco", 0, 0, Cat({Be32(1), Be32(static_cast<std::uint32_t>(offset))}));
  }

  Bytes Trak() {
    FillDefaults();
    Bytes tkhd = FullBox("tkhd", 0, 1, Cat({Zeros(8), Be32(fileTrackId), Zeros(4 + 4 + 8 + 8 + 36), Zeros(8)}));
    Bytes mdhd = FullBox("mdhd", 0, 0, Cat({Zeros(8), Be32(1000), Be32(count * 40), Be16(0x55C4), Zeros(2)}));
    Bytes hdlr = FullBox("hdlr", 0, 0, Cat({Zeros(4), Text(handler), Zeros(12), Bytes{0}}));
    Bytes stbl = Box("stbl", Cat({stsd, stts, ctts, stss, stsc, stsz, stco}));
    Bytes minf = Box("minf", stbl);
    return Box("trak", Cat({tkhd, edts, Box("mdia", Cat({mdhd, hdlr, minf}))}));
  }
};

// ftyp, then an mdat of `mdatPayload` bytes (the media data starts at offset 24),
// then a moov with the tracks and `extraMoov` (mvex and the like), then `tail`.
inline Bytes MovieFile(std::vector<TrackSpec> tracks, std::size_t mdatPayload, const Bytes& extraMoov = {},
                       const Bytes& tail = {}) {
  Bytes ftyp = Box("ftyp", Cat({Text("isom"), Be32(0)}));
  Bytes data(mdatPayload);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  Bytes moovBody = FullBox("mvhd", 0, 0, Cat({Zeros(8), Be32(1000), Be32(0), Zeros(80)}));
  for (TrackSpec& t : tracks) moovBody = Cat({moovBody, t.Trak()});
  return Cat({ftyp, Box("mdat", data), Box("moov", Cat({moovBody, extraMoov})), tail});
}

// Where the media data of MovieFile starts.
constexpr std::uint64_t kMovieDataStart = 24;

}  // namespace kv::mp4test
