// Sample entries by codec: avc1/avcC, hvc1/hvcC, mp4v and mp4a with esds, samr and
// sawb with damr, sowt, and the 3GPP timed-text entry.
#include "mp4/muxer_stsd.h"

#include "mp4/annexb.h"
#include "mp4/byte_writer.h"
#include "bmff/fourcc.h"

namespace kv::mp4 {

namespace {

// Decides which fields and child boxes follow the entry header.
enum class EntryKind { kAvc, kHevc, kMpeg4Video, kMpeg4Audio, kAmr, kPcm, kText, kPlain };

struct EntryChoice {
  EntryKind kind;
  std::uint32_t type;                  // sample entry type written
  std::uint8_t objectType = 0;         // esds objectTypeIndication
};

// Several input codes share one entry type; an unknown code is written as its own type with the
// plain layout.
EntryChoice ChooseEntry(const MuxTrack& track) {
  switch (track.codec) {
    case Fourcc("264 "):
    case Fourcc("avc1"):
      return {EntryKind::kAvc, Fourcc("avc1")};
    case Fourcc("hevc"):
    case Fourcc("hvc1"):
      return {EntryKind::kHevc, Fourcc("hvc1")};
    case Fourcc("hev1"):
      return {EntryKind::kHevc, Fourcc("hev1")};
    case Fourcc("mp4v"):
    case Fourcc("m4vs"):
      return {EntryKind::kMpeg4Video, Fourcc("mp4v"), 0x20};
    case Fourcc("aac "):
    case Fourcc("mp4a"):
    case Fourcc("bsac"):
      return {EntryKind::kMpeg4Audio, Fourcc("mp4a"), 0x40};
    case Fourcc("mp3 "):
      return {EntryKind::kMpeg4Audio, Fourcc("mp4a"), 0x6B};
    case Fourcc("samr"):
    case Fourcc("amrn"):
      return {EntryKind::kAmr, Fourcc("samr")};
    case Fourcc("sawb"):
    case Fourcc("amrw"):
      return {EntryKind::kAmr, Fourcc("sawb")};
    case Fourcc("sowt"):
      return {EntryKind::kPcm, Fourcc("sowt")};
    case Fourcc("qcp "):
    case Fourcc("qclp"):
      return {EntryKind::kPlain, Fourcc("sqcp")};
    case Fourcc("tx3g"):
      return {EntryKind::kText, Fourcc("tx3g")};
    default:
      return {EntryKind::kPlain, track.codec};
  }
}

void VisualFields(ByteWriter& w, const MuxTrack& track) {
  // Six reserved zero bytes then data reference index 1, the same opening every entry kind writes.
  w.Zeros(6);
  w.U16(1);  // data reference index
  w.Zeros(2 + 2 + 12);
  w.U16(track.width);
  w.U16(track.height);
  w.U32(0x00480000);  // 72 dpi
  w.U32(0x00480000);
  w.U32(0);
  w.U16(1);  // frame count
  w.Zeros(32);  // compressor name
  w.U16(0x0018);
  w.U16(0xFFFF);
}

void AudioFields(ByteWriter& w, const MuxTrack& track, std::uint32_t sampleBits) {
  w.Zeros(6);
  w.U16(1);
  w.Zeros(8);
  // Zero channels are written as 2.
  w.U16(track.channels ? track.channels : 2);
  w.U16(sampleBits);
  w.U16(0);
  w.U16(0);
  // The rate is a 16.16 fixed value, so 44100 becomes 44100 << 16, and a rate above 0xFFFF cannot
  // fit and is written as 0.
  w.U32(track.sampleRate <= 0xFFFF ? track.sampleRate << 16 : 0);
}

void Btrt(ByteWriter& w, const MuxTrack& track) {
  std::size_t box = w.BeginBox(Fourcc("btrt"));
  // The buffer size, then bitRate as both maximum and average rate.
  w.U32(track.maxSampleSize);
  w.U32(track.bitRate);
  w.U32(track.bitRate);
  w.EndBox(box);
}

// A descriptor tag with its length in the four-byte form.
void Descriptor(ByteWriter& w, std::uint32_t tag, std::size_t length) {
  // Lengths always use four 7-bit groups, high to low, with 0x80 on all but the last; length 200
  // writes 0x80 0x80 0x81 0x48.
  w.U8(tag);
  w.U8(0x80 | ((length >> 21) & 0x7F));
  w.U8(0x80 | ((length >> 14) & 0x7F));
  w.U8(0x80 | ((length >> 7) & 0x7F));
  w.U8(length & 0x7F);
}

void Esds(ByteWriter& w, const MuxTrack& track, std::uint8_t objectType, bool audio) {
  const std::vector<std::uint8_t>& config = track.decoderConfig;
  // Sizes come first because each length precedes its body, and each nested descriptor header is 5
  // bytes. A 2-byte config gives 7 for the specific info, 20 for the decoder config and 3 + 5 + 20
  // + 5 + 1 = 34 for the ES descriptor.
  std::size_t specific = config.empty() ? 0 : 5 + config.size();
  std::size_t decoderConfig = 13 + specific;
  std::size_t es = 3 + 5 + decoderConfig + 5 + 1;
  std::size_t box = w.BeginFullBox(Fourcc("esds"), 0, 0);
  Descriptor(w, 3, es);
  w.U16(track.id);
  w.U8(0);
  Descriptor(w, 4, decoderConfig);
  w.U8(objectType);
  w.U8(audio ? 0x15 : 0x11);  // stream type, upstream 0, reserved 1
  w.U24(track.maxSampleSize);
  w.U32(track.bitRate);
  w.U32(track.bitRate);
  if (!config.empty()) {
    Descriptor(w, 5, config.size());
    w.Bytes(config.data(), config.size());
  }
  Descriptor(w, 6, 1);
  w.U8(2);  // predefined SL configuration for MP4 files
  w.EndBox(box);
}

// avcC or hvcC: the configuration as given when it is already a record, else built from
// the byte-stream parameter sets.
void CodecConfig(ByteWriter& w, const MuxTrack& track, bool hevc) {
  const std::vector<std::uint8_t>& config = track.decoderConfig;
  if (config.empty()) return;
  std::vector<std::uint8_t> record;
  // A configuration that begins with a start code is built into a record from its parameter sets;
  // anything else is copied as given, and an empty record writes no box.
  if (StartsWithStartCode(config.data(), config.size()))
    record = hevc ? BuildHevcConfig(config.data(), config.size()) : BuildAvcConfig(config.data(), config.size());
  else
    record = config;
  if (record.empty()) return;
  std::size_t box = w.BeginBox(hevc ? Fourcc("hvcC") : Fourcc("avcC"));
  w.Bytes(record.data(), record.size());
  w.EndBox(box);
}

void Damr(ByteWriter& w) {
  std::size_t box = w.BeginBox(Fourcc("damr"));
  w.U32(0);       // vendor
  w.U8(0);        // decoder version
  w.U16(0x81FF);  // every mode
  w.U8(0);        // mode change period
  w.U8(1);        // frames per sample
  w.EndBox(box);
}

void TextFields(ByteWriter& w, const MuxTrack& track) {
  w.Zeros(6);
  w.U16(1);
  w.U32(track.textDisplayFlags);
  w.U8(1);  // centred
  w.U8(0xFF);  // bottom
  w.U32(0);    // transparent background
  // The four textBox values are written as 16-bit edges in their stored order.
  for (std::uint32_t edge : track.textBox) w.U16(edge);
  // Default style: characters 0..0, font 1, plain, 18 points, white.
  w.U16(0);
  w.U16(0);
  w.U16(1);
  w.U8(0);
  w.U8(18);
  w.U32(0xFFFFFFFF);
  // One font entry, id 1, matching the font id of the default style above.
  std::size_t ftab = w.BeginBox(Fourcc("ftab"));
  w.U16(1);
  w.U16(1);
  w.U8(5);
  w.Bytes("Serif", 5);
  w.EndBox(ftab);
}

}  // namespace

std::vector<std::uint8_t> BuildStsd(const MuxTrack& track) {
  ByteWriter w;
  std::size_t stsd = w.BeginFullBox(Fourcc("stsd"), 0, 0);
  // Entry count: each track gets exactly one sample entry.
  w.U32(1);
  EntryChoice choice = ChooseEntry(track);
  std::size_t entry = w.BeginBox(choice.type);
  // These flags steer only the plain layout; the other kinds pick their fields by codec, whatever
  // the handler.
  bool video = track.handler == Fourcc("vide");
  bool audio = track.handler == Fourcc("soun");
  switch (choice.kind) {
    case EntryKind::kAvc:
    case EntryKind::kHevc:
      VisualFields(w, track);
      CodecConfig(w, track, choice.kind == EntryKind::kHevc);
      Btrt(w, track);
      break;
    case EntryKind::kMpeg4Video:
      VisualFields(w, track);
      Esds(w, track, choice.objectType, false);
      break;
    case EntryKind::kMpeg4Audio:
      AudioFields(w, track, 16);
      Esds(w, track, choice.objectType, true);
      break;
    case EntryKind::kAmr:
      AudioFields(w, track, 16);
      Damr(w);
      break;
    case EntryKind::kPcm:
      AudioFields(w, track, 16);
      break;
    case EntryKind::kText:
      TextFields(w, track);
      break;
    case EntryKind::kPlain:
      // A plain entry for a track that is neither video nor sound carries only the common header.
      if (video)
        VisualFields(w, track);
      else if (audio)
        AudioFields(w, track, track.sampleBits ? track.sampleBits : 16);
      else {
        w.Zeros(6);
        w.U16(1);
      }
      break;
  }
  w.EndBox(entry);
  w.EndBox(stsd);
  return std::move(w.bytes());
}

}  // namespace kv::mp4
