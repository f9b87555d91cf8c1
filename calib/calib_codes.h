#pragma once
// Result codes of the calibration library. Callers map them to messages.

namespace kv {

// Metadata payload readers.
enum class [[nodiscard]] ReaderCode : int {
  kOk = 0,
  kOpenFailed = 0x80001,    // file not opened, or no payload holder given
  kReadFailed = 0x80002,    // read failed, box past the end, or nothing found
  kBadStructure = 0x80003,  // box of size 0, no SOI, no EXIF APP1, short APP0
  kNoMemory = 0x80004,      // payload too large to hold
};

// Cipher layer.
enum class [[nodiscard]] CipherCode : int {
  kOk = 0,
  kBadMode = 4097,        // unknown mode or padding, or input and output are the same
  kBadKeyLength = 4098,   // key not 16, 24 or 32 bytes
  kBadPadding = 4099,     // PKCS#7 padding does not check out
  kNotWholeBlocks = 4101, // ciphertext not a whole number of 16-byte blocks
};

// The codes as the integers they stand for (logs, tests, printed results).
constexpr int ToCode(ReaderCode code) { return static_cast<int>(code); }
constexpr int ToCode(CipherCode code) { return static_cast<int>(code); }

// The calibration operations report 0 (or another documented success value) or one
// of these codes; calibration.h says which each operation returns. The values are
// part of what the command-line tool prints, so they never change.
constexpr int kCalibOk = 0;

// Why a grid extraction (and the payload readers under it) failed.
enum CalibFailure {
  kCalibNoPath = 1000,             // no path given
  kCalibFileOpenFailed = 1001,     // the file cannot be opened or read
  kCalibFileEmpty = 1002,          // the file is empty
  kCalibMp4PayloadMissing = 1003,  // no calibration payload in the MP4 user data
  kCalibJpegPayloadMissing = 1004, // no calibration payload in the JPEG EXIF segment
  kCalibSyncWordMissing = 1005,    // the payload holds no block
  kCalibNoMemory = 1006,           // the block is too large to decode
  kCalibDecodedNothing = 1007,     // the block decodes to nothing
  kCalibDecryptFailed = 1008,      // the block does not decipher
  kCalibParameterEntryBad = 1009,  // the camera record is missing, of the wrong length or unusable
  kCalibCameraTypeMissing = 1010,  // the block names no camera type
  kCalibFrameNotTwoToOne = 1014,   // a double fisheye frame that is not twice as wide as high
};

// The success values of the grid extractions.
enum SingleGridResult {
  kSingleGridUnchanged = 0,      // grid filled; the circle is the one of the previous call
  kSingleGridCircleChanged = 1,  // grid filled; the circle differs from the previous call's
};
enum DoubleGridResult {
  kDoubleGridMade = 0,           // both grids filled
  kDoubleGridUncalibrated = 1,   // the block's camera type is 1000 or more: no grid, shown as it is
};

// QueryCameraType: a camera type (CameraType below) or one of these.
enum QueryCameraTypeFailure {
  kQueryUndecipherable = -1,     // a block was found but does not decipher
  kQueryNoPath = 1000,
  kQueryNoBlock = 1001,          // no block anywhere in the file, or the file cannot be opened
  kQueryFileEmpty = 1002,
  kQueryTypeEntryMissing = 1015, // the block names no camera type
};

// LoadPhotoCalibration: the camera type (1 or 2) or one of these.
enum PhotoCalibrationFailure {
  kPhotoNoPath = 1000,           // no path given
  kPhotoNoBlock = 1000,          // the EXIF payload holds no block, or it decodes to nothing
  kPhotoNoExif = 1004,           // no calibration payload in the EXIF segment
  kPhotoNoMemory = 1006,         // the block is too large to decode
  kPhotoRecordBad = 1007,        // the camera record is missing, of the wrong length or unusable
  kPhotoDecryptFailed = 1008,    // the block does not decipher
  kPhotoTypeUnsupported = 1009,  // a camera type other than 1 or 2
  kPhotoUuidBad = 1010,          // no device uuid, or one of 37 characters or more
};

// True for any failure code of the calibration operations (1000 and above, or -1);
// false for the success values (0, 1, a camera type).
constexpr bool IsCalibFailure(int code) { return code < 0 || code >= 1000; }

// Camera types carried by the calibration block.
enum CameraType {
  CAMERA_TYPE_SINGLE_FISHEYE = 1,
  CAMERA_TYPE_DOUBLE_FISHEYE = 2,
  CAMERA_TYPE_UNKNOWN = 512,  // a type value of 1000 or more, as QueryCameraType reports it
};

}  // namespace kv
