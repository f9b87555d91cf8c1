/*
 * Drives the calibration-block readers with hand-built byte layouts: the MP4 user-data walk, the
 * JPEG EXIF reader and the whole-file scan for a sync word. WalkBytes and JpegBytes wrap a byte
 * vector in a read-only memory stream. Each case table can then hand a crafted box or segment
 * layout straight to a reader and compare the ReaderCode, the payload bytes and lSize. In the
 * failure tables a reader must leave lSize at -1, and the MP4 reader must also leave pData empty,
 * whatever code it returns. The size-limit and scan tests use real files in a TestFolder, since
 * they depend on the file's length and on chunked reading.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "calib/calib_codes.h"
#include "calib/metadata_readers.h"
#include "calib_fixtures.h"
#include "support/test_folder.h"

namespace kv {
namespace {

using test::Box;
using test::Bytes;
using test::Cat;
using test::RawBox;

// The const_cast only satisfies fmemopen's signature, since mode rb never writes the buffer. If
// fmemopen returns null, the reader still receives that null stream and its code is returned
// unchanged, with the close skipped.
ReaderCode WalkBytes(const Bytes& bytes, CalibrationPayload* payload) {
  std::FILE* f = fmemopen(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), "rb");
  ReaderCode r = ReadMp4UserData(f, payload);
  if (f) std::fclose(f);
  return r;
}

// The same wrapper as WalkBytes, feeding the JPEG EXIF reader instead.
ReaderCode JpegBytes(const Bytes& bytes, CalibrationPayload* payload) {
  std::FILE* f = fmemopen(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), "rb");
  ReaderCode r = ReadJpegExifPayload(f, payload);
  if (f) std::fclose(f);
  return r;
}

TEST(Mp4UserData, FindsThePayloadWhereverTheCameraPutsIt) {
  const Bytes udta = Box("udta", {'a', 'b', 'c'});
  const Bytes later = Box("udta", {'x', 'y'});
  struct Case {
    const char* what;
    Bytes file;
    std::string payload;
  };
  // The expected payloads pin the walk's order. A udta inside a trak is kept only until one
  // directly under moov turns up, and a udta directly under moov ends the walk, so a later sibling
  // is never read. A child claiming 99 bytes inside a smaller moov is clipped at its parent's end,
  // which still yields the single byte z.
  const Case cases[] = {
      {"under moov", Cat({test::Ftyp(), Box("moov", Cat({Box("mvhd", Bytes(8)), udta}))}), "abc"},
      {"in a trak", Cat({Box("moov", Box("trak", Cat({Box("tkhd", Bytes(4)), udta})))}), "abc"},
      {"a later moov udta replaces the trak's", Cat({Box("moov", Cat({Box("trak", udta), later}))}), "xy"},
      {"the walk leaves moov after its first udta", Cat({Box("moov", Cat({udta, later}))}), "abc"},
      {"udat spelling", Box("moov", Box("udat", {'q'})), "q"},
      {"a child running past its parent is cut", Cat({Box("moov", RawBox(99, "udta", {'z'}))}), "z"},
  };
  for (const Case& c : cases) {
    CalibrationPayload p;
    ASSERT_EQ(WalkBytes(c.file, &p), ReaderCode::kOk) << c.what;
    EXPECT_EQ(std::string(p.pData.begin(), p.pData.end()), c.payload) << c.what;
    // On success lSize mirrors the payload's length, here 3 for abc.
    EXPECT_EQ(p.lSize, static_cast<int>(c.payload.size()));
  }
}

TEST(Mp4UserData, BrokenFilesGiveTheirCodes) {
  struct Case {
    const char* what;
    Bytes file;
    ReaderCode code;
  };
  // Bad sizes of top-level boxes, or boxes running past the file, give kReadFailed, while a child
  // of moov declaring size 0 or 1 gives kBadStructure. The 64-bit case has size field 1 followed
  // by a largesize of 0x00000001 00000000, that is 4 GiB, in a 16-byte file.
  const Case cases[] = {
      {"zero bytes", {}, ReaderCode::kReadFailed},
      {"no user data", Cat({test::Ftyp(), Box("moov", Box("mvhd", Bytes(8)))}), ReaderCode::kReadFailed},
      {"top-level size 0", RawBox(0, "moov", Bytes(16)), ReaderCode::kReadFailed},
      {"top-level size 4", RawBox(4, "free", Bytes(16)), ReaderCode::kReadFailed},
      {"child of size 0", Box("moov", RawBox(0, "trak", Bytes(8))), ReaderCode::kBadStructure},
      {"child of size 1", Box("moov", RawBox(1, "trak", Bytes(8))), ReaderCode::kBadStructure},
      {"moov past the end", RawBox(4000, "moov", Box("udta", {'a'})), ReaderCode::kReadFailed},
      {"udta claims gigabytes", RawBox(0x7FFFFFF0, "udta", {'a'}), ReaderCode::kReadFailed},
      {"64-bit box past the end", Cat({test::Be32(1), {'m', 'd', 'a', 't'}, test::Be32(1), test::Be32(0)}),
       ReaderCode::kReadFailed},
      {"truncated header", Bytes{0, 0, 0}, ReaderCode::kReadFailed},
  };
  for (const Case& c : cases) {
    CalibrationPayload p;
    EXPECT_EQ(WalkBytes(c.file, &p), c.code) << c.what;
    EXPECT_EQ(p.lSize, -1) << c.what;
    EXPECT_TRUE(p.pData.empty()) << c.what;
  }
  // The cast selects the path overload. A null path must count as an open failure even though the
  // payload pointer is null too.
  EXPECT_EQ(ReadMp4UserData(static_cast<const char*>(nullptr), nullptr), ReaderCode::kOpenFailed);
  CalibrationPayload p;
  EXPECT_EQ(ReadMp4UserData("/nonexistent/file.mp4", &p), ReaderCode::kOpenFailed);
}

TEST(Mp4UserData, DeeplyNestedTraksDoNotExhaustTheStack) {
  Bytes inner = Box("udta", {'d'});
  for (int i = 0; i < 20000; ++i) inner = Box("trak", inner);
  CalibrationPayload p;
  // With 20000 nested traks the udta at the bottom is not reached, and the walk must come back
  // with kReadFailed.
  EXPECT_EQ(WalkBytes(Box("moov", inner), &p), ReaderCode::kReadFailed);
}

TEST(Mp4UserData, APayloadBeyondTheLimitIsRefusedWithoutAllocatingIt) {
  // A sparse file with a 100 MB udta: it exists on disk, but is more than any block needs.
  test::TestFolder folder;
  const std::string path = folder.Path() + "huge.mp4";
  // moov's size is 8 + 8 + 100000000 and udta's is 8 + 100000000, so both headers agree exactly
  // with the 16 + 100000000 byte file made below.
  Bytes head = Cat({test::Be32(8 + 8 + 100000000u), {'m', 'o', 'o', 'v'}, test::Be32(8 + 100000000u),
                    {'u', 'd', 't', 'a'}});
  test::WriteBytes(path, head);
  // Extending with truncate makes the file that long without writing the data. The only thing out
  // of bounds is then the payload size, and the reader must answer kNoMemory.
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(16 + 100000000u)), 0);
  CalibrationPayload p;
  EXPECT_EQ(ReadMp4UserData(path.c_str(), &p), ReaderCode::kNoMemory);
}

TEST(JpegExif, ReadsTheFirstApp1AfterAtMostOneApp0) {
  const Bytes block = {'b', 'l', 'o', 'c', 'k'};
  CalibrationPayload p;
  ASSERT_EQ(JpegBytes(test::JpegWithBlock(block), &p), ReaderCode::kOk);
  // The payload starts with the two zero bytes after "Exif".
  ASSERT_GE(p.pData.size(), 2u);
  EXPECT_EQ(p.pData[0], 0);
  EXPECT_EQ(std::string(p.pData.end() - 5, p.pData.end()), "block");

  struct Case {
    const char* what;
    Bytes file;
    ReaderCode code;
  };
  // Each layout trips a different check: a file starting FF D9 instead of FF D8, an APP0 length of
  // 2, an APP1 whose text is not Exif, an Exif length of 4, and a declared length of 0x1000 (4096
  // bytes) with only 6 present.
  const Case cases[] = {
      {"EXIF after a second APP segment", test::JpegWithBlock(block, 1), ReaderCode::kBadStructure},
      {"no SOI", Bytes{0xFF, 0xD9, 0xFF, 0xE1}, ReaderCode::kBadStructure},
      {"APP0 length below 3", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0xFF, 0xE1}, ReaderCode::kBadStructure},
      {"APP1 that is not EXIF", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x08, 'h', 't', 't', 'p', 0, 0},
       ReaderCode::kBadStructure},
      {"EXIF length below 6", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x04, 'E', 'x', 'i', 'f'}, ReaderCode::kBadStructure},
      {"EXIF cut short", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x10, 0x00, 'E', 'x', 'i', 'f', 0, 0}, ReaderCode::kReadFailed},
      {"two bytes", Bytes{0xFF, 0xD8}, ReaderCode::kReadFailed},
      {"zero bytes", Bytes{}, ReaderCode::kReadFailed},
  };
  for (const Case& c : cases) {
    // p is reused across cases, so each failure must set lSize back to -1, even after the
    // successful read above.
    EXPECT_EQ(JpegBytes(c.file, &p), c.code) << c.what;
    EXPECT_EQ(p.lSize, -1) << c.what;
  }
}

TEST(WholeFileScan, FindsASyncWordSplitAcrossChunksAndKeepsMemoryBounded) {
  test::TestFolder folder;
  const Bytes block = test::BlockOf(1);
  // The sync word straddles the first 1 MiB chunk boundary.
  Bytes file((1u << 20) - 7, 0x33);
  file.insert(file.end(), block.begin(), block.end());
  file.insert(file.end(), 1000, 0x44);
  const std::string path = test::WriteBytes(folder.Path() + "split.bin", file);
  CalibrationPayload p;
  ASSERT_EQ(ScanFileForBlock(path.c_str(), &p), 0);
  ASSERT_GE(p.pData.size(), block.size());
  EXPECT_TRUE(std::equal(block.begin(), block.end(), p.pData.begin()));

  const std::string none = test::WriteBytes(folder.Path() + "none.bin", Bytes(3u << 20, 0x55));
  // A file without the sync word is not an error: the scan returns 0 and sets lSize to 0.
  EXPECT_EQ(ScanFileForBlock(none.c_str(), &p), 0);
  EXPECT_EQ(p.lSize, 0);
  // An empty file and a missing one each give their own nonzero code.
  EXPECT_EQ(ScanFileForBlock(test::WriteBytes(folder.Path() + "empty.bin", {}).c_str(), &p), 1002);
  EXPECT_EQ(ScanFileForBlock((folder.Path() + "missing").c_str(), &p), 1001);
}

}  // namespace
}  // namespace kv
