#pragma once
// How the JPEG codec and the photo decoder meet libjpeg's errors. libjpeg reports an
// error through a callback that must not return; the trap jumps back to the codec
// call that started the work (its setjmp), which returns the code kept in the trap.
// Between the jump target and libjpeg there must only be plain C frames and locals
// without destructors. Internal to the calibration library.
#include <csetjmp>
#include <cstdio>

#include "calib/jpeg_codec.h"

extern "C" {
#include <jpeglib.h>  // first: jerror.h depends on its configuration
}

namespace kv {

struct JpegErrorTrap {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  JpegCode code;  // what the failure maps to
};

// Installs the trap's handlers: errors and the warnings that mean damaged or cut
// data (a half-grey picture is never taken for the photo) jump with JpegCode::kCorrupt
// or kTruncated; harmless warnings and trace messages are ignored; nothing is printed.
jpeg_error_mgr* InstallJpegErrorTrap(JpegErrorTrap* trap);

// A progress monitor that stops a progressive stream with more than kJpegMaxScans
// scans, so that a crafted file cannot keep the decoder busy for minutes.
void LimitJpegScans(j_common_ptr cinfo);

}  // namespace kv
