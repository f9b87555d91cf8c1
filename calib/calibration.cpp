/*
 * Runs the public calibration operations on top of the block decoder. Each call fetches a metadata
 * payload from the file (MP4 user data, JPEG EXIF, or a whole-file scan, in an order fixed per
 * operation), deciphers and parses it into a DecodedBlock, and looks up the camera type and
 * parameter entries. It then reports them, builds texture grids through the fisheye mapping, or
 * stores them in the photo slots. Two pieces of state live across calls, the previous
 * single-fisheye circle and the photo slots, and both are touched only under g_stateMutex. The
 * block is decoded afresh on every call.
 */
#include "calib/calibration.h"

#include "platform/log/log.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "calib/calib_codes.h"
#include "calib/fisheye_mapping.h"
#include "calib/metadata_readers.h"
#include "calib/lens_models.h"
#include "calib/record_scaling.h"

namespace kv {
namespace {

// State that outlives a call: the previous single-fisheye circle and the photo slots.
std::mutex g_stateMutex;
// Circle of the previous ExtractSingle call as x, y and the radius truncated to int; all zero at
// start and after ResetSingleFisheyeCircle.
int g_lastCircle[3] = {0, 0, 0};
// Zero-initialised; each successful load overwrites the uuid and only the record of the camera
// type it found.
PhotoSlots g_photoSlots{};

// A deciphered block and its entry list; the list points into the buffer.
struct DecodedBlock {
  // Owns the deciphered bytes that the TlvEntry value pointers in reader point into, so it must
  // not be resized or moved out while reader is used.
  std::vector<std::uint8_t> buffer;
  Reader reader{};
};

// Where an operation takes its payload from.
enum class Source { Mp4, Jpeg, JpegOrWholeFile, Anywhere };

// Gets the payload. Returns 0, or the operation's code when there is none.
int GetPayload(const char* path, Source source, CalibrationPayload* payload) {
  // The order of readers matters: for Anywhere the first that succeeds wins, so a file with both
  // MP4 user data and a block elsewhere is read from the user data. When the fallback sources find
  // nothing, ScanFileForBlock's own code is returned unchanged.
  switch (source) {
    case Source::Mp4:
      return ReadMp4UserData(path, payload) == ReaderCode::kOk ? 0 : kCalibMp4PayloadMissing;
    case Source::Jpeg:
      return ReadJpegExifPayload(path, payload) == ReaderCode::kOk ? 0 : kCalibJpegPayloadMissing;
    case Source::JpegOrWholeFile:
      if (ReadJpegExifPayload(path, payload) == ReaderCode::kOk) return 0;
      return ScanFileForBlock(path, payload);
    case Source::Anywhere:
      if (ReadMp4UserData(path, payload) == ReaderCode::kOk) return 0;
      if (ReadJpegExifPayload(path, payload) == ReaderCode::kOk) return 0;
      return ScanFileForBlock(path, payload);
  }
  // Reached only for a Source value outside the four enumerators.
  return kCalibMp4PayloadMissing;
}

// Payload, sync word, base64, cipher, entry list. Returns the BlockResult.
BlockResult Decode(const CalibrationPayload& payload, DecodedBlock* block) {
  BlockResult r = DecodeCalibrationBlock(payload, &block->buffer);
  // Parsing runs only on a fully deciphered buffer and its result is ignored; a magic mismatch or
  // short buffer leaves the reader zero-filled with count 0, so every lookup below finds nothing.
  if (r == BlockResult::Ok) ParseTlvList(block->buffer.data(), block->buffer.size(), &block->reader);
  return r;
}

int CodeOf(BlockResult r) {
  switch (r) {
    case BlockResult::Ok: return kCalibOk;
    case BlockResult::NoSyncWord: return kCalibSyncWordMissing;
    case BlockResult::NoMemory: return kCalibNoMemory;
    case BlockResult::DecodedNothing: return kCalibDecodedNothing;
    case BlockResult::DecryptFailed: return kCalibDecryptFailed;
  }
  // Any value outside the enumerators falls back to the decipher failure code.
  return kCalibDecryptFailed;
}

std::uint32_t CameraTypeValue(const TlvEntry& e) {
  std::uint8_t b[4] = {0, 0, 0, 0};
  // Up to four value bytes are read as a little-endian integer, missing bytes counting as zero: a
  // one-byte value 0x02 gives 2, and bytes past the fourth are ignored.
  std::memcpy(b, e.value, e.length < 4 ? e.length : 4);
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// Frames of up to 65536 pixels a side; beyond that no camera delivers, and scaled
// coordinates would no longer fit.
bool FrameSizeUsable(int width, int height) {
  return width > 0 && height > 0 && width <= 65536 && height <= 65536;
}

// The double record is accepted at its exact size or with 4 trailing bytes; DoubleParaFromBytes
// reads only the first kDoubleParaBytes either way.
bool IsDoubleParaLength(std::uint16_t length) {
  return length == kDoubleParaBytes || length == kDoubleParaBytes + 4;
}

// The chain up to the entry list, for the extraction operations.
int DecodeFor(const char* path, Source source, DecodedBlock* block) {
  if (!path) return kCalibNoPath;
  CalibrationPayload payload;
  int r = GetPayload(path, source, &payload);
  if (r != 0) return r;
  return CodeOf(Decode(payload, block));
}

int ExtractSingle(const char* path, Source source, int width, int height, float* grid) {
  DecodedBlock block;
  int r = DecodeFor(path, source, &block);
  if (r != kCalibOk) return r;
  // Only the presence of the type entry is checked here; its value is not compared with the
  // single-fisheye type.
  if (!FindTlvEntry(block.reader, kEntryCameraType)) {
    KV_LOG_DEBUG("calib", "could not find camera type");
    return kCalibCameraTypeMissing;
  }
  const TlvEntry* para = FindTlvEntry(block.reader, kEntryCameraPara);
  // The entry must be exactly 28 bytes, so a double record reaching a single extraction is refused
  // here.
  if (!para || para->length != kSingleParaBytes) return kCalibParameterEntryBad;
  const SingleFisheyeCameraPara record = SingleParaFromBytes(para->value);
  if (!SingleRecordUsable(record) || !FrameSizeUsable(width, height)) return kCalibParameterEntryBad;
  ScaledCircle circle = ScaleSingleRecordForVideo(record, width, height);
  // The negated test also refuses a NaN radius, which compares false with everything.
  if (!(circle.r > 0)) return kCalibParameterEntryBad;
  // The grid is recomputed on every call, whether or not the circle changed.
  if (grid)
    BuildSingleFisheyeGrid(width, height, kGridColumns - 1, kSingleGridRows - 1, circle.x, circle.y,
                           192.0f, circle.r, grid);

  int result = kSingleGridUnchanged;
  {
    // The previous circle is shared by all callers and all files, so alternating between files
    // with different circles reports a change each time.
    std::lock_guard<std::mutex> lock(g_stateMutex);
    // The radius is truncated before comparing, so 350.2 and 350.9 count as the same circle. The
    // stored triple starts all zero, so any circle with a nonzero value reports a change on the
    // first call.
    const int triple[3] = {circle.x, circle.y, static_cast<int>(circle.r)};
    if (std::memcmp(triple, g_lastCircle, sizeof triple) != 0) {
      std::memcpy(g_lastCircle, triple, sizeof triple);
      result = kSingleGridCircleChanged;
    }
  }
  return result;
}

int ExtractDouble(const char* path, Source source, int width, int height, float* front,
                  float* back) {
  if (!path) return kCalibNoPath;
  // The aspect check comes before any file access: 3840 x 1920 passes, while 3840 x 2160 returns
  // 1014 even for a file without a block.
  if (width != 2 * height) return kCalibFrameNotTwoToOne;
  DecodedBlock block;
  int r = DecodeFor(path, source, &block);
  if (r != kCalibOk) return r;
  const TlvEntry* type = FindTlvEntry(block.reader, kEntryCameraType);
  if (!type) return kCalibCameraTypeMissing;
  // A camera type of 1000 or more returns 1 before the parameter entry is looked at, leaving both
  // grids untouched.
  if (CameraTypeValue(*type) >= 1000) return kDoubleGridUncalibrated;
  const TlvEntry* para = FindTlvEntry(block.reader, kEntryCameraPara);
  if (!para || !IsDoubleParaLength(para->length)) return kCalibParameterEntryBad;
  DoubleFisheyeCameraPara record = DoubleParaFromBytes(para->value);
  // A seam-point count outside 0..50 would make the seam warp read outside the point
  // tables, and values that are not finite would give no usable grid: refused.
  if (!DoubleRecordUsable(record) || !FrameSizeUsable(width, height)) return kCalibParameterEntryBad;
  // With either grid pointer null the record is still validated and 0 returned, so a caller can
  // check a file without grid buffers.
  if (front && back)
    BuildDoubleFisheyeGrids(record, width, height, kGridColumns, kDoubleGridRows, front, back,
                            LensModelFlag(record.lLensModel));
  return kCalibOk;
}

}  // namespace

int QueryCameraType(const char* path) {
  if (!path) return kQueryNoPath;
  CalibrationPayload payload;
  int r = GetPayload(path, Source::Anywhere, &payload);
  // For Anywhere a failing result is always the code of ScanFileForBlock, the last reader tried.
  if (r != 0) return r;
  DecodedBlock block;
  BlockResult decoded = Decode(payload, &block);
  // Only a decipher failure gives -1; a missing sync word, a block too large, or an empty decode
  // are all reported as 1001, like a file with no block.
  if (decoded == BlockResult::DecryptFailed) return kQueryUndecipherable;
  if (decoded != BlockResult::Ok) return kQueryNoBlock;
  const TlvEntry* type = FindTlvEntry(block.reader, kEntryCameraType);
  if (!type) return kQueryTypeEntryMissing;
  std::uint32_t value = CameraTypeValue(*type);
  // Types below 1000 are returned as stored, so a block naming 0 or 7 yields 0 or 7 rather than a
  // failure code.
  return value >= 1000 ? CAMERA_TYPE_UNKNOWN : static_cast<int>(value);
}

int ExtractSingleFisheyeMesh(const char* path, int width, int height, float* grid) {
  return ExtractSingle(path, Source::Mp4, width, height, grid);
}

int ExtractSingleFisheyeMeshJpeg(const char* path, int width, int height, float* grid) {
  return ExtractSingle(path, Source::Jpeg, width, height, grid);
}

int ExtractDoubleFisheyeMesh(const char* path, int width, int height, float* front, float* back) {
  return ExtractDouble(path, Source::Mp4, width, height, front, back);
}

int ExtractDoubleFisheyeMeshJpeg(const char* path, int width, int height, float* front,
                                 float* back) {
  return ExtractDouble(path, Source::JpegOrWholeFile, width, height, front, back);
}

int LoadPhotoCalibration(const char* path) { return LoadPhotoCalibration(path, nullptr); }

int LoadPhotoCalibration(const char* path, PhotoSlots* loaded) {
  if (!path) return kPhotoNoPath;
  CalibrationPayload payload;
  if (ReadJpegExifPayload(path, &payload) != ReaderCode::kOk) return kPhotoNoExif;
  DecodedBlock block;
  BlockResult decoded = Decode(payload, &block);
  // These outcomes map to the photo codes, not the extraction codes; a missing sync word and an
  // empty decode share 1000 with a null path.
  if (decoded == BlockResult::NoSyncWord || decoded == BlockResult::DecodedNothing) return kPhotoNoBlock;
  if (decoded == BlockResult::NoMemory) return kPhotoNoMemory;
  if (decoded != BlockResult::Ok) return kPhotoDecryptFailed;

  const TlvEntry* uuid = FindTlvEntry(block.reader, kEntryDeviceUuid);
  // A uuid of at most 36 bytes leaves at least one zero byte in the 37-byte slot after the memset
  // below, so the stored uuid ends in NUL.
  if (!uuid || uuid->length >= 37) return kPhotoUuidBad;
  const TlvEntry* type = FindTlvEntry(block.reader, kEntryCameraType);
  // A missing type entry counts as type 0 and falls into the unsupported case.
  const std::uint32_t cameraType = type ? CameraTypeValue(*type) : 0;
  if (cameraType != CAMERA_TYPE_SINGLE_FISHEYE && cameraType != CAMERA_TYPE_DOUBLE_FISHEYE)
    return kPhotoTypeUnsupported;
  const TlvEntry* para = FindTlvEntry(block.reader, kEntryCameraPara);
  const bool single = cameraType == CAMERA_TYPE_SINGLE_FISHEYE;
  if (!para || (single ? para->length != kSingleParaBytes : !IsDoubleParaLength(para->length)))
    return kPhotoRecordBad;
  // Every check runs before the lock is taken, so a failing load leaves the slots and *loaded as
  // they were.
  if (single ? !SingleRecordUsable(SingleParaFromBytes(para->value))
             : !DoubleRecordUsable(DoubleParaFromBytes(para->value)))
    return kPhotoRecordBad;

  std::lock_guard<std::mutex> lock(g_stateMutex);
  std::memset(g_photoSlots.uuid, 0, sizeof g_photoSlots.uuid);
  std::memcpy(g_photoSlots.uuid, uuid->value, uuid->length);
  // Only the slot of the found type is replaced; the other keeps the record of an earlier load,
  // next to the new uuid.
  if (single) g_photoSlots.single = SingleParaFromBytes(para->value);
  else g_photoSlots.dual = DoubleParaFromBytes(para->value);
  // Copied while the lock is still held, so the caller sees exactly this load even if another
  // thread loads right after.
  if (loaded) *loaded = g_photoSlots;
  return static_cast<int>(cameraType);
}

PhotoSlots GetPhotoSlots() {
  std::lock_guard<std::mutex> lock(g_stateMutex);
  return g_photoSlots;
}

int ReadCameraRecord(const char* path, CameraRecord* record) {
  *record = CameraRecord();
  int type = QueryCameraType(path);
  // Failure codes, 512 and any other type value pass straight through as the result.
  if (type != CAMERA_TYPE_SINGLE_FISHEYE && type != CAMERA_TYPE_DOUBLE_FISHEYE) return type;
  record->cameraType = type;
  CalibrationPayload payload;
  DecodedBlock block;
  // The payload is fetched and deciphered a second time; if that fails, kCalibFileOpenFailed is
  // returned even though QueryCameraType succeeded.
  if (GetPayload(path, Source::Anywhere, &payload) != 0 || Decode(payload, &block) != BlockResult::Ok)
    return kCalibFileOpenFailed;
  const TlvEntry* para = FindTlvEntry(block.reader, kEntryCameraPara);
  // A parameter entry of the wrong size still returns kCalibOk, with both has flags left false.
  if (type == CAMERA_TYPE_SINGLE_FISHEYE && para && para->length == kSingleParaBytes) {
    record->single = SingleParaFromBytes(para->value);
    record->hasSingle = true;
  } else if (type == CAMERA_TYPE_DOUBLE_FISHEYE && para && IsDoubleParaLength(para->length)) {
    record->dual = DoubleParaFromBytes(para->value);
    record->hasDouble = true;
  }
  return kCalibOk;
}

void ResetSingleFisheyeCircle() {
  std::lock_guard<std::mutex> lock(g_stateMutex);
  // The next ExtractSingle call then compares its circle against (0, 0, 0).
  std::memset(g_lastCircle, 0, sizeof g_lastCircle);
}

}  // namespace kv
