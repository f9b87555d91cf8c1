/*
 * Sets up the same shape models the OpenGL renderer uses and draws their view on the CPU. Prepare
 * must come first: it sets the source layout, decodes a photo, applies the flip and puts the first
 * mode at its home view. Each Draw or DrawPlanes goes through Next, which aims the model at the
 * key view when one is given and then steps the view once, as the renderer does per frame. It then
 * hands the drawer the decoder's planes, or the photo as one BGRA plane.
 */
#include "convert/reframe_export/cpu_frames.h"

#include "convert/reframe_export/source_drawing.h"
#include "render/models/view_state.h"
#include "render/photo/photo_decoder.h"

namespace kv::reframe {
namespace {

SourcePicture FromVideo(const VideoPicture& p) {
  SourcePicture s;
  // Any format other than NV12 or I420 is taken as BGRA.
  s.format = p.format == kPixelsNV12 ? SourcePixels::kNV12 : p.format == kPixelsI420 ? SourcePixels::kI420
                                                                                       : SourcePixels::kBGRA;
  s.width = p.width;
  s.height = p.height;
  for (int i = 0; i < 3; ++i) {
    s.planes[i] = p.planes[i];
    s.pitches[i] = p.pitches[i];
  }
  s.colour = p.colour;
  return s;
}

}  // namespace

std::string CpuFrames::Prepare(const Source& s, const std::string& input, bool flip, int mode, int width,
                               int height) {
  const ProbeResult& probe = s.probe;
  // The layout is set before the meshes are regenerated for a photo decoded at another size.
  models_.SetSourceLayout(probe.layout, probe.GridA(), probe.GridB(), s.width, s.height);
  if (s.photo) {
    // The whole photo within the memory budget, as the renderer would hold it.
    PhotoDecodeResult decoded = PhotoDecodeResult::kOk;
    photo_ = DecodePhotoImage(input, PhotoLimits(), &decoded);
    if (photo_.isNull()) return "cannot decode " + input;
    photo_ = photo_.convertToFormat(QImage::Format_RGB32);
    // The photo may decode smaller than the probed size, as it has to fit the memory budget, so
    // the meshes are scaled by the ratio of the decoded size to the probed size.
    if (photo_.width() != s.width || photo_.height() != s.height)
      models_.GenerateMeshes(static_cast<double>(photo_.width()) / s.width,
                             static_cast<double>(photo_.height()) / s.height, photo_.width(), photo_.height());
  }
  flip_ = flip;
  if (flip) static_cast<void>(models_.ApplyFlip(true));
  width_ = width;
  height_ = height;
  mode_ = mode;
  models_.EnterMode(mode, flip);
  // Only modes below kShapeModelCount have a shape model to reset; other modes are entered without
  // one.
  if (mode >= 0 && mode < kShapeModelCount) {
    // The mode's home view, as the renderer starts it.
    models_.Model(mode)->ResetView();
    models_.Model(mode)->View().roll = 0;
  }
  return std::string();
}

void CpuFrames::Aim(const KeyView& v) {
  // The mode is entered again only when the key changes it, so consecutive keys in one mode keep
  // the model's state.
  if (v.mode != mode_) {
    models_.EnterMode(v.mode, flip_);
    mode_ = v.mode;
  }
  if (v.mode < 0 || v.mode >= kShapeModelCount) return;
  CShapeModel* model = models_.Model(v.mode);
  model->View().yaw = YawDegrees(v.yaw);
  model->View().pitch = v.pitch;
  model->SetFov(v.fov);
  model->View().roll = static_cast<float>(SignedDegrees(v.roll));
}

SourcePicture CpuFrames::Next(const VideoPicture* picture, const KeyView* v) {
  if (v) Aim(*v);
  // One step of the view per frame (its limits and the way home), as the renderer takes.
  if (mode_ >= 0 && mode_ < kShapeModelCount) models_.StepView(mode_, flip_);
  // A null picture means the photo decoded in Prepare.
  if (picture) return FromVideo(*picture);
  SourcePicture source;
  source.format = SourcePixels::kBGRA;
  source.width = photo_.width();
  source.height = photo_.height();
  source.planes[0] = photo_.constBits();
  source.pitches[0] = static_cast<int>(photo_.bytesPerLine());
  return source;
}

bool CpuFrames::Draw(const VideoPicture* picture, const KeyView* v, std::uint8_t* bgra) {
  const SourcePicture source = Next(picture, v);
  // The BGRA rows are packed: the pitch is width_ * 4 bytes.
  return drawer_.Draw(models_, mode_, flip_, source, bgra, width_ * 4, width_, height_) == CpuDrawResult::kDrawn;
}

bool CpuFrames::DrawPlanes(const VideoPicture* picture, const KeyView* v, std::uint8_t* y, std::uint8_t* u,
                           std::uint8_t* v420) {
  const SourcePicture source = Next(picture, v);
  CpuViewDrawer::I420Planes out;
  out.planes[0] = y, out.planes[1] = u, out.planes[2] = v420;
  out.pitches[0] = width_;
  // The chroma rows round up: a width of 1921 gives U and V rows of 961 bytes.
  out.pitches[1] = out.pitches[2] = (width_ + 1) / 2;
  out.colour = YuvColour{kYuvMatrixBT601, false};
  return drawer_.DrawYuv420(models_, mode_, flip_, source, out, width_, height_) == CpuDrawResult::kDrawn;
}

}  // namespace kv::reframe
