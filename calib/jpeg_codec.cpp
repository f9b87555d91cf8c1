/*
 * Decodes JPEG photos into raw Y, Cb and Cr planes strip by strip, and writes I420 planes as
 * baseline 4:2:0 JPEG. Both directions use libjpeg's raw-data calls, so no colour conversion or
 * resampling happens here. A decoder goes Open, then Width, Height, Sampling and WorkingBytes for
 * the caller's checks, then Start, then ReadStrip until it reports 0 rows; the first failure is
 * kept in its state and returned by every later call. The writer validates the planes, then Encode
 * computes its own quantisation tables, writes them and libjpeg's Huffman tables as explicit
 * segments after the XMP segment, and feeds 16-row strips.
 */
#include "calib/jpeg_codec.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "calib/jpeg_error_trap.h"
#include "calib/panorama_metadata.h"

namespace kv {
namespace {

// Natural (row-major) index of each coefficient in zig-zag order.
constexpr int kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// ITU-T T.81 Annex K, tables K.1 and K.2, natural order.
constexpr unsigned kAnnexKLuma[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr unsigned kAnnexKChroma[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Only three-component YCbCr streams whose Cb and Cr factors match are classified, by the ratio of
// luma to chroma factors: Y 2x2 with chroma 1x1 gives Yuv420, Y 2x1 with chroma 1x1 gives Yuv422,
// and equal factors give Yuv444. Anything else, such as 4:1:1 or a grey photo, is Other, which
// Start refuses.
JpegSampling SamplingOf(const jpeg_decompress_struct& c) {
  if (c.num_components != 3 || c.jpeg_color_space != JCS_YCbCr) return JpegSampling::Other;
  const jpeg_component_info* y = &c.comp_info[0];
  const jpeg_component_info* cb = &c.comp_info[1];
  const jpeg_component_info* cr = &c.comp_info[2];
  if (cb->h_samp_factor != cr->h_samp_factor || cb->v_samp_factor != cr->v_samp_factor)
    return JpegSampling::Other;
  if (y->h_samp_factor == cb->h_samp_factor * 2 && y->v_samp_factor == cb->v_samp_factor * 2)
    return JpegSampling::Yuv420;
  if (y->h_samp_factor == cb->h_samp_factor * 2 && y->v_samp_factor == cb->v_samp_factor)
    return JpegSampling::Yuv422;
  if (y->h_samp_factor == cb->h_samp_factor && y->v_samp_factor == cb->v_samp_factor)
    return JpegSampling::Yuv444;
  return JpegSampling::Other;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Decoder

struct JpegStripDecoder::State {
  jpeg_decompress_struct cinfo;
  JpegErrorTrap trap;
  jpeg_progress_mgr progress;
  bool created = false;
  bool headerRead = false;
  bool started = false;
  JpegCode failed = JpegCode::kOk;  // the first failure; every later call returns it
  JpegSampling sampling = JpegSampling::Other;
  int lumaRows = 0;  // rows delivered so far
  // One iMCU row per component, as libjpeg hands it out.
  std::vector<JSAMPLE> buffer[3];
  std::vector<JSAMPROW> rows[3];
  // Row width of each strip buffer in samples: the component's whole blocks times 8, which can
  // exceed the plane width the caller gives.
  int bufferWidth[3] = {0, 0, 0};
};

JpegStripDecoder::JpegStripDecoder() : state_(new State) {}

// cinfo is destroyed only if jpeg_create_decompress ran; before Open, or after a refused Open, the
// struct was never set up.
JpegStripDecoder::~JpegStripDecoder() {
  if (state_->created) jpeg_destroy_decompress(&state_->cinfo);
}

JpegCode JpegStripDecoder::Open(std::FILE* file) {
  State& s = *state_;
  // A second Open on the same decoder, or a null file, is refused before cinfo is touched.
  if (s.created || !file) return JpegCode::kCorrupt;
  // The handlers go in before jpeg_create_decompress, because that call can already report an
  // error.
  s.cinfo.err = InstallJpegErrorTrap(&s.trap);
  // Every libjpeg failure in the calls below lands here with the trap's code, which also becomes
  // the sticky failure.
  if (setjmp(s.trap.jump)) return s.failed = s.trap.code;
  jpeg_create_decompress(&s.cinfo);
  s.created = true;
  // The scan limit is attached before the header is read, so it covers all input consumed from
  // here on.
  s.progress.progress_monitor = LimitJpegScans;
  s.cinfo.progress = &s.progress;
  jpeg_stdio_src(&s.cinfo, file);
  if (jpeg_read_header(&s.cinfo, TRUE) != JPEG_HEADER_OK) return s.failed = JpegCode::kCorrupt;
  s.headerRead = true;
  s.sampling = SamplingOf(s.cinfo);
  return JpegCode::kOk;
}

int JpegStripDecoder::Width() const { return state_->headerRead ? static_cast<int>(state_->cinfo.image_width) : 0; }
int JpegStripDecoder::Height() const { return state_->headerRead ? static_cast<int>(state_->cinfo.image_height) : 0; }
JpegSampling JpegStripDecoder::Sampling() const { return state_->sampling; }

// Estimates the whole-image coefficient array that libjpeg keeps only for multi-scan streams. Each
// component's block rows are rounded up to a multiple of v_samp_factor, then multiplied by its
// block columns and by 64 coefficients. For example, 75 block rows at v_samp 2 count as 76.
std::size_t JpegStripDecoder::WorkingBytes() const {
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

JpegCode JpegStripDecoder::Start() {
  State& s = *state_;
  if (s.failed != JpegCode::kOk) return s.failed;
  // Only an opened, not yet started decoder whose sampling is known may start.
  if (!s.headerRead || s.started || s.sampling == JpegSampling::Other) return JpegCode::kCorrupt;
  // The strip buffers, sized before libjpeg may jump past their constructors.
  for (int ci = 0; ci < 3; ++ci) {
    const jpeg_component_info& c = s.cinfo.comp_info[ci];
    s.bufferWidth[ci] = static_cast<int>(c.width_in_blocks) * DCTSIZE;
    // A strip holds one iMCU row of the component: v_samp_factor block rows of 8 samples.
    const int rows = c.v_samp_factor * DCTSIZE;
    s.buffer[ci].assign(static_cast<std::size_t>(s.bufferWidth[ci]) * rows, 0);
    s.rows[ci].resize(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) s.rows[ci][r] = s.buffer[ci].data() + static_cast<std::size_t>(r) * s.bufferWidth[ci];
  }
  if (setjmp(s.trap.jump)) return s.failed = s.trap.code;
  // Raw output hands back the planes at their stored sampling, which ReadStrip copies as they are;
  // YCbCr output asks for no colour conversion.
  s.cinfo.raw_data_out = TRUE;
  s.cinfo.out_color_space = JCS_YCbCr;
  // No decoder may hold more than the caller agreed to through WorkingBytes.
  s.cinfo.mem->max_memory_to_use = static_cast<long>(WorkingBytes()) + (64L << 20);
  if (!jpeg_start_decompress(&s.cinfo)) return s.failed = JpegCode::kCorrupt;
  s.started = true;
  return JpegCode::kOk;
}

JpegCode JpegStripDecoder::ReadStrip(const YuvPlanes& planes, int* rows) {
  State& s = *state_;
  *rows = 0;
  if (s.failed != JpegCode::kOk) return s.failed;
  if (!s.started) return JpegCode::kCorrupt;
  if (setjmp(s.trap.jump)) return s.failed = s.trap.code;
  const int maxV = s.cinfo.max_v_samp_factor;
  // Each jpeg_read_raw_data call must ask for exactly one iMCU row of max_v_samp_factor x 8 luma
  // rows. A 16-row strip is therefore one call for 4:2:0 and two 8-row calls for 4:2:2 or 4:4:4.
  const int rowsPerCall = maxV * DCTSIZE;
  const int height = static_cast<int>(s.cinfo.output_height);
  const int first = s.lumaRows;
  // lumaRows advances by whole iMCU rows and can run past the image height; the loop stops after
  // kJpegStripRows new rows or at the end of output.
  while (s.lumaRows - first < kJpegStripRows && s.cinfo.output_scanline < s.cinfo.output_height) {
    JSAMPARRAY arrays[3] = {s.rows[0].data(), s.rows[1].data(), s.rows[2].data()};
    const JDIMENSION got = jpeg_read_raw_data(&s.cinfo, arrays, static_cast<JDIMENSION>(rowsPerCall));
    // A call that yields no rows before the end of output is reported as truncation.
    if (got == 0) return s.failed = JpegCode::kTruncated;
    // Copy the iMCU row into the planes: component ci gives v_samp x 8 rows for
    // every max_v x 8 rows of luma.
    for (int ci = 0; ci < 3; ++ci) {
      const jpeg_component_info& c = s.cinfo.comp_info[ci];
      const int compRows = c.v_samp_factor * DCTSIZE;
      // The component's first row for this iMCU row: for 4:2:0, lumaRows 32 / maxV 2 x v_samp 1
      // gives chroma row 16.
      const int firstRow = s.lumaRows / maxV * c.v_samp_factor;
      // Only the planes' width is copied, so the block padding of the buffer is dropped; rows past
      // the planes' height are skipped.
      const int width = std::min(planes.width[ci], s.bufferWidth[ci]);
      for (int r = 0; r < compRows; ++r) {
        const int y = firstRow + r;
        if (y >= planes.height[ci]) break;
        std::memcpy(planes.plane[ci] + static_cast<std::size_t>(y) * planes.stride[ci], s.rows[ci][r],
                    static_cast<std::size_t>(width));
      }
    }
    // The count reported afterwards is capped by the height. With height 100, the last strip
    // starts at 96 and lumaRows reaches 112, so rows = min(112, 100) - 96 = 4.
    s.lumaRows += rowsPerCall;
  }
  *rows = std::max(std::min(s.lumaRows, height) - first, 0);
  return JpegCode::kOk;
}

// ---------------------------------------------------------------------------------
// Writer

void JpegQuantTables(int quality, std::uint16_t luma[64], std::uint16_t chroma[64]) {
  const int q = std::clamp(quality, 1, 100);
  // Worked values: quality 75 gives s = 50, so luma[0] = (16 x 50 + 50) / 100 = 8. Quality 10
  // gives s = 500, so luma[0] = 80, while chroma uses 240 and chroma[0] = (17 x 240 + 50) / 100 =
  // 41.
  const long s = q < 50 ? 5000 / q : 200 - 2 * q;
  const long sc = std::min(s, 240L);
  for (int i = 0; i < 64; ++i) {
    // Adding 50 rounds to nearest before the integer division; the clamp keeps every entry nonzero
    // and within an 8-bit table.
    luma[i] = static_cast<std::uint16_t>(std::clamp((kAnnexKLuma[i] * s + 50) / 100, 1L, 255L));
    chroma[i] = static_cast<std::uint16_t>(std::clamp((kAnnexKChroma[i] * sc + 50) / 100, 1L, 255L));
  }
}

namespace {

// Holds everything Encode allocates, so the vectors are built before Encode's setjmp and destroyed
// by WriteI420Jpeg's frame, never by a frame that libjpeg jumps through.
struct Writer {
  jpeg_compress_struct cinfo;
  JpegErrorTrap trap;
  bool created = false;
  std::vector<JSAMPLE> buffer[3];
  std::vector<JSAMPROW> rows[3];
  int bufferWidth[3] = {0, 0, 0};
  std::vector<JOCTET> dqt, dht;

  ~Writer() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

// One DQT segment with both tables, entries in zig-zag order.
std::vector<JOCTET> QuantSegment(const std::uint16_t luma[64], const std::uint16_t chroma[64]) {
  std::vector<JOCTET> out;
  for (int t = 0; t < 2; ++t) {
    out.push_back(static_cast<JOCTET>(t));  // 8-bit precision, table t
    // The tables are kept in natural order but the segment wants zig-zag order, so entry k is the
    // natural entry kZigZag[k].
    for (int k = 0; k < 64; ++k) out.push_back(static_cast<JOCTET>((t == 0 ? luma : chroma)[kZigZag[k]]));
  }
  return out;
}

// One DHT segment with the four tables libjpeg codes with.
std::vector<JOCTET> HuffmanSegment(const jpeg_compress_struct& c) {
  std::vector<JOCTET> out;
  // These are the tables jpeg_set_defaults installed: DC 0 and 1, then AC 0 and 1.
  const JHUFF_TBL* tables[4] = {c.dc_huff_tbl_ptrs[0], c.dc_huff_tbl_ptrs[1], c.ac_huff_tbl_ptrs[0],
                                c.ac_huff_tbl_ptrs[1]};
  for (int i = 0; i < 4; ++i) {
    const JHUFF_TBL* t = tables[i];
    // A missing table empties the whole segment, which Encode reports as kWriteFailed.
    if (!t) return {};
    // Class and id byte: 0x00 and 0x01 for the DC tables, 0x10 and 0x11 for the AC tables.
    out.push_back(static_cast<JOCTET>((i < 2 ? 0x00 : 0x10) | (i & 1)));
    int count = 0;
    // bits[1..16] give the number of codes of each length; their sum is the number of symbols
    // copied from huffval.
    for (int len = 1; len <= 16; ++len) {
      out.push_back(t->bits[len]);
      count += t->bits[len];
    }
    // More than 256 symbols cannot come from huffval, so such a table empties the segment.
    if (count > 256) return {};
    out.insert(out.end(), t->huffval, t->huffval + count);
  }
  return out;
}

// Copies rows [y0, y0 + rows) of a plane into a strip buffer of the padded width,
// repeating the last column and the last row into the padding.
void FillStrip(const std::uint8_t* plane, int stride, int width, int height, int y0, int rows,
               std::vector<JSAMPROW>& dst, int paddedWidth) {
  for (int r = 0; r < rows; ++r) {
    // Rows past the bottom repeat the last row: with height 100, y0 96 and 16 rows, rows 96..99
    // are copied, then row 99 twelve more times.
    const int y = std::min(y0 + r, height - 1);
    const std::uint8_t* src = plane + static_cast<std::size_t>(y) * stride;
    std::memcpy(dst[r], src, static_cast<std::size_t>(width));
    // Padding to whole MCUs repeats the last sample: a luma width of 100 padded to 112 gets 12
    // copies of column 99.
    std::memset(dst[r] + width, src[width - 1], static_cast<std::size_t>(paddedWidth - width));
  }
}

JpegCode Encode(Writer& w, std::FILE* file, const YuvPlanes& image, int quality) {
  const int width = image.width[0], height = image.height[0];
  std::uint16_t luma[64], chroma[64];
  JpegQuantTables(quality, luma, chroma);
  // The DQT segment is built from the same tables later given to libjpeg, so the written tables
  // match the ones that quantise.
  w.dqt = QuantSegment(luma, chroma);
  // Strip buffers: 16 luma rows and 8 chroma rows, whole blocks wide.
  for (int ci = 0; ci < 3; ++ci) {
    // Widths are rounded up to 16-pixel MCUs: width 100 gives 112 luma and 56 chroma samples per
    // row.
    w.bufferWidth[ci] = (ci == 0 ? (width + 15) / 16 * 16 : (width + 15) / 16 * 8);
    const int rows = ci == 0 ? 16 : 8;
    w.buffer[ci].assign(static_cast<std::size_t>(w.bufferWidth[ci]) * rows, 0);
    w.rows[ci].resize(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) w.rows[ci][r] = w.buffer[ci].data() + static_cast<std::size_t>(r) * w.bufferWidth[ci];
  }
  const std::vector<std::uint8_t>& xmp = PanoramaXmpSegment();

  w.cinfo.err = InstallJpegErrorTrap(&w.trap);
  // On a libjpeg error Encode returns the trap's code, and Writer's destructor releases cinfo.
  if (setjmp(w.trap.jump)) return w.trap.code;
  jpeg_create_compress(&w.cinfo);
  w.created = true;
  jpeg_stdio_dest(&w.cinfo, file);
  w.cinfo.image_width = static_cast<JDIMENSION>(width);
  w.cinfo.image_height = static_cast<JDIMENSION>(height);
  w.cinfo.input_components = 3;
  w.cinfo.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&w.cinfo);
  // YCbCr is set explicitly after the defaults, so the input is taken as YCbCr and not converted.
  jpeg_set_colorspace(&w.cinfo, JCS_YCbCr);
  // Raw input expects downsampled planes; the 2x2 luma and 1x1 chroma factors below make the
  // stream 4:2:0.
  w.cinfo.raw_data_in = TRUE;
  // Without optimised coding, libjpeg keeps the default Huffman tables that HuffmanSegment copies
  // before compression starts.
  w.cinfo.optimize_coding = FALSE;
  w.cinfo.comp_info[0].h_samp_factor = w.cinfo.comp_info[0].v_samp_factor = 2;
  for (int ci = 1; ci < 3; ++ci) w.cinfo.comp_info[ci].h_samp_factor = w.cinfo.comp_info[ci].v_samp_factor = 1;
  unsigned lumaTable[64], chromaTable[64];
  for (int i = 0; i < 64; ++i) {
    lumaTable[i] = luma[i];
    chromaTable[i] = chroma[i];
  }
  // Scale 100 keeps the entries as computed; forcing baseline limits them to 255, which they
  // already meet.
  jpeg_add_quant_table(&w.cinfo, 0, lumaTable, 100, TRUE);
  jpeg_add_quant_table(&w.cinfo, 1, chromaTable, 100, TRUE);
  w.dht = HuffmanSegment(w.cinfo);
  if (w.dht.empty()) return JpegCode::kWriteFailed;

  // SOI and JFIF APP0, then our segments: the XMP and the tables, which libjpeg is
  // told it has already sent, so that the frame header follows them.
  jpeg_start_compress(&w.cinfo, TRUE);
  jpeg_write_marker(&w.cinfo, JPEG_APP0 + 1, xmp.data() + 4, static_cast<unsigned>(xmp.size() - 4));
  jpeg_write_marker(&w.cinfo, 0xDB, w.dqt.data(), static_cast<unsigned>(w.dqt.size()));
  jpeg_write_marker(&w.cinfo, 0xC4, w.dht.data(), static_cast<unsigned>(w.dht.size()));
  // Marking every table as sent stops libjpeg from writing its own DQT and DHT segments next to
  // ours.
  for (int t = 0; t < 2; ++t) w.cinfo.quant_tbl_ptrs[t]->sent_table = TRUE;
  for (int t = 0; t < 2; ++t) {
    w.cinfo.dc_huff_tbl_ptrs[t]->sent_table = TRUE;
    w.cinfo.ac_huff_tbl_ptrs[t]->sent_table = TRUE;
  }

  // Each call passes exactly 16 luma rows, one 4:2:0 iMCU row, even for the last strip; FillStrip
  // fills rows past the height.
  while (w.cinfo.next_scanline < w.cinfo.image_height) {
    const int y0 = static_cast<int>(w.cinfo.next_scanline);
    FillStrip(image.plane[0], image.stride[0], width, height, y0, 16, w.rows[0], w.bufferWidth[0]);
    for (int ci = 1; ci < 3; ++ci)
      FillStrip(image.plane[ci], image.stride[ci], image.width[ci], image.height[ci], y0 / 2, 8, w.rows[ci],
                w.bufferWidth[ci]);
    JSAMPARRAY arrays[3] = {w.rows[0].data(), w.rows[1].data(), w.rows[2].data()};
    if (jpeg_write_raw_data(&w.cinfo, arrays, 16) != 16) return JpegCode::kWriteFailed;
  }
  jpeg_finish_compress(&w.cinfo);
  return JpegCode::kOk;
}

}  // namespace

// Checks the plane layout before anything is written; the file is untouched on any refusal here.
JpegCode WriteI420Jpeg(std::FILE* file, const YuvPlanes& image, int quality) {
  const int width = image.width[0], height = image.height[0];
  if (!file || width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
    return JpegCode::kWriteFailed;
  for (int i = 0; i < 3; ++i)
    if (!image.plane[i] || image.stride[i] < image.width[i]) return JpegCode::kWriteFailed;
  // The chroma planes must be exactly half size rounded up: width 101 needs chroma width 51.
  if (image.width[1] != (width + 1) / 2 || image.height[1] != (height + 1) / 2 ||
      image.width[2] != image.width[1] || image.height[2] != image.height[1])
    return JpegCode::kWriteFailed;
  Writer w;
  const JpegCode r = Encode(w, file, image, quality);
  if (r != JpegCode::kOk) return r;
  // jpeg_finish_compress only hands bytes to the stdio stream; flushing and checking the error
  // flag catch a write that failed there.
  return std::fflush(file) == 0 && !std::ferror(file) ? JpegCode::kOk : JpegCode::kWriteFailed;
}

}  // namespace kv
