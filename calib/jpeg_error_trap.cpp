/*
 * Turns libjpeg's fatal errors, warnings that mean damaged or cut data, and scan-count overruns
 * into a longjmp to the trap's jmp_buf, with the JpegCode stored beside it. Each handler recovers
 * the trap by casting cinfo->err, which holds because pub is the trap's first member and
 * InstallJpegErrorTrap returns its address.
 */
#include "calib/jpeg_error_trap.h"

extern "C" {
#include <jerror.h>
}

#include "calib/jpeg_codec.h"

namespace kv {
namespace {

// Warnings that mean the data is damaged or cut.
JpegCode FatalWarningCode(int messageCode) {
  switch (messageCode) {
    case JWRN_JPEG_EOF: return JpegCode::kTruncated;
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION: return JpegCode::kCorrupt;
    default: return JpegCode::kOk;
  }
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  auto* trap = reinterpret_cast<JpegErrorTrap*>(cinfo->err);
  // The first code set wins; a code already stored is kept.
  if (trap->code == JpegCode::kOk) {
    if (!cinfo->is_decompressor) trap->code = JpegCode::kWriteFailed;
    else trap->code = cinfo->err->msg_code == JERR_INPUT_EOF ? JpegCode::kTruncated : JpegCode::kCorrupt;
  }
  std::longjmp(trap->jump, 1);
}

void EmitMessage(j_common_ptr cinfo, int level) {
  // Negative levels are warnings; zero and above are trace messages.
  if (level >= 0) return;  // trace messages
  auto* trap = reinterpret_cast<JpegErrorTrap*>(cinfo->err);
  const JpegCode code = FatalWarningCode(cinfo->err->msg_code);
  if (code == JpegCode::kOk) return;  // harmless warnings (extraneous bytes, JFIF revision, ...)
  trap->code = code;
  std::longjmp(trap->jump, 1);
}

void OutputMessage(j_common_ptr) {}  // the codec prints nothing

}  // namespace

jpeg_error_mgr* InstallJpegErrorTrap(JpegErrorTrap* trap) {
  jpeg_std_error(&trap->pub);
  trap->pub.error_exit = ErrorExit;
  trap->pub.emit_message = EmitMessage;
  trap->pub.output_message = OutputMessage;
  trap->code = JpegCode::kOk;
  return &trap->pub;
}

void LimitJpegScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  // input_scan_number counts scans begun, so the 257th scan stops the stream.
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kJpegMaxScans) {
    reinterpret_cast<JpegErrorTrap*>(cinfo->err)->code = JpegCode::kCorrupt;
    std::longjmp(reinterpret_cast<JpegErrorTrap*>(cinfo->err)->jump, 1);
  }
}

}  // namespace kv
