#pragma once
// Result codes of the calibration library. Callers map them to messages.

namespace kv {

// Metadata payload readers.
enum ReaderCode {
  kReaderOk = 0,
  kReaderOpenFailed = 0x80001,    // file not opened, or no payload holder given
  kReaderReadFailed = 0x80002,    // read failed, box past the end, or nothing found
  kReaderBadStructure = 0x80003,  // box of size 0, no SOI, no EXIF APP1, short APP0
  kReaderNoMemory = 0x80004,      // payload too large to hold
};

// Cipher layer.
enum CipherCode {
  kCipherOk = 0,
  kCipherBadMode = 4097,        // unknown mode or padding, or input and output are the same
  kCipherBadKeyLength = 4098,   // key not 16, 24 or 32 bytes
  kCipherBadPadding = 4099,     // PKCS#7 padding does not check out
  kCipherNotWholeBlocks = 4101, // ciphertext not a whole number of 16-byte blocks
};

// Public operations.
enum CalibCode {
  kCalibOk = 0,
  kCalibNeedRefresh = 1,        // single fisheye: circle changed; double: type >= 1000
  kCalibNoPath = 1000,
  kCalibFileOpenFailed = 1001,
  kCalibFileEmpty = 1002,
  kCalibMp4PayloadMissing = 1003,
  kCalibJpegPayloadMissing = 1004,
  kCalibSyncWordMissing = 1005,
  kCalibNoMemory = 1006,
  kCalibDecodedNothing = 1007,
  kCalibDecryptFailed = 1008,
  kCalibParameterEntryBad = 1009,
  kCalibCameraTypeMissing = 1010,
  kCalibFrameNotTwoToOne = 1014,
  kCalibQueryTypeMissing = 1015,
};

// Camera types carried by the calibration block.
enum CameraType {
  CAMERA_TYPE_SINGLE_FISHEYE = 1,
  CAMERA_TYPE_DOUBLE_FISHEYE = 2,
  CAMERA_TYPE_UNKNOWN = 512,  // a type value of 1000 or more, as QueryCameraType reports it
};

}  // namespace kv
