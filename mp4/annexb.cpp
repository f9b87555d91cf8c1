/*
 * Reads H.264 and HEVC byte streams. They are split into NAL units at 00 00 01 start codes,
 * rewritten with four-byte big-endian lengths, and turned into avcC or hvcC decoder configuration
 * records. A bit reader that drops emulation-prevention bytes reads the few SPS fields the records
 * repeat. NalUnit entries point into the caller's buffer, so that buffer must outlive them; the
 * builders copy the bytes out.
 */
#include "mp4/annexb.h"

#include "mp4/byte_writer.h"

namespace kv::mp4 {

namespace {

// Reads the bits of a NAL unit's payload with the emulation-prevention bytes removed.
class BitReader {
 public:
  // After two zero bytes a 03 is dropped and the count restarts, so 00 00 03 01 reads as 00 00 01.
  BitReader(const std::uint8_t* data, std::size_t size) {
    rbsp_.reserve(size);
    int zeros = 0;
    for (std::size_t i = 0; i < size; ++i) {
      if (zeros >= 2 && data[i] == 3) {
        zeros = 0;
        continue;
      }
      zeros = data[i] == 0 ? zeros + 1 : 0;
      rbsp_.push_back(data[i]);
    }
  }
  bool ok() const { return ok_; }
  // Most significant bit first. Reading past the end yields zero bits and clears ok_.
  std::uint32_t Bits(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | Bit();
    return v;
  }
  void Skip(int n) {
    for (int i = 0; i < n; ++i) Bit();
  }
  // Exp-Golomb code ue(v).
  std::uint32_t Ue() {
    // Leading zeros up to a 1, then that many bits: 00101 has two zeros, then "01", giving 3 + 1 =
    // 4. Thirty-two zeros or more fail.
    int zeros = 0;
    while (ok_ && Bit() == 0 && zeros < 32) ++zeros;
    if (zeros >= 32) {
      ok_ = false;
      return 0;
    }
    return ((1u << zeros) - 1) + Bits(zeros);
  }

 private:
  std::uint32_t Bit() {
    if (bit_ >= rbsp_.size() * 8) {
      ok_ = false;
      return 0;
    }
    std::uint32_t b = (rbsp_[bit_ / 8] >> (7 - bit_ % 8)) & 1;
    ++bit_;
    return b;
  }

  std::vector<std::uint8_t> rbsp_;
  std::size_t bit_ = 0;
  bool ok_ = true;
};

// Chroma format and bit depths of an H.264 SPS of a high profile.
struct AvcChroma {
  bool present = false;
  std::uint32_t chromaFormat = 1, bitDepthLuma = 0, bitDepthChroma = 0;
};

// Only profiles 100, 110, 122 and 144 are read. Byte 0 is the NAL header, and bytes 1 to 3 are
// profile, constraint flags and level, so the bits start at byte 4.
AvcChroma ReadAvcChroma(const NalUnit& sps) {
  AvcChroma chroma;
  if (sps.size < 4) return chroma;
  std::uint32_t profile = sps.data[1];
  if (profile != 100 && profile != 110 && profile != 122 && profile != 144) return chroma;
  BitReader bits(sps.data + 4, sps.size - 4);
  bits.Ue();  // seq_parameter_set_id
  chroma.chromaFormat = bits.Ue();
  // separate_colour_plane_flag.
  if (chroma.chromaFormat == 3) bits.Skip(1);
  // Both depths are minus 8. They must fit the record's three-bit fields and the format its two
  // bits, hence the limits below.
  chroma.bitDepthLuma = bits.Ue();
  chroma.bitDepthChroma = bits.Ue();
  chroma.present = bits.ok() && chroma.chromaFormat <= 3 && chroma.bitDepthLuma <= 7 && chroma.bitDepthChroma <= 7;
  return chroma;
}

// Fields of an HEVC SPS that the configuration record repeats.
struct HevcSpsInfo {
  bool ok = false;
  std::uint8_t profileTierLevel[12] = {};  // profile space/tier/idc, compatibility, constraints, level
  std::uint32_t maxSubLayersMinus1 = 0, temporalIdNesting = 0;
  std::uint32_t chromaFormat = 1, bitDepthLuma = 0, bitDepthChroma = 0;
};

HevcSpsInfo ReadHevcSps(const NalUnit& sps) {
  HevcSpsInfo info;
  if (sps.size < 3) return info;
  // Past the two-byte NAL header; the four skipped bits are the VPS id.
  BitReader bits(sps.data + 2, sps.size - 2);
  bits.Skip(4);
  info.maxSubLayersMinus1 = bits.Bits(3);
  info.temporalIdNesting = bits.Bits(1);
  // The general profile_tier_level: 96 bits copied straight into the record.
  for (auto& b : info.profileTierLevel) b = static_cast<std::uint8_t>(bits.Bits(8));
  // maxSubLayersMinus1 is three bits wide, so at most 7 entries are used.
  std::uint32_t profilePresent[8] = {}, levelPresent[8] = {};
  for (std::uint32_t i = 0; i < info.maxSubLayersMinus1; ++i) {
    profilePresent[i] = bits.Bits(1);
    levelPresent[i] = bits.Bits(1);
  }
  // With sub-layers, two reserved bits fill each slot up to 8.
  if (info.maxSubLayersMinus1 > 0)
    for (std::uint32_t i = info.maxSubLayersMinus1; i < 8; ++i) bits.Skip(2);
  for (std::uint32_t i = 0; i < info.maxSubLayersMinus1; ++i) {
    // 88 bits of sub-layer profile and 8 bits of level.
    if (profilePresent[i]) bits.Skip(88);
    if (levelPresent[i]) bits.Skip(8);
  }
  bits.Ue();  // sps_seq_parameter_set_id
  info.chromaFormat = bits.Ue();
  if (info.chromaFormat == 3) bits.Skip(1);
  bits.Ue();  // width
  bits.Ue();  // height
  // conformance_window_flag, followed by four offsets.
  if (bits.Bits(1)) {
    for (int i = 0; i < 4; ++i) bits.Ue();  // conformance window
  }
  info.bitDepthLuma = bits.Ue();
  info.bitDepthChroma = bits.Ue();
  info.ok = bits.ok() && info.chromaFormat <= 3 && info.bitDepthLuma <= 7 && info.bitDepthChroma <= 7;
  return info;
}

}  // namespace

// A four-byte start code 00 00 00 01 is found at its second byte.
std::size_t FindStartCode(const std::uint8_t* data, std::size_t size, std::size_t from) {
  for (std::size_t i = from; i + 3 <= size; ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
  return size;
}

bool StartsWithStartCode(const std::uint8_t* data, std::size_t size) {
  if (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) return true;
  return size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1;
}

// Bytes before the first start code are skipped. The trim below also drops the leading zero of a
// four-byte code, and units left empty are not kept.
std::vector<NalUnit> SplitNalUnits(const std::uint8_t* data, std::size_t size) {
  std::vector<NalUnit> units;
  std::size_t code = FindStartCode(data, size, 0);
  while (code < size) {
    std::size_t start = code + 3;
    std::size_t next = FindStartCode(data, size, start);
    std::size_t end = next;
    while (end > start && data[end - 1] == 0) --end;  // zero bytes belong to the next start code
    if (end > start) units.push_back(NalUnit{data + start, end - start});
    code = next;
  }
  return units;
}

// out is cleared first; each unit gets a 32-bit length whatever its start code was.
void StartCodesToLengths(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
  out.clear();
  out.reserve(size + 16);
  for (const NalUnit& nal : SplitNalUnits(data, size)) {
    std::uint8_t length[4];
    WriteBe32(length, static_cast<std::uint32_t>(nal.size));
    out.insert(out.end(), length, length + 4);
    out.insert(out.end(), nal.data, nal.data + nal.size);
  }
}

std::vector<std::uint8_t> BuildAvcConfig(const std::uint8_t* data, std::size_t size) {
  std::vector<NalUnit> sps, pps;
  for (const NalUnit& nal : SplitNalUnits(data, size)) {
    // The low five bits are the type: 7 is SPS and 8 is PPS. An SPS needs four bytes for profile,
    // compatibility and level, and each size must fit the record's 16-bit length.
    std::uint32_t type = nal.data[0] & 0x1F;
    if (type == 7 && nal.size >= 4 && nal.size <= 0xFFFF) sps.push_back(nal);
    if (type == 8 && nal.size <= 0xFFFF) pps.push_back(nal);
  }
  // The SPS count has five bits and the PPS count eight. Any failure gives an empty record.
  if (sps.empty() || sps.size() > 31 || pps.size() > 255) return {};
  ByteWriter w;
  w.U8(1);
  w.U8(sps[0].data[1]);  // profile
  w.U8(sps[0].data[2]);  // compatibility
  w.U8(sps[0].data[3]);  // level
  // Six reserved bits and lengthSizeMinusOne 3.
  w.U8(0xFF);            // four-byte lengths
  // Three reserved bits over the five-bit SPS count.
  w.U8(0xE0 | static_cast<std::uint32_t>(sps.size()));
  for (const NalUnit& nal : sps) {
    w.U16(static_cast<std::uint32_t>(nal.size));
    w.Bytes(nal.data, nal.size);
  }
  w.U8(static_cast<std::uint32_t>(pps.size()));
  for (const NalUnit& nal : pps) {
    w.U16(static_cast<std::uint32_t>(nal.size));
    w.Bytes(nal.data, nal.size);
  }
  AvcChroma chroma = ReadAvcChroma(sps[0]);
  // The chroma extension is written only when the first SPS yielded valid values.
  if (chroma.present) {
    w.U8(0xFC | chroma.chromaFormat);
    w.U8(0xF8 | chroma.bitDepthLuma);
    w.U8(0xF8 | chroma.bitDepthChroma);
    w.U8(0);  // no SPS extensions
  }
  return std::move(w.bytes());
}

std::vector<std::uint8_t> BuildHevcConfig(const std::uint8_t* data, std::size_t size) {
  std::vector<NalUnit> arrays[3];  // VPS, SPS, PPS
  for (const NalUnit& nal : SplitNalUnits(data, size)) {
    if (nal.size < 2 || nal.size > 0xFFFF) continue;
    // Bits 1 to 6 of the header are the type: 32 VPS, 33 SPS and 34 PPS, indexed as type minus 32.
    std::uint32_t type = (nal.data[0] >> 1) & 0x3F;
    if (type >= 32 && type <= 34) arrays[type - 32].push_back(nal);
  }
  if (arrays[1].empty()) return {};
  HevcSpsInfo sps = ReadHevcSps(arrays[1][0]);
  // An SPS whose fields did not read gives an empty record too.
  if (!sps.ok) return {};
  ByteWriter w;
  w.U8(1);
  w.Bytes(sps.profileTierLevel, sizeof sps.profileTierLevel);
  w.U16(0xF000);  // min_spatial_segmentation_idc 0
  w.U8(0xFC);     // parallelism unknown
  w.U8(0xFC | sps.chromaFormat);
  w.U8(0xF8 | sps.bitDepthLuma);
  w.U8(0xF8 | sps.bitDepthChroma);
  w.U16(0);  // average frame rate unknown
  // Constant frame rate 0, temporal layers in three bits, the nesting flag, and lengthSizeMinusOne
  // 3. With no sub-layers and nesting set this is 0x0F.
  w.U8(((sps.maxSubLayersMinus1 + 1) << 3) | (sps.temporalIdNesting << 2) | 3);
  std::uint32_t arrayCount = 0;
  // Only the parameter-set types present get an array.
  for (const auto& a : arrays) arrayCount += a.empty() ? 0 : 1;
  w.U8(arrayCount);
  for (std::uint32_t i = 0; i < 3; ++i) {
    if (arrays[i].empty()) continue;
    // array_completeness set, over the NAL type.
    w.U8(0x80 | (32 + i));  // complete array of this NAL type
    w.U16(static_cast<std::uint32_t>(arrays[i].size()));
    for (const NalUnit& nal : arrays[i]) {
      w.U16(static_cast<std::uint32_t>(nal.size));
      w.Bytes(nal.data, nal.size);
    }
  }
  return std::move(w.bytes());
}

}  // namespace kv::mp4
