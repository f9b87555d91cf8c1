// Protection boxes of common encryption (ISO/IEC 23001-7: frma, schm, tenc, saiz,
// senc, pssh) and the uuid boxes that carried the same records before it.
#include <cstring>

#include "mp4/box_parse.h"
#include "bmff/fourcc.h"

namespace kv::mp4 {

namespace {

const std::uint8_t kUuidProtectionSystem[16] = {0xd0, 0x8a, 0x4f, 0x18, 0x10, 0xf3, 0x4a, 0x82,
                                                0xb6, 0xc8, 0x32, 0xd8, 0xab, 0xa1, 0x83, 0xd3};
const std::uint8_t kUuidTrackEncryption[16] = {0x89, 0x74, 0xdb, 0xce, 0x7b, 0xe7, 0x4c, 0x51,
                                               0x84, 0xf9, 0x71, 0x48, 0xf9, 0x88, 0x25, 0x54};
const std::uint8_t kUuidSampleEncryption[16] = {0xa2, 0x39, 0x4f, 0x52, 0x5a, 0x9b, 0x4f, 0x14,
                                                0xa2, 0x44, 0x6c, 0x42, 0x7c, 0x64, 0x8d, 0xf4};
// A protection system's identifier used as a uuid box type: the box holds that
// system's header data.
const std::uint8_t kUuidSystemHeader[16] = {0x9a, 0x04, 0xf0, 0x79, 0x98, 0x40, 0x42, 0x86,
                                            0xab, 0x92, 0xe6, 0x5b, 0xe0, 0x88, 0x5f, 0x95};

// The track a protection box belongs to: the trak being read or the track fragment's.
Track* ProtectedTrack(ParseContext& ctx) {
  if (ctx.track) return ctx.track;
  if (ctx.traf) return ctx.traf->track;
  return nullptr;
}

void StoreSystemHeader(MP4Spliter& reader, std::uint32_t scheme, const std::uint8_t* systemId, ByteReader& in) {
  std::uint32_t size = in.U32();
  const std::uint8_t* data = in.Bytes(size);
  if (!data) return;
  reader.protectionScheme = scheme;
  std::memcpy(reader.protectionSystemId, systemId, 16);
  reader.protectionData.assign(data, data + size);
}

void StoreTrackEncryption(Track& track, std::uint8_t isProtected, std::uint8_t ivSize, const std::uint8_t* keyId) {
  track.protection.hasTrackEncryption = true;
  track.protection.isProtected = isProtected;
  track.protection.ivSize = ivSize;
  std::memcpy(track.protection.keyId, keyId, 16);
}

// Sample encryption: a count and then per-sample IVs (and subsample maps). The
// records are kept as they are; the count is bounded by the bytes present.
void StoreSampleEncryption(Track& track, ByteReader& in) {
  std::uint32_t count = in.U32();
  if (!in.ok() || count > in.remaining()) return;
  track.protection.sampleEncryptionCount = count;
  track.protection.sampleEncryption.assign(in.current(), in.current() + in.remaining());
}

}  // namespace

void ParseFrma(ParseContext& ctx, ByteReader& in) {
  Track* track = ProtectedTrack(ctx);
  std::uint32_t format = in.U32();
  if (track && in.ok()) track->protection.originalFormat = format;
}

void ParseSchm(ParseContext& ctx, ByteReader& in) {
  Track* track = ProtectedTrack(ctx);
  in.Skip(4);
  std::uint32_t scheme = in.U32();
  std::uint32_t version = in.U32();
  if (!track || !in.ok()) return;
  track->protection.schemeType = scheme;
  track->protection.schemeVersion = version;
}

void ParseTenc(ParseContext& ctx, ByteReader& in) {
  Track* track = ProtectedTrack(ctx);
  in.Skip(4 + 2);  // version and flags, reserved or pattern
  std::uint8_t isProtected = in.U8();
  std::uint8_t ivSize = in.U8();
  const std::uint8_t* keyId = in.Bytes(16);
  if (track && keyId) StoreTrackEncryption(*track, isProtected, ivSize, keyId);
}

void ParseSaiz(ParseContext& ctx, ByteReader& in) {
  Track* track = ProtectedTrack(ctx);
  std::uint32_t flags = in.U32() & 0xFFFFFF;
  if (flags & 1) in.Skip(8);
  std::uint8_t defaultSize = in.U8();
  std::uint32_t count = in.U32();
  if (!track || !in.ok()) return;
  if (defaultSize == 0 && !in.Has(count)) return;  // one size byte per sample must be present
  track->protection.auxDefaultSize = defaultSize;
  track->protection.auxSampleCount = count;
  if (defaultSize == 0)
    track->protection.auxSizes.assign(in.current(), in.current() + count);
  else
    track->protection.auxSizes.clear();
}

void ParseSenc(ParseContext& ctx, ByteReader& in) {
  Track* track = ProtectedTrack(ctx);
  in.Skip(4);
  if (track && in.ok()) StoreSampleEncryption(*track, in);
}

void ParsePssh(ParseContext& ctx, ByteReader& in) {
  std::uint8_t version = in.U8();
  in.Skip(3);
  const std::uint8_t* systemId = in.Bytes(16);
  if (!systemId) return;
  if (version > 0) {
    std::uint32_t keyCount = in.U32();
    if (!in.Skip(16ull * keyCount)) return;
  }
  StoreSystemHeader(*ctx.reader, Fourcc("pssh"), systemId, in);
}

void ParseUuid(ParseContext& ctx, ByteReader& in) {
  const std::uint8_t* userType = in.Bytes(16);
  if (!userType) return;
  if (std::memcmp(userType, kUuidProtectionSystem, 16) == 0) {
    in.Skip(4);
    const std::uint8_t* systemId = in.Bytes(16);
    if (systemId) StoreSystemHeader(*ctx.reader, Fourcc("uuid"), systemId, in);
  } else if (std::memcmp(userType, kUuidSystemHeader, 16) == 0) {
    if (!in.Skip(4)) return;  // version and flags
    ctx.reader->protectionScheme = Fourcc("uuid");
    std::memcpy(ctx.reader->protectionSystemId, userType, 16);
    ctx.reader->protectionData.assign(in.current(), in.current() + in.remaining());
  } else if (std::memcmp(userType, kUuidTrackEncryption, 16) == 0) {
    Track* track = ProtectedTrack(ctx);
    in.Skip(4);
    std::uint32_t algorithm = in.U24();
    std::uint8_t ivSize = in.U8();
    const std::uint8_t* keyId = in.Bytes(16);
    if (track && keyId) StoreTrackEncryption(*track, algorithm != 0 ? 1 : 0, ivSize, keyId);
  } else if (std::memcmp(userType, kUuidSampleEncryption, 16) == 0) {
    Track* track = ProtectedTrack(ctx);
    std::uint32_t flags = in.U32() & 0xFFFFFF;
    if (flags & 1) in.Skip(3 + 1 + 16);  // algorithm, IV size and key id overriding the track's
    if (track && in.ok()) StoreSampleEncryption(*track, in);
  }
  // Every other uuid box is skipped.
}

}  // namespace kv::mp4
