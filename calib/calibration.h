#pragma once
// The public operations over camera files: which camera made a file, the texture
// grids that map its fisheye circles, and the record the photo stitcher needs.
// Plain functions with integer result codes (calib_codes.h); each call allocates
// and frees its own buffers.
// The results stay int: each mixes success values (a camera type, 0 or 1) with the
// failure codes the command-line tool prints, a fixed C-style interface.
#include "calib/calib_block.h"
#include "calib/camera_para.h"

namespace kv {

// Sizes of the texture grids the Extract operations fill.
constexpr int kGridColumns = 181;
constexpr int kSingleGridRows = 49;
constexpr int kDoubleGridRows = 52;
constexpr int kSingleGridFloats = kGridColumns * kSingleGridRows * 2;
constexpr int kDoubleGridFloats = kGridColumns * kDoubleGridRows * 2;

// Camera type of a file's calibration block (CameraType: 1 single, 2 double fisheye;
// a value of 1000 or more is reported as 512), or a QueryCameraTypeFailure (1000 no
// path, 1001 no block or the file cannot be opened, 1002 empty file, 1015 no camera
// type entry, -1 the block does not decipher). Looks in the MP4 user data, then the
// JPEG EXIF segment, then scans the whole file.
int QueryCameraType(const char* path);

// Single fisheye: fills the 181 x 49 grid for a decoded frame of width x height.
// Returns a SingleGridResult (kSingleGridCircleChanged when the scaled circle differs
// from the previous call's and the renderer must take the new grid) or a CalibFailure.
int ExtractSingleFisheyeMesh(const char* path, int width, int height, float* grid);
int ExtractSingleFisheyeMeshJpeg(const char* path, int width, int height, float* grid);

// Double fisheye: fills the front and back 181 x 52 grids (only when both are given)
// for a frame twice as wide as high. Returns a DoubleGridResult (kDoubleGridMade, or
// kDoubleGridUncalibrated for a camera type of 1000 or more) or a CalibFailure.
int ExtractDoubleFisheyeMesh(const char* path, int width, int height, float* front, float* back);
int ExtractDoubleFisheyeMeshJpeg(const char* path, int width, int height, float* front,
                                 float* back);

// Reads a camera photo's record into the process-wide photo slots; returns the
// camera type (1 or 2) or a PhotoCalibrationFailure: 1000 no path or no block, 1004
// no EXIF segment, 1006/1008 decoding, 1010 no device uuid (or 37 bytes or longer),
// 1009 camera type other than 1 or 2, 1007 camera record missing or unusable.
int LoadPhotoCalibration(const char* path);

// The records last loaded by LoadPhotoCalibration (zero before the first).
struct PhotoSlots {
  SingleFisheyeCameraPara single;
  DoubleFisheyeCameraPara dual;
  char uuid[37];
};
PhotoSlots GetPhotoSlots();

// LoadPhotoCalibration that also hands back the slots as this call left them, taken
// under the lock that stores them: a stitch on one thread always gets the record of
// its own photo, whatever other threads load meanwhile. *loaded is untouched on
// failure.
int LoadPhotoCalibration(const char* path, PhotoSlots* loaded);

// The raw record of a file, for inspection: camera type and the parameter entry as
// stored (reference frame, not scaled). Looks where QueryCameraType looks. Returns
// kCalibOk and fills the record of the type found, the QueryCameraType result when
// that is no camera type 1 or 2, or kCalibFileOpenFailed when the block cannot be read again.
struct CameraRecord {
  int cameraType = 0;
  bool hasSingle = false;
  bool hasDouble = false;
  SingleFisheyeCameraPara single{};
  DoubleFisheyeCameraPara dual{};
};
int ReadCameraRecord(const char* path, CameraRecord* record);

// Forgets the previous circle of ExtractSingleFisheyeMesh (tests).
void ResetSingleFisheyeCircle();

}  // namespace kv
