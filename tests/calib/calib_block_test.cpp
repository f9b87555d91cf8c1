/*
 * These tests cover the calibration-block pipeline: finding the sync word, decoding base64 text,
 * deciphering a payload into a TLV entry list, and the file-level operations that report a camera
 * type, fill grids or return an error code. The fixtures build MP4 and JPEG files byte by byte
 * into a per-test folder, and each operation runs against a table of files with its expected code.
 * Two tests depend on state kept between calls. The refresh test clears the stored single-fisheye
 * circle first, and the photo test reads the slots left by the latest successful
 * LoadPhotoCalibration.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calib/calib_block.h"
#include "calib/calib_codes.h"
#include "calib/calibration.h"
#include "calib_fixtures.h"
#include "support/test_folder.h"
#include "support/log_capture.h"

namespace kv {
namespace {

using test::Bytes;

// Copies the string's characters byte for byte with no terminator, so an embedded NUL byte stays
// in the buffer.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(SyncWord, FirstOccurrenceAndBytesLeft) {
  const std::string sync = "DORVANTECHNOLOGY";
  Bytes buffer = Text("xx" + sync + "abc" + sync);
  std::size_t left = 0;
  ASSERT_TRUE(FindSyncWord(buffer.data(), buffer.size(), &left));
  // The count runs from the first sync word to the end of the buffer. The buffer is 2 + 16 + 3 +
  // 16 = 37 bytes and the first match starts at offset 2, so 35 bytes are left.
  EXPECT_EQ(left, buffer.size() - 2);
  // Seventeen bytes hold "xx" and only 15 characters of the sync word, so there is no full match.
  EXPECT_FALSE(FindSyncWord(buffer.data(), 17, &left));
  EXPECT_FALSE(FindSyncWord(nullptr, 0, &left));
}

TEST(Base64Text, StopsAtTheFirstForeignByteAndDropsALoneTrailingCharacter) {
  struct Case {
    std::string text;
    std::size_t bytes;
  };
  // Each group of four characters gives three bytes. A trailing pair gives one and a trailing
  // triple two, while a single leftover character is dropped. Decoding stops at '=', at the
  // embedded NUL (leaving "QU", one byte) and at a foreign first byte like '!'.
  const Case cases[] = {
      {"QUJD", 3},             // 4 characters: 3 bytes
      {"QUJDRA", 4},           // trailing 2: 1 byte
      {"QUJDREU", 5},          // trailing 3: 2 bytes
      {"QUJDR", 3},            // 4k + 1: the last character carries nothing
      {"QUJD=junkjunk", 3},    // '=' ends the text
      {std::string("QU\0JD", 5), 1},
      {"", 0},
      {"!", 0},
  };
  for (const Case& c : cases) {
    Bytes out;
    Bytes text = Text(c.text);
    // The return value is the number of bytes decoded, and the case's text is printed when it
    // differs.
    EXPECT_EQ(DecodeBase64Text(text.data(), text.data() + text.size(), &out), c.bytes) << c.text;
  }
  // A separate run checks the decoded bytes themselves, not just how many there are.
  Bytes out;
  Bytes text = Text("QUJDRA");
  DecodeBase64Text(text.data(), text.data() + text.size(), &out);
  EXPECT_EQ(std::string(out.begin(), out.end()), "ABCD");
}

// The payload starts with metadata text before the block, so decoding has to find the sync word
// past the front of the buffer. lSize covers the whole buffer.
TEST(CalibrationBlock, RoundTripsThroughTheCipherAndTheEntryList) {
  Bytes block = test::BlockOf(2);
  CalibrationPayload payload;
  payload.pData = Text("some metadata ");
  payload.pData.insert(payload.pData.end(), block.begin(), block.end());
  payload.lSize = static_cast<std::int32_t>(payload.pData.size());
  std::vector<std::uint8_t> plain;
  ASSERT_EQ(DecodeCalibrationBlock(payload, &plain), BlockResult::Ok);
  Reader reader;
  // Zero means the deciphered bytes parsed as a well-formed entry list.
  ASSERT_EQ(ParseTlvList(plain.data(), plain.size(), &reader), 0);
  EXPECT_EQ(reader.count, 3);
  const TlvEntry* type = FindTlvEntry(reader, kEntryCameraType);
  ASSERT_NE(type, nullptr);
  // The first value byte of the camera-type entry carries the type the block was built with.
  EXPECT_EQ(type->value[0], 2);
  const TlvEntry* para = FindTlvEntry(reader, kEntryCameraPara);
  ASSERT_NE(para, nullptr);
  EXPECT_EQ(para->length, kDoubleParaBytes);
}

TEST(TlvList, BadMagicLongDeclarationAndLyingEntries) {
  // Header: magic, data length, count, 4 unread bytes.
  auto header = [](std::uint32_t length, std::uint32_t count) {
    // The 28-byte header is the 16 sync-word bytes followed by length, count and a zero, each a
    // 32-bit value.
    Bytes b(kCalibSyncWord, kCalibSyncWord + 16);
    for (std::uint32_t v : {length, count, 0u})
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
  };
  Reader reader;
  Bytes bad = header(28, 0);
  bad[0] = 'X';
  // Corrupting the magic gives code 1.
  EXPECT_EQ(ParseTlvList(bad.data(), bad.size(), &reader), 1);
  Bytes tooLong = header(1000, 0);
  // A declared data length of 1000 is more than the 28 bytes present, which gives code 2.
  EXPECT_EQ(ParseTlvList(tooLong.data(), tooLong.size(), &reader), 2);

  // 40 entries of 1 byte declared and present: only 32 are recorded.
  Bytes many = header(0, 40);
  // Each entry is five bytes: a 16-bit tag of 9, a 16-bit length of 1, and a single value byte.
  for (int i = 0; i < 40; ++i) many.insert(many.end(), {9, 0, 1, 0, static_cast<std::uint8_t>(i)});
  EXPECT_EQ(ParseTlvList(many.data(), many.size(), &reader), 0);
  EXPECT_EQ(reader.count, kMaxTlvEntries);

  // An entry that claims more bytes than remain is not recorded; nor is anything after.
  Bytes lying = header(0, 3);
  lying.insert(lying.end(), {5, 0, 4, 0, 2, 0, 0, 0});
  // This entry claims 0xFFFF = 65535 value bytes while only 3 remain. It is dropped, and the third
  // declared entry is never reached.
  lying.insert(lying.end(), {7, 0, 0xFF, 0xFF, 1, 2, 3});
  EXPECT_EQ(ParseTlvList(lying.data(), lying.size(), &reader), 0);
  EXPECT_EQ(reader.count, 1);
  EXPECT_EQ(FindTlvEntry(reader, kEntryCameraPara), nullptr);
  // A null buffer of length zero still returns 0, not an error code.
  EXPECT_EQ(ParseTlvList(nullptr, 0, &reader), 0);
}

// The operations over whole files, one table of cases.
class CalibFiles : public ::testing::Test {
 protected:
  // Puts the file inside this test's folder and returns the full path for the operations to open.
  std::string Write(const std::string& name, const Bytes& bytes) {
    return test::WriteBytes(folder_.Path() + name, bytes);
  }
  test::TestFolder folder_;
};

// Starts from the default setup for the camera type (2 unless given), applies one change and
// builds the block. Capture-less lambdas convert to this function pointer.
Bytes WithSetup(void (*change)(samplegen::CameraSetup&), int type = 2) {
  samplegen::CameraSetup s = samplegen::DefaultSetup(type);
  change(s);
  return samplegen::BlockFor(s);
}

TEST_F(CalibFiles, OperationCodes) {
  const Bytes good2 = test::BlockOf(2);
  const Bytes good1 = test::BlockOf(1);
  // The base64 text of a block whose ciphertext is 17 bytes: not whole blocks.
  Bytes oddCipher(kCalibSyncWord, kCalibSyncWord + 16);
  // Four zero bytes sit between the sync word and the base64 text.
  oddCipher.insert(oddCipher.end(), 4, 0);
  Bytes text = EncodeBase64(Bytes(17, 0x5A).data(), 17);
  oddCipher.insert(oddCipher.end(), text.begin(), text.end());
  Bytes shortTail(kCalibSyncWord, kCalibSyncWord + 16);
  // Only three bytes follow the sync word, so no block header fits after it.
  shortTail.insert(shortTail.end(), {1, 2, 3});  // closer than 20 bytes to the end

  const std::string p2 = Write("double.mp4", test::Mp4WithBlock(good2));
  const std::string p1 = Write("single.mp4", test::Mp4WithBlock(good1));
  const std::string twice = Write("twice.mp4", test::Mp4WithBlock(test::Cat({good1, good2})));
  const std::string odd = Write("odd.mp4", test::Mp4WithBlock(oddCipher));
  const std::string tail = Write("tail.mp4", test::Mp4WithBlock(shortTail));
  const std::string big = Write("type1000.mp4", test::Mp4WithBlock(WithSetup([](auto& s) { s.typeValue = 1000; })));
  const std::string noType = Write("notype.mp4", test::Mp4WithBlock(WithSetup([](auto& s) { s.withType = false; })));
  const std::string p1656 = Write("p1656.mp4", test::Mp4WithBlock(WithSetup([](auto& s) { s.paraLength = 1656; })));
  const std::string p1653 = Write("p1653.mp4", test::Mp4WithBlock(WithSetup([](auto& s) { s.paraLength = 1653; })));
  const std::string p1651 = Write("p1651.mp4", test::Mp4WithBlock(WithSetup([](auto& s) { s.paraLength = 1651; })));
  const std::string s29 = Write("s29.mp4", test::Mp4WithBlock(WithSetup([](auto& s) { s.paraLength = 29; }, 1)));
  const std::string seams51 = Write("seams51.mp4", test::Mp4WithBlock(WithSetup([](auto& s) { s.dual.lPointNum = 51; })));
  const std::string seamsNeg = Write("seamsneg.mp4", test::Mp4WithBlock(WithSetup([](auto& s) { s.dual.lPointNum = -1; })));
  const std::string jpg2 = Write("late-exif.jpg", test::JpegWithBlock(good1, 1));
  const std::string jpgOk = Write("single.jpg", test::JpegWithBlock(good1));
  const std::string noBlock = Write("noblock.mp4", test::Mp4WithBlock(Text("just user data")));
  const std::string empty = Write("empty.mp4", {});
  // A 64-bit mdat before moov: the walk must skip it by its large size.
  Bytes large = test::Cat({test::Ftyp(), test::Be32(1), Text("mdat"), test::Be32(0), test::Be32(16 + 32),
                           Bytes(32, 0x22), test::Box("moov", samplegen::MakeUserDataBox(good2))});
  // The 64-bit size of 48 covers the 16-byte header (size 1, type, 8-byte size) plus 32 payload
  // bytes. The walk has to jump all 48 bytes to land on moov.
  const std::string mdat64 = Write("mdat64.mp4", large);

  struct Case {
    const char* what;
    int (*op)(const char*);
    std::string path;
    int expected;
  };
  // Each lambda adapts one operation to the shared int(const char*) signature. Null grid pointers
  // mean only the return code is checked.
  auto query = [](const char* p) { return QueryCameraType(p); };
  auto single = [](const char* p) { return ExtractSingleFisheyeMesh(p, 1920, 1080, nullptr); };
  auto singleJpeg = [](const char* p) { return ExtractSingleFisheyeMeshJpeg(p, 1440, 1080, nullptr); };
  auto dual = [](const char* p) { return ExtractDoubleFisheyeMesh(p, 3840, 1920, nullptr, nullptr); };
  // A 1920x1080 frame is not 2:1, unlike the 3840x1920 used for the other double cases.
  auto dualWrongSize = [](const char* p) { return ExtractDoubleFisheyeMesh(p, 1920, 1080, nullptr, nullptr); };
  // Query and the extract operations report the same faults with different codes. Query finds an
  // EXIF segment behind two APP segments by scanning the whole file, but the single JPEG extract
  // does not, and a missing file counts as having no block. Of the parameter-entry lengths tried,
  // 1656 is accepted while 1653 and 1651 are rejected.
  const Case cases[] = {
      {"double camera", query, p2, 2},
      {"single camera", query, p1, 1},
      {"sync word twice: the first wins", query, twice, 1},
      {"type 1000 is reported as 512", query, big, CAMERA_TYPE_UNKNOWN},
      {"no camera type entry", query, noType, kQueryTypeEntryMissing},
      {"ciphertext of 17 bytes", query, odd, kQueryUndecipherable},
      {"sync word too close to the end", query, tail, kQueryNoBlock},
      {"user data without a block", query, noBlock, kQueryNoBlock},
      {"empty file", query, empty, kQueryFileEmpty},
      {"missing file", query, folder_.Path() + "missing.mp4", kQueryNoBlock},
      {"EXIF after two APP segments found by the whole-file scan", query, jpg2, 1},
      {"64-bit mdat before moov", query, mdat64, 2},
      {"double: fine", dual, p2, 0},
      {"double: 1656-byte entry", dual, p1656, 0},
      {"double: 1653-byte entry", dual, p1653, kCalibParameterEntryBad},
      {"double: 1651-byte entry", dual, p1651, kCalibParameterEntryBad},
      {"double: 51 seam points", dual, seams51, kCalibParameterEntryBad},
      {"double: -1 seam points", dual, seamsNeg, kCalibParameterEntryBad},
      {"double: type 1000", dual, big, kDoubleGridUncalibrated},
      {"double: no camera type", dual, noType, kCalibCameraTypeMissing},
      {"double: 17-byte ciphertext", dual, odd, kCalibDecryptFailed},
      {"double: sync word too close to the end", dual, tail, kCalibDecodedNothing},
      {"double: no sync word", dual, noBlock, kCalibSyncWordMissing},
      {"double: frame not 2:1", dualWrongSize, p2, kCalibFrameNotTwoToOne},
      {"double: no user data", dual, jpgOk, kCalibMp4PayloadMissing},
      {"single: 29-byte entry", single, s29, kCalibParameterEntryBad},
      {"single: a double record", single, p2, kCalibParameterEntryBad},
      {"single JPEG: EXIF after two APP segments", singleJpeg, jpg2, kCalibJpegPayloadMissing},
  };
  // The case description is printed on any mismatch.
  for (const Case& c : cases) EXPECT_EQ(c.op(c.path.c_str()), c.expected) << c.what;
  EXPECT_EQ(QueryCameraType(nullptr), kQueryNoPath);
  EXPECT_EQ(ExtractSingleFisheyeMesh(nullptr, 1920, 1080, nullptr), kCalibNoPath);
}

TEST_F(CalibFiles, SingleFisheyeRefreshDecision) {
  // Clears the stored circle so the first extract reports a change no matter what earlier tests
  // loaded.
  ResetSingleFisheyeCircle();
  const std::string p1 = Write("single.mp4", test::Mp4WithBlock(test::BlockOf(1)));
  EXPECT_EQ(ExtractSingleFisheyeMesh(p1.c_str(), 1920, 1080, nullptr), kSingleGridCircleChanged) << "new circle";
  // The same file and frame give the same circle, so nothing needs refreshing.
  EXPECT_EQ(ExtractSingleFisheyeMesh(p1.c_str(), 1920, 1080, nullptr), kSingleGridUnchanged) << "same circle";
  // A 4:3 frame rescales the circle, so it counts as changed again.
  EXPECT_EQ(ExtractSingleFisheyeMesh(p1.c_str(), 1440, 1080, nullptr), kSingleGridCircleChanged) << "another frame shape";
}

TEST_F(CalibFiles, MissingCameraTypeIsReportedInTheLog) {
  const std::string path = Write("notype.mp4", test::Mp4WithBlock(WithSetup([](auto& s) { s.withType = false; }, 1)));
  // The capture collects log lines only while it is alive, so the expected text is exactly the
  // single line this failure writes.
  test::LogCapture log;
  EXPECT_EQ(ExtractSingleFisheyeMesh(path.c_str(), 1920, 1080, nullptr), kCalibCameraTypeMissing);
  EXPECT_EQ(log.Lines(), "could not find camera type\n");
}

// LoadPhotoCalibration returns the camera type (1 or 2) on success and a kPhoto code otherwise.
TEST_F(CalibFiles, PhotoCalibrationFillsTheSlots) {
  struct Case {
    const char* what;
    Bytes block;
    int expected;
  };
  samplegen::CameraSetup longUuid = samplegen::DefaultSetup(1);
  longUuid.uuid = std::string(37, 'u');
  const Case cases[] = {
      {"single", test::BlockOf(1), 1},
      {"double", test::BlockOf(2), 2},
      {"no uuid", WithSetup([](auto& s) { s.withUuid = false; }), kPhotoUuidBad},
      {"uuid of 37 bytes", samplegen::BlockFor(longUuid), kPhotoUuidBad},
      {"camera type 3", WithSetup([](auto& s) { s.typeValue = 3; }), kPhotoTypeUnsupported},
      {"entry of the wrong length", WithSetup([](auto& s) { s.paraLength = 1700; }), kPhotoRecordBad},
      {"no sync word", Text("nothing here"), kPhotoNoBlock},
  };
  // Every case overwrites the same photo.jpg before loading it.
  for (const Case& c : cases) {
    const std::string path = Write("photo.jpg", test::JpegWithBlock(c.block));
    EXPECT_EQ(LoadPhotoCalibration(path.c_str()), c.expected) << c.what;
  }
  // Loading a double block last makes the slots hold that block's values for the checks below.
  const std::string path = Write("photo.jpg", test::JpegWithBlock(test::BlockOf(2)));
  ASSERT_EQ(LoadPhotoCalibration(path.c_str()), 2);
  PhotoSlots photoSlots = GetPhotoSlots();
  EXPECT_EQ(photoSlots.dual.lLensModel, 4);
  EXPECT_FLOAT_EQ(photoSlots.dual.fFov, 200.0f);
  EXPECT_STREQ(photoSlots.uuid, "KV360-SAMPLE-0000-0000-000000000001");
  // A single APP segment before EXIF is enough to make the photo loader report no EXIF.
  EXPECT_EQ(LoadPhotoCalibration(Write("late.jpg", test::JpegWithBlock(test::BlockOf(1), 1)).c_str()),
            kPhotoNoExif);
}

}  // namespace
}  // namespace kv
