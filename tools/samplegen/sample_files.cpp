/*
 * Produces sample camera recordings and panoramas with the metadata a device or stitcher attaches.
 * It provides default lens records, the calibration block describing a camera setup, and writers
 * for camera videos, camera photos, spherical videos and panorama photos. Each writer first draws
 * or renders its picture and encodes it, then adds the metadata to the encoded output. For camera
 * video the calibration block goes into a user-data box at the start of moov, and for camera
 * photos it becomes the EXIF maker note. Writers return an empty string on success or a message.
 */
#include "tools/samplegen/sample_files.h"

#include <algorithm>

#include <cstring>

#include "calib/calib_block.h"
#include "calib/panorama_metadata.h"
#include "tools/samplegen/camera_view.h"
#include "tools/samplegen/jpeg_file.h"
#include "tools/samplegen/mp4_boxes.h"
#include "tools/samplegen/scene.h"

namespace kv::samplegen {

// Fields not set here stay zero from value-initialisation. lPointNum stays 0 until AddSeamTable
// sets it.
DoubleFisheyeCameraPara DefaultDoubleRecord() {
  DoubleFisheyeCameraPara r{};
  r.fFov = 200.0f;
  r.lLensModel = 4;
  r.stPoint1 = {480.0f, 480.0f};
  r.fRadius1 = 475.0f;
  r.stPoint2 = {480.0f, 480.0f};  // each circle's centre is given within its own half
  r.fRadius2 = 475.0f;
  r.fRatio = 1.0f;
  r.lPointNum = 0;
  return r;
}

SingleFisheyeCameraPara DefaultSingleRecord() {
  SingleFisheyeCameraPara r{};
  r.stPfCenter = {960.0f, 540.0f};
  r.fRadius = 550.0f;
  return r;
}

CameraSetup DefaultSetup(int cameraType) {
  CameraSetup s;
  s.cameraType = cameraType;
  s.single = DefaultSingleRecord();
  s.dual = DefaultDoubleRecord();
  return s;
}

void AddSeamTable(DoubleFisheyeCameraPara* record, int seamPoints) {
  // lPointNum records the requested count as given. The loop fills at most kMaxSeamPoints entries.
  record->lPointNum = seamPoints;
  // Entries are spread evenly across a width of 1920. For example, 4 points give x at 240, 720,
  // 1200 and 1680.
  for (int i = 0; i < seamPoints && i < kMaxSeamPoints; ++i) {
    // Entry i: a steep line across the horizon of the reference panorama. The source
    // line is the destination line moved 3 pixels east, given from its other end, so
    // that its first point lies at the height of the destination's second point.
    const float x = 1920.0f * (i + 0.5f) / static_cast<float>(seamPoints);
    record->mstPf1[i] = {x, 720.0f, x + 4.0f, 240.0f};
    record->mstPf2[i] = {x + 7.0f, 240.0f, x + 3.0f, 720.0f};
  }
}

std::vector<std::uint8_t> BlockFor(const CameraSetup& setup) {
  std::vector<BlockEntry> entries;
  // Entries go in the order uuid, camera type, parameters, each only when its flag is set.
  if (setup.withUuid)
    entries.push_back({kEntryDeviceUuid, std::vector<std::uint8_t>(setup.uuid.begin(), setup.uuid.end())});
  if (setup.withType) {
    // A nonzero typeValue overrides the stored camera type. The value is written as 4
    // little-endian bytes, so type 2 gives 02 00 00 00.
    std::uint32_t v = setup.typeValue ? setup.typeValue : static_cast<std::uint32_t>(setup.cameraType);
    entries.push_back({kEntryCameraType, {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)}});
  }
  if (setup.withPara) {
    std::vector<std::uint8_t> para;
    if (setup.cameraType == 1) {
      para.resize(kSingleParaBytes);
      SingleParaToBytes(setup.single, para.data());
    } else {
      para.resize(kDoubleParaBytes);
      DoubleParaToBytes(setup.dual, para.data());
    }
    // A nonzero paraLength truncates or zero-pads the serialised record to that many bytes.
    if (setup.paraLength) para.resize(setup.paraLength, 0);
    entries.push_back({kEntryCameraPara, para});
  }
  return BuildCalibrationBlock(entries);
}

QImage DrawCameraPhoto(const CameraSetup& setup, int width, int height) {
  // The scene is always drawn at 4096 x 2048 whatever the photo's size. It is rendered with photo
  // scaling and no yaw.
  return CameraView(setup, width, height, true).Render(DrawEquirectScene(4096, 2048), 0.0);
}

std::string WriteCameraVideo(const std::string& path, const CameraSetup& setup,
                             const VideoSettings& settings) {
  const CameraView view(setup, settings.width, settings.height, false);
  // The scene is at least 2048 x 1024, or as wide as the frame and half as tall if that is larger.
  const QImage scene = DrawEquirectScene(std::max(2048, settings.width), std::max(1024, settings.width / 2));
  // The frame at time t shows the scene turned by t * sceneTurn degrees.
  std::string error = EncodeVideo(path, settings,
                                  [&](int, double t) { return view.Render(scene, t * settings.sceneTurn); });
  if (!error.empty()) return error;
  // The metadata goes in only after encoding, because InsertFirstInMoov edits the finished file.
  return InsertFirstInMoov(path, MakeUserDataBox(BlockFor(setup)));
}

std::string WriteCameraPhoto(const std::string& path, const CameraSetup& setup, int width,
                             int height, const PhotoLayout& layout) {
  // A divisor above 1 renders at a fraction of the size, at least 2 pixels per side, and scales up
  // while encoding. For example, 8000 x 4000 with divisor 4 renders 2000 x 1000.
  const int d = std::max(1, layout.drawDivisor);
  Bytes jpeg = d == 1 ? EncodeJpeg(DrawCameraPhoto(setup, width, height))
                      : EncodeJpegScaledUp(DrawCameraPhoto(setup, std::max(2, width / d), std::max(2, height / d)),
                                           width, height);
  if (jpeg.empty()) return "cannot encode the photo";
  std::vector<Bytes> segments;
  // Adds filler APP2 segments of 32 bytes each ('a', then 'b', and so on), so the EXIF segment
  // follows them rather than APP0 directly.
  for (int i = 0; i < layout.segmentsBeforeExif; ++i)
    segments.push_back(MakeAppSegment(2, Bytes(32, static_cast<std::uint8_t>('a' + i))));
  segments.push_back(MakeExifSegment(BlockFor(setup)));
  return WriteFile(path, InsertSegmentsAfterApp0(jpeg, segments)) ? std::string() : "cannot write " + path;
}

std::string WriteSphericalVideo(const std::string& path, const VideoSettings& settings) {
  QImage scene = DrawEquirectScene(settings.width, settings.height);
  // Every frame is the same still scene.
  std::string error = EncodeVideo(path, settings, [&](int, double) { return scene; });
  if (!error.empty()) return error;
  // The spherical uuid box goes at the end of the first video track.
  return AppendToVideoTrak(path, MakeSphericalUuidBox(SphericalVideoXml()));
}

const unsigned kColourBars[8] = {0xBFBFBF, 0xBFBF00, 0x00BFBF, 0x00BF00, 0xBF00BF, 0xBF0000, 0x0000BF, 0x000000};

QImage DrawColourBars(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int x = 0; x < width; ++x) {
    // x * 8 / width picks one of eight equal-width bars, so width 800 and x 150 give bar 1. Alpha
    // is forced opaque.
    const QRgb colour = 0xFF000000u | kColourBars[x * 8 / width];
    for (int y = 0; y < height; ++y) image.setPixel(x, y, colour);
  }
  return image;
}

std::string WritePanoramaPhoto(const std::string& path, int width, int height, int drawDivisor, bool bars) {
  const int d = std::max(1, drawDivisor);
  // Both drawing functions take (width, height), so the pointer selects between them.
  auto draw = bars ? &DrawColourBars : &DrawEquirectScene;
  Bytes jpeg = d == 1 ? EncodeJpeg(draw(width, height))
                      : EncodeJpegScaledUp(draw(std::max(2, width / d), std::max(2, height / d)), width, height);
  if (jpeg.empty()) return "cannot encode the photo";
  // The panorama XMP segment goes right after APP0.
  return WriteFile(path, InsertSegmentsAfterApp0(jpeg, {PanoramaXmpSegment()})) ? std::string()
                                                                              : "cannot write " + path;
}

}  // namespace kv::samplegen
