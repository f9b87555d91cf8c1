/*
 * Decodes a JPEG into 4-byte BGRA rows, optionally scaled down by libjpeg by 2, 4 or 8. The calls
 * go Open, then Width, Height, ColoursSupported, ScaledSize and WorkingBytes for the caller's
 * checks, then Start with the chosen denominator, then ReadRows until it reports 0 rows. The first
 * failure is kept and returned by every later call. libjpeg errors arrive through the trap's
 * longjmp into whichever method called libjpeg.
 */
#include "calib/jpeg_pixel_decoder.h"


#include "calib/jpeg_codec.h"
#include "calib/jpeg_error_trap.h"

namespace kv {

struct JpegPixelDecoder::State {
  jpeg_decompress_struct cinfo;
  JpegErrorTrap trap;
  jpeg_progress_mgr progress;
  bool created = false;
  bool headerRead = false;
  bool started = false;
  JpegCode failed = JpegCode::kOk;  // the first failure; every later call returns it
  int width = 0, height = 0;
  // Rows read in the current ReadRows call. It lives in the state rather than in a local, so its
  // value is still defined after the longjmp.
  int rowsThisCall = 0;
};

JpegPixelDecoder::JpegPixelDecoder() : state_(new State) {}

JpegPixelDecoder::~JpegPixelDecoder() {
  if (state_->created) jpeg_destroy_decompress(&state_->cinfo);
}

JpegCode JpegPixelDecoder::Open(std::FILE* file) {
  State& s = *state_;
  if (s.created || !file) return JpegCode::kCorrupt;
  s.cinfo.err = InstallJpegErrorTrap(&s.trap);
  if (setjmp(s.trap.jump)) return s.failed = s.trap.code;
  jpeg_create_decompress(&s.cinfo);
  s.created = true;
  s.progress.progress_monitor = LimitJpegScans;
  s.cinfo.progress = &s.progress;
  jpeg_stdio_src(&s.cinfo, file);
  if (jpeg_read_header(&s.cinfo, TRUE) != JPEG_HEADER_OK) return s.failed = JpegCode::kCorrupt;
  s.headerRead = true;
  s.width = static_cast<int>(s.cinfo.image_width);
  s.height = static_cast<int>(s.cinfo.image_height);
  return JpegCode::kOk;
}

int JpegPixelDecoder::Width() const { return state_->width; }
int JpegPixelDecoder::Height() const { return state_->height; }

bool JpegPixelDecoder::ColoursSupported() const {
  const J_COLOR_SPACE space = state_->cinfo.jpeg_color_space;
  // Grey, RGB and YCbCr streams can be converted to BGRA; other colour spaces such as CMYK are
  // refused.
  return state_->headerRead && (space == JCS_YCbCr || space == JCS_RGB || space == JCS_GRAYSCALE);
}

void JpegPixelDecoder::ScaledSize(int denominator, int* width, int* height) const {
  *width = *height = 0;
  // Example: 1001 x 750 at denominator 4 gives 251 x 188; any other denominator leaves both at 0,
  // which Start refuses.
  if (!state_->headerRead || (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8))
    return;
  // libjpeg's own rule for these scales: the stored size divided, rounded up.
  *width = static_cast<int>((static_cast<long long>(state_->width) + denominator - 1) / denominator);
  *height = static_cast<int>((static_cast<long long>(state_->height) + denominator - 1) / denominator);
}

std::size_t JpegPixelDecoder::WorkingBytes() const {
  const State& s = *state_;
  if (!s.headerRead || !jpeg_has_multiple_scans(const_cast<jpeg_decompress_struct*>(&s.cinfo))) return 0;
  std::size_t bytes = 0;
  for (int ci = 0; ci < s.cinfo.num_components; ++ci) {
    const jpeg_component_info& c = s.cinfo.comp_info[ci];
    const std::size_t rows = (c.height_in_blocks + c.v_samp_factor - 1) / c.v_samp_factor * c.v_samp_factor;
    bytes += static_cast<std::size_t>(c.width_in_blocks) * rows * DCTSIZE2 * sizeof(JCOEF);
  }
  return bytes;
}

JpegCode JpegPixelDecoder::Start(int denominator) {
  State& s = *state_;
  if (s.failed != JpegCode::kOk) return s.failed;
  if (!s.headerRead || s.started || !ColoursSupported()) return JpegCode::kCorrupt;
  int expectedWidth = 0, expectedHeight = 0;
  ScaledSize(denominator, &expectedWidth, &expectedHeight);
  if (expectedWidth <= 0) return JpegCode::kCorrupt;
  const std::size_t working = WorkingBytes();
  if (setjmp(s.trap.jump)) return s.failed = s.trap.code;
  s.cinfo.scale_num = 1;
  s.cinfo.scale_denom = static_cast<unsigned>(denominator);
  // JCS_EXT_BGRA is a libjpeg-turbo colour space giving 4 bytes per pixel.
  s.cinfo.out_color_space = JCS_EXT_BGRA;
  // No decoder may hold more than its coefficient buffer and a little besides.
  s.cinfo.mem->max_memory_to_use = static_cast<long>(working) + (64L << 20);
  if (!jpeg_start_decompress(&s.cinfo)) return s.failed = JpegCode::kCorrupt;
  // The output size must equal ScaledSize, so a caller buffer sized from it matches the rows
  // libjpeg produces.
  if (static_cast<int>(s.cinfo.output_width) != expectedWidth ||
      static_cast<int>(s.cinfo.output_height) != expectedHeight || s.cinfo.output_components != 4)
    return s.failed = JpegCode::kCorrupt;
  s.started = true;
  return JpegCode::kOk;
}


JpegCode JpegPixelDecoder::ReadRows(std::uint8_t* out, std::size_t stride, int maxRows, int* rows) {
  State& s = *state_;
  *rows = 0;
  if (s.failed != JpegCode::kOk) return s.failed;
  // The stride must hold a full output row of 4-byte pixels.
  if (!s.started || !out || maxRows <= 0 || stride < static_cast<std::size_t>(s.cinfo.output_width) * 4)
    return JpegCode::kCorrupt;
  // Only plain data lives in this frame across the jump: the pointer array and the
  // count kept in the state.
  JSAMPROW pointers[64];
  s.rowsThisCall = 0;
  if (setjmp(s.trap.jump)) return s.failed = s.trap.code;
  while (s.rowsThisCall < maxRows && s.cinfo.output_scanline < s.cinfo.output_height) {
    const int done = s.rowsThisCall;
    // At most 64 rows go into each libjpeg call, the size of the pointer array.
    const int want = maxRows - done < 64 ? maxRows - done : 64;
    for (int i = 0; i < want; ++i) pointers[i] = out + static_cast<std::size_t>(done + i) * stride;
    const JDIMENSION got = jpeg_read_scanlines(&s.cinfo, pointers, static_cast<JDIMENSION>(want));
    if (got == 0) return s.failed = JpegCode::kTruncated;
    // *rows is updated after every call, so a later failure still reports the rows already
    // written.
    s.rowsThisCall += static_cast<int>(got);
    *rows = s.rowsThisCall;
  }
  return JpegCode::kOk;
}

}  // namespace kv
