#pragma once
// The transcoder jobs the Converter and the Merger run (engine/transcode/transcode_request.h),
// and the ranges the Converter's preview selects. Plain functions, shared by the
// dialogs and the command-line tool.
#include <cstdint>
#include <string>

#include "engine/transcode/transcode_request.h"

namespace kv::convert {

// The Converter's quality list: 0 "Low", 1 "Medium", 2 "High".
enum class Quality { kLow = 0, kMedium = 1, kHigh = 2 };

// A part of a video in milliseconds.
struct TimeRange {
  std::int64_t startMs = 0;
  std::int64_t lengthMs = 0;
};

// The range the preview's percentages select (0..100 each) of a video durationMs
// long: start = startPercent % of the duration, length = the difference; a range
// shorter than a second is moved a second earlier (not before 0) and made a second
// longer.
TimeRange RangeFromPercent(int startPercent, int endPercent, std::int64_t durationMs);

// The same for positions in 1/scale of the duration (the preview's range slider
// works in ten-thousandths, as the player's seek does): start = start x duration /
// scale, length = (end - start) x duration / scale, in whole milliseconds, widened
// as above when shorter than a second.
TimeRange RangeFromPositions(int start, int end, int scale, std::int64_t durationMs);

// The same for times in milliseconds (the preview keeps typed times exact): start and
// end clamped to the duration, widened as above.
TimeRange RangeFromTimes(std::int64_t startMs, std::int64_t endMs, std::int64_t durationMs);

// "HH:MM:SS.mmm", hours not limited to two digits.
std::string FormatRangeTime(std::int64_t ms);

// The Converter's job: a stitch of input into output over the range, with the
// encoding of the quality (Low: QualityBitRate at 15 frames a second, profile main,
// preset veryfast, 1 reference frame, no B-frames; Medium: main, veryfast, 2
// reference frames, 1 B-frame; High: the encoder's defaults otherwise, with the
// high-quality flag), turned by rotation degrees, in the codec given; or, when
// copyOnly (a file of a camera this system does not stitch), a cut of the range.
transcode::TranscodeRequest BuildConvertRequest(const std::string& input, const std::string& output, Quality quality,
                                                const TimeRange& range, bool copyOnly, int rotation = 0,
                                                transcode::VideoCodec codec = transcode::VideoCodec::kH264);

// The video rate of a quality row, bit/s: H.264 4096k, 10000k, 20000k; HEVC, for the
// same look, 2700k, 6500k, 13000k.
std::int64_t QualityBitRate(Quality quality, transcode::VideoCodec codec);

// Most hardware decoders stop at 4096 pixels wide for H.264: wider pictures are
// encoded in HEVC unless the user chooses otherwise.
constexpr int kWidestForH264 = 4096;
transcode::VideoCodec DefaultCodec(int pictureWidth);
// A turn option of the command line ("--yaw", "--pitch" or "--roll", in degrees)
// into the turn; false with *error saying why for a value that is no finite number.
bool ParseTurnOption(const std::string& option, const std::string& value, StitchTurn* turn, std::string* error);

// The codec a command line names ("h264" or "hevc"), or DefaultCodec for an empty
// choice; false for any other name.
bool ChooseCodec(const std::string& choice, int pictureWidth, transcode::VideoCodec* codec);

// Whether the codec can encode a picture of that size here, checked before anything
// is written: kOk, kEncoderMissing (no libx265 or libx264 in the FFmpeg libraries), or
// kTooLarge (above the codecs' largest level, 8192x4352).
enum class CodecCheck { kOk, kEncoderMissing, kTooLarge };
CodecCheck CheckCodec(transcode::VideoCodec codec, int width, int height);
// Why in a sentence for the command line, e.g. "HEVC needs FFmpeg's libx265 encoder,
// which the FFmpeg libraries here lack"; empty for kOk.
std::string CodecCheckText(CodecCheck check, transcode::VideoCodec codec, int width, int height);

// The high-quality flag of that job: 1 for High, 0 otherwise and for a cut.
int HighQualityFlag(Quality quality, bool copyOnly);

// The Merger's job: a join of the files the list at listPath names, in order.
transcode::TranscodeRequest BuildMergeRequest(const std::string& listPath, const std::string& output);

}  // namespace kv::convert
