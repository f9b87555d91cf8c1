// The sample description (stsd) and the codec configuration boxes inside its entries:
// avcC and hvcC (ISO/IEC 14496-15), esds (ISO/IEC 14496-14), alac, btrt.
#include <algorithm>

#include "mp4/box_parse.h"
#include "bmff/fourcc.h"

namespace kv::mp4 {

namespace {

// Fixed fields in front of the child boxes of a sample entry, after its 8-byte header.
constexpr std::size_t kVisualEntryFields = 78;
constexpr std::size_t kAudioEntryFields = 28;

void ParseVisualFields(Track& track, ByteReader& in) {
  in.Skip(6 + 2 + 2 + 2 + 12);
  track.width = in.U16();
  track.height = in.U16();
  in.Skip(kVisualEntryFields - 28);
}

// Audio entries; QuickTime sound descriptions of versions 1 and 2 add fields.
void ParseAudioFields(Track& track, ByteReader& in) {
  in.Skip(6 + 2);
  std::uint16_t version = in.U16();
  in.Skip(2 + 4);
  track.channels = in.U16();
  track.sampleBits = in.U16();
  in.Skip(2 + 2);
  track.sampleRate = in.U32() >> 16;
  if (version == 1) {
    in.Skip(16);
  } else if (version == 2) {
    in.Skip(4);
    std::uint64_t rateBits = in.U64();
    double rate;
    static_assert(sizeof rate == sizeof rateBits, "IEEE double");
    __builtin_memcpy(&rate, &rateBits, sizeof rate);
    track.channels = in.U32();
    in.Skip(4);
    track.sampleBits = in.U32();
    in.Skip(12);
    if (rate > 0 && rate < 1e7) track.sampleRate = static_cast<std::uint32_t>(rate);
  }
}

// 3GPP timed text (tx3g): display flags, justification, colour, then the text box.
void ParseTextFields(Track& track, ByteReader& in) {
  in.Skip(6 + 2);
  track.textDisplayFlags = in.U32();
  in.Skip(1 + 1 + 4);
  for (auto& edge : track.textBox) edge = in.U16();
  in.Skip(12);  // default style
}

// Channel count and sample rate from an AudioSpecificConfig.
void ReadAudioSpecificConfig(Track& track, const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  std::uint32_t bits = (std::uint32_t(data[0]) << 8) | data[1];
  std::uint32_t objectType = bits >> 11;
  std::uint32_t frequencyIndex = (bits >> 7) & 0xF;
  std::uint32_t channelConfig = (bits >> 3) & 0xF;
  if (objectType == 31) return;  // escaped object types: keep the entry's values
  static const std::uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                         22050, 16000, 12000, 11025, 8000,  7350};
  if (frequencyIndex < 13 && track.sampleRate == 0) track.sampleRate = kRates[frequencyIndex];
  static const std::uint32_t kChannels[] = {0, 1, 2, 3, 4, 5, 6, 8};
  if (channelConfig >= 1 && channelConfig <= 7) track.channels = kChannels[channelConfig];
}

// An MPEG-4 descriptor header: tag and a length of up to four 7-bit groups, bounded by
// what the box holds.
bool ReadDescriptor(ByteReader& in, std::uint8_t* tag, std::size_t* length) {
  *tag = in.U8();
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    std::uint8_t b = in.U8();
    value = (value << 7) | (b & 0x7F);
    if (!(b & 0x80)) break;
  }
  if (!in.ok()) return false;
  *length = std::min<std::size_t>(value, in.remaining());
  return true;
}

}  // namespace

int ParseStsd(ParseContext& ctx, ByteReader& in, std::uint64_t fileOffset) {
  Track& track = *ctx.track;
  in.Skip(4);
  std::uint32_t count = in.U32();
  if (!in.ok() || count == 0 || track.hasDescription) return 0;
  // Only the first entry describes the track.
  if (!in.Has(8)) return 0;
  std::size_t entryStart = in.position();
  std::uint64_t entrySize = in.U32();
  std::uint32_t entryType = in.U32();
  if (entrySize < 8) return 0;
  entrySize = std::min<std::uint64_t>(entrySize, in.remaining() + 8);
  const std::uint8_t* body = in.current();
  ByteReader entry(body, static_cast<std::size_t>(entrySize - 8));
  track.codec = entryType;
  track.hasDescription = true;
  std::size_t fields = 0;
  switch (track.handler) {
    case Fourcc("vide"):
      ParseVisualFields(track, entry);
      fields = kVisualEntryFields;
      break;
    case Fourcc("soun"):
      ParseAudioFields(track, entry);
      fields = entry.position();
      if (fields < kAudioEntryFields) fields = kAudioEntryFields;
      break;
    default:
      if (entryType == Fourcc("tx3g")) {
        ParseTextFields(track, entry);
        fields = entry.position();
      } else {
        fields = 8;
      }
      break;
  }
  if (!entry.ok() || fields > entry.size()) return 0;
  std::uint32_t outer = ctx.container;
  ctx.container = entryType;
  int result = ReadChildren(ctx, body + fields, entry.size() - fields, false, fileOffset + entryStart + 8 + fields);
  ctx.container = outer;
  // A protected entry (encv, enca) carries the original format in its sinf.
  if (track.protection.originalFormat != 0 && (entryType == Fourcc("encv") || entryType == Fourcc("enca")))
    track.codec = track.protection.originalFormat;
  return result;
}

void ParseAvcC(Track& track, ByteReader& in) {
  track.decoderConfig.assign(in.current(), in.current() + in.remaining());
}

void ParseHvcC(Track& track, ByteReader& in) {
  track.decoderConfig.assign(in.current(), in.current() + in.remaining());
}

void ParseAlac(Track& track, ByteReader& in) {
  if (!in.Has(4)) return;
  in.Skip(4);  // version and flags
  track.decoderConfig.assign(in.current(), in.current() + in.remaining());
}

void ParseBtrt(Track& track, ByteReader& in) {
  in.Skip(4 + 4);  // buffer size, maximum rate
  std::uint32_t average = in.U32();
  if (in.ok() && average != 0) track.fileBitRate = average;
}

// ES_Descriptor > DecoderConfigDescriptor > DecoderSpecificInfo.
void ParseEsds(Track& track, ByteReader& in) {
  in.Skip(4);
  std::uint8_t tag;
  std::size_t length;
  if (!ReadDescriptor(in, &tag, &length) || tag != 3) return;
  ByteReader es(in.current(), length);
  es.Skip(2);
  std::uint8_t esFlags = es.U8();
  if (esFlags & 0x80) es.Skip(2);
  if (esFlags & 0x40) es.Skip(es.U8());
  if (esFlags & 0x20) es.Skip(2);
  if (!ReadDescriptor(es, &tag, &length) || tag != 4) return;
  ByteReader config(es.current(), length);
  config.Skip(1 + 1 + 3 + 4);  // object type, stream type, buffer size, maximum rate
  std::uint32_t average = config.U32();
  if (!config.ok()) return;
  if (average != 0) track.fileBitRate = average;
  if (!ReadDescriptor(config, &tag, &length) || tag != 5) return;
  track.decoderConfig.assign(config.current(), config.current() + length);
  if (track.handler == Fourcc("soun")) ReadAudioSpecificConfig(track, config.current(), length);
}

}  // namespace kv::mp4
