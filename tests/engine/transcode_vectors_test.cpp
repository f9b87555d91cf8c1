// The argument vectors: what kv_convert builds for the Converter and the Merger, and
// what the transcoder accepts and refuses; the list file between them; times; names.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "convert/core/concat_list_file.h"
#include "convert/core/convert_args.h"
#include "convert/core/output_naming.h"
#include "engine/transcode/concat_list.h"
#include "engine/api/convert_api.h"
#include "engine/transcode/transcode_job.h"
#include "engine/transcode/transcode_request.h"
#include "platform/ffmpeg_log/ffmpeg_log.h"
#include "support/test_folder.h"

namespace kv {
namespace {

using convert::Quality;
using transcode::JobKind;
using transcode::ParseTranscodeArgs;
using transcode::TranscodeRequest;
using Vector = std::vector<std::string>;

// Parse only borrows the c_str pointers of v, so v must outlive the call; the vector keeps v's
// order and its size becomes argc.
bool Parse(const Vector& v, TranscodeRequest* r, std::string* error) {
  std::vector<const char*> argv;
  for (const std::string& a : v) argv.push_back(a.c_str());
  return ParseTranscodeArgs(static_cast<int>(argv.size()), argv.data(), r, error);
}

// The options of a vector (between the program name and the output) in another
// order: pairs kept together.
Vector Shuffled(const Vector& v, unsigned seed) {
  // Index 0 (the program name) and the last element (the output) are left out of the loop and put
  // back at the ends. "-d" is the only option taken alone, and any other token is grouped with the
  // one after it. For example, {"ffmpeg","-d","-i","in.mp4","out.mp4"} gives the groups {"-d"} and
  // {"-i","in.mp4"}.
  std::vector<Vector> groups;
  for (std::size_t i = 1; i + 1 < v.size(); ++i) {
    if (v[i] == "-d") {
      groups.push_back({v[i]});
    } else {
      groups.push_back({v[i], v[i + 1]});
      ++i;
    }
  }
  // A seeded mt19937 gives the same order for the same seed, so a failing shuffle can be
  // reproduced.
  std::mt19937 random(seed);
  std::shuffle(groups.begin(), groups.end(), random);
  Vector out = {v.front()};
  for (const Vector& g : groups) out.insert(out.end(), g.begin(), g.end());
  out.push_back(v.back());
  return out;
}

TEST(TranscodeVectors, TheConvertersAndMergersVectorsAreAcceptedInAnyOrder) {
  // The range is in milliseconds, starting at 1500 and 2250 long; the parsed requests must carry
  // it in microseconds, as 1500000 and 2250000.
  const convert::TimeRange range{1500, 2250};
  // rate is the expected rateNum. The high, copy and merge rows expect -1 for refs and B-frames
  // and empty profile and preset strings.
  struct Case {
    const char* what;
    Vector vector;
    JobKind kind;
    std::int64_t bitRate;
    int rate, refs, bFrames;
    const char* profile;
    const char* preset;
    transcode::VideoCodec codec = transcode::VideoCodec::kH264;
  };
  // The jobs the Converter and the Merger build, as the C interface's vectors.
  auto convertVector = [&](const char* in, Quality quality, bool copyOnly,
                           transcode::VideoCodec codec = transcode::VideoCodec::kH264) {
    // The positional arguments are input, output, quality, range, copy-only, a rotation of 0 and
    // the codec. TranscodeArgs turns the built request back into the vector that the parser must
    // accept.
    return transcode::TranscodeArgs(convert::BuildConvertRequest(in, "out.mp4", quality, range, copyOnly, 0, codec));
  };
  const transcode::VideoCodec hevc = transcode::VideoCodec::kHevc;
  const std::vector<Case> cases = {
      {"low", convertVector("in put.mp4", Quality::kLow, false), JobKind::kStitch, 4096000, 15, 1, 0, "main",
       "veryfast"},
      {"medium", convertVector("in.mp4", Quality::kMedium, false), JobKind::kStitch, 10000000, 0, 2, 1, "main",
       "veryfast"},
      {"high", convertVector("in.mp4", Quality::kHigh, false), JobKind::kStitch, 20000000, 0, -1, -1, "", ""},
      {"copy", convertVector("in.mov", Quality::kHigh, true), JobKind::kCut, 0, 0, -1, -1, "", ""},
      {"merge", transcode::TranscodeArgs(convert::BuildMergeRequest("/run/list.txt", "out.mp4")), JobKind::kJoin, 0, 0,
       -1, -1, "", ""},
      // HEVC: the same rows at about two thirds of the rate, and "-c:v libx265".
      {"low hevc", convertVector("in.mp4", Quality::kLow, false, hevc), JobKind::kStitch, 2700000, 15, 1, 0, "main",
       "veryfast", hevc},
      {"medium hevc", convertVector("in.mp4", Quality::kMedium, false, hevc), JobKind::kStitch, 6500000, 0, 2, 1,
       "main", "veryfast", hevc},
      {"high hevc", convertVector("in.mp4", Quality::kHigh, false, hevc), JobKind::kStitch, 13000000, 0, -1, -1, "", "",
       hevc},
      {"copy hevc", convertVector("in.mov", Quality::kHigh, true, hevc), JobKind::kCut, 0, 0, -1, -1, "", ""},
  };
  // Fixed lengths pin each vector down, so an option that is added or dropped shows up even when
  // parsing still succeeds.
  EXPECT_EQ(cases[0].vector.size(), 23u);
  EXPECT_EQ(cases[1].vector.size(), 21u);
  EXPECT_EQ(cases[2].vector.size(), 13u);
  EXPECT_EQ(cases[3].vector.size(), 11u);
  EXPECT_EQ(cases[4].vector.size(), 8u);
  // Seed 0 parses the vector as built, and seeds 1 to 3 parse reshuffled copies, so every field
  // must come out the same whatever the option order.
  for (const Case& c : cases) {
    for (unsigned seed = 0; seed < 4; ++seed) {
      const Vector v = seed ? Shuffled(c.vector, seed) : c.vector;
      TranscodeRequest r;
      std::string error;
      ASSERT_TRUE(Parse(v, &r, &error)) << c.what << ": " << error;
      EXPECT_EQ(r.kind, c.kind) << c.what;
      EXPECT_EQ(r.bitRate, c.bitRate) << c.what;
      EXPECT_EQ(r.rateNum, c.rate) << c.what;
      EXPECT_EQ(r.refs, c.refs) << c.what;
      EXPECT_EQ(r.bFrames, c.bFrames) << c.what;
      EXPECT_EQ(r.profile, c.profile) << c.what;
      EXPECT_EQ(r.preset, c.preset) << c.what;
      EXPECT_EQ(r.codec, c.codec) << c.what;
      EXPECT_EQ(r.output, "out.mp4");
      // Joins are built without a range. Every other kind must carry the range converted from
      // milliseconds, 1500 ms becoming 1500000 µs.
      if (c.kind != JobKind::kJoin) {
        EXPECT_TRUE(r.hasStart && r.hasLength) << c.what;
        EXPECT_EQ(r.startUs, 1500000);
        EXPECT_EQ(r.lengthUs, 2250000);
      }
    }
  }
  // The HEVC low vector has 25 tokens against 23 for H.264, the extra two being the codec option
  // and its value.
  EXPECT_EQ(cases[5].vector.size(), 25u) << "the Converter's vector with the codec added";
  EXPECT_EQ(cases[8].vector.size(), 11u) << "a cut copies whatever the codec";
  // The codec follows the picture: H.264 up to 4096 pixels wide, HEVC above.
  for (auto [width, expected] : {std::pair{1920, transcode::VideoCodec::kH264}, {3840, transcode::VideoCodec::kH264},
                                 {4096, transcode::VideoCodec::kH264}, {4098, hevc}, {5760, hevc}, {7680, hevc}})
    EXPECT_EQ(convert::DefaultCodec(width), expected) << width;
  // The flag is 1 only for high quality without copy-only; a copy or a lower quality gives 0.
  EXPECT_EQ(convert::HighQualityFlag(Quality::kHigh, false), 1);
  EXPECT_EQ(convert::HighQualityFlag(Quality::kHigh, true), 0);
  EXPECT_EQ(convert::HighQualityFlag(Quality::kMedium, false), 0);
  // The request carries the flag and the turn itself; a cut neither.
  const TranscodeRequest high = convert::BuildConvertRequest("in.mp4", "out.mp4", Quality::kHigh, range, false, 90);
  EXPECT_TRUE(high.highQuality);
  EXPECT_EQ(high.rotation, 90);
  const TranscodeRequest cut = convert::BuildConvertRequest("in.mov", "out.mp4", Quality::kHigh, range, true, 90);
  EXPECT_FALSE(cut.highQuality);
  EXPECT_EQ(cut.rotation, 0);
}

TEST(TranscodeVectors, AnythingElseIsRefusedNamingTheOption) {
  const Vector stitch = {"ffmpeg", "-d", "-i", "in.mp4"};
  struct Case {
    Vector options;  // between the program name and "out.mp4"
    const char* named;
  };
  // The rows cover unknown options, missing or malformed values, out-of-range values, a repeated
  // -i or -d, a missing -d, codec settings that do not fit together and a concat job without "-c
  // copy". The error text must contain the named token.
  const std::vector<Case> cases = {
      {{"-d", "-i", "in.mp4", "-vf", "scale=1:1"}, "-vf"},
      {{"-d", "-i", "in.mp4", "-ss"}, "-ss"},
      {{"-d", "-i", "in.mp4", "-ss", "abc"}, "-ss"},
      {{"-d", "-i", "in.mp4", "-ss", "00:61:00"}, "-ss"},
      {{"-d", "-i", "in.mp4", "-t", "0"}, "-t"},
      {{"-d", "-i", "in.mp4", "-b:v", "lots"}, "-b:v"},
      {{"-d", "-i", "in.mp4", "-r", "0"}, "-r"},
      {{"-d", "-i", "in.mp4", "-r", "1000"}, "-r"},
      {{"-d", "-i", "in.mp4", "-profile:v", "extreme"}, "-profile:v"},
      {{"-d", "-i", "in.mp4", "-preset", "warp"}, "-preset"},
      {{"-d", "-i", "in.mp4", "-refs", "0"}, "-refs"},
      {{"-d", "-i", "in.mp4", "-bf", "-1"}, "-bf"},
      {{"-d", "-i", "in.mp4", "-pix_fmt", "rgb24"}, "-pix_fmt"},
      {{"-d", "-i", "in.mp4", "-i", "again.mp4"}, "-i"},
      {{"-d", "-d", "-i", "in.mp4"}, "-d"},
      {{"-i", "in.mp4", "-b:v", "4096k"}, "-d"},
      {{"-d", "-i", "in.mp4", "-c", "libx264"}, "-c"},
      {{"-d", "-i", "in.mp4", "-c:v", "libvpx"}, "-c:v"},
      {{"-d", "-i", "in.mp4", "-c:v", "libx265", "-profile:v", "high"}, "-profile:v"},
      {{"-d", "-i", "in.mp4", "-c", "copy", "-c:v", "libx265"}, "-c:v"},
      {{"-d", "-i", "in.mp4", "-c", "copy", "-b:v", "4096k"}, "-b:v"},
      {{"-f", "mp4", "-i", "list.txt", "-c", "copy"}, "-f"},
      {{"-f", "concat", "-i", "list.txt"}, "-c copy"},
      {{"-f", "concat", "-d", "-i", "list.txt", "-c", "copy"}, "-d"},
      {{"-f", "concat", "-ss", "1", "-i", "list.txt", "-c", "copy"}, "-ss"},
      {{"-d", "stray", "-i", "in.mp4"}, "stray"},
      {{"-d"}, "-i"},
  };
  // Each row's options are framed by the program name and the output, as in a real vector.
  for (const Case& c : cases) {
    Vector v = {"ffmpeg"};
    v.insert(v.end(), c.options.begin(), c.options.end());
    v.push_back("out.mp4");
    TranscodeRequest r;
    std::string error;
    EXPECT_FALSE(Parse(v, &r, &error)) << c.named;
    // find checks for a substring, so the message may say more as long as it names the option.
    EXPECT_NE(error.find(c.named), std::string::npos) << "'" << error << "' should name " << c.named;
  }
  // The output must come last and be a path.
  TranscodeRequest r;
  std::string error;
  // An option left in the output's last position is refused, as is a vector holding only the
  // program name.
  EXPECT_FALSE(Parse({"ffmpeg", "-d", "-i", "in.mp4", "-t"}, &r, &error));
  EXPECT_FALSE(Parse({"ffmpeg"}, &r, &error));
  // The smallest accepted stitch form has no -ss, so hasStart must stay false.
  EXPECT_TRUE(Parse({"ffmpeg", "-d", "-i", "in.mp4", "out.mp4"}, &r, &error)) << error;
  EXPECT_FALSE(r.hasStart);
  (void)stitch;
}

TEST(TranscodeJob, RequestsOutsideTheFormsAreRefusedBeforeAnythingIsWritten) {
  test::TestFolder folder;
  const std::string out = folder.Path() + "out.mp4";
  TranscodeRequest stitch;
  stitch.input = folder.Path() + "missing.mp4";
  stitch.output = out;
  // with copies the base request and applies one change, so each case breaks a single rule.
  auto with = [&](void (*change)(TranscodeRequest&)) {
    TranscodeRequest r = stitch;
    change(r);
    return r;
  };
  struct Case {
    const char* what;
    TranscodeRequest request;
  };
  // The base input does not exist. A request that passed the checks would therefore fail as
  // unreadable, and getting kBadArguments shows that the check ran first.
  const std::vector<Case> cases = {
      {"no input", with([](TranscodeRequest& r) { r.input.clear(); })},
      {"no output", with([](TranscodeRequest& r) { r.output.clear(); })},
      {"a turn of 45 degrees", with([](TranscodeRequest& r) { r.rotation = 45; })},
      {"a negative start", with([](TranscodeRequest& r) { r.hasStart = true, r.startUs = -1; })},
      {"an empty length", with([](TranscodeRequest& r) { r.hasLength = true, r.lengthUs = 0; })},
      {"5 bit/s", with([](TranscodeRequest& r) { r.bitRate = 5; })},
      {"half a frame a second", with([](TranscodeRequest& r) { r.rateNum = 1, r.rateDen = 2; })},
      {"an unknown preset", with([](TranscodeRequest& r) { r.preset = "warp"; })},
      {"B-frames in baseline", with([](TranscodeRequest& r) { r.profile = "baseline", r.bFrames = 2; })},
      {"a cut with a bit rate", with([](TranscodeRequest& r) { r.kind = JobKind::kCut, r.bitRate = 4096000; })},
      {"a join with a range", with([](TranscodeRequest& r) { r.kind = JobKind::kJoin, r.hasStart = true; })},
  };
  for (const Case& c : cases) {
    transcode::Job job;
    EXPECT_EQ(job.Run(c.request), transcode::TranscodeResult::kBadArguments) << c.what;
    EXPECT_FALSE(job.Stats().outputCreated) << c.what;
    // A failing stat confirms on disk, not just in Stats, that no output file appeared.
    struct stat st{};
    EXPECT_NE(::stat(out.c_str(), &st), 0) << c.what;
  }
  // A cut ignores the rotation, as the C interface always has: it goes on to the input.
  transcode::Job job;
  // A rotation of 45 is refused for a stitch. A cut passes the checks and reaches the missing
  // input instead.
  EXPECT_EQ(job.Run(with([](TranscodeRequest& r) { r.kind = JobKind::kCut, r.rotation = 45; })),
            transcode::TranscodeResult::kInputUnreadable);
}

// FFmpeg's lines as the process's one route hands them to the log.
std::vector<std::pair<log::Level, std::string>>& FfmpegLines() {
  // The function-local static gathers lines across calls; the test clears it before routing.
  static std::vector<std::pair<log::Level, std::string>> lines;
  return lines;
}

void CollectFfmpeg(log::Level level, const char* module, const char* line) {
  // Only lines from the "ffmpeg" module are kept, so other logging during the test cannot disturb
  // the expected list.
  if (std::string(module) == "ffmpeg") FfmpegLines().emplace_back(level, line);
}

TEST(FfmpegLog, ErrorsComeAsWarningsUnlessTheProgramLowersThemAndWarningsAsDebugLines) {
  // The sink and the threshold are process-wide. The old ones are saved here and restored below,
  // and the kDebug threshold lets debug lines reach the sink.
  const log::Sink oldSink = log::SetSink(&CollectFfmpeg);
  const log::Level oldThreshold = log::Threshold();
  log::SetThreshold(log::Level::kDebug);
  FfmpegLines().clear();
  log::RouteFfmpegLog();
  // Per the expected list, an error comes as a warning and a warning as a debug line, while info
  // lines are not delivered. The format arguments are expanded and the trailing newline is
  // dropped, so the first line reads "broken 1".
  av_log(nullptr, AV_LOG_ERROR, "broken %d\n", 1);
  av_log(nullptr, AV_LOG_WARNING, "odd\n");
  av_log(nullptr, AV_LOG_INFO, "chatter\n");
  // Lowering the error level turns the next error into a debug line. The level is set back to
  // kWarning, the mapping seen for the first error, before the test ends.
  log::SetFfmpegErrorLevel(log::Level::kDebug);
  av_log(nullptr, AV_LOG_ERROR, "quiet\n");
  log::SetFfmpegErrorLevel(log::Level::kWarning);
  log::SetThreshold(oldThreshold);
  log::SetSink(oldSink);
  const std::vector<std::pair<log::Level, std::string>> expected = {
      {log::Level::kWarning, "broken 1"}, {log::Level::kDebug, "odd"}, {log::Level::kDebug, "quiet"}};
  EXPECT_EQ(FfmpegLines(), expected);
}

TEST(TranscodeVectors, TimesInSecondsOrClockFormWithMilliseconds) {
  struct Case {
    const char* text;
    std::int64_t us;  // -1: refused
  };
  // Accepted forms include plain seconds with a fraction, hh:mm:ss with optional milliseconds and
  // mm:ss. For example, "01:02:03" is 3723 s, or 3723000000 µs, and "02:30" is 150 s, so two
  // fields mean minutes and seconds. Refused forms include empty text, a negative value, a
  // trailing dot, 60 minutes or seconds, four fields and 5000 hours.
  for (const Case& c : {Case{"0", 0}, Case{"12", 12000000}, Case{"12.5", 12500000}, Case{"00:00:01.500", 1500000},
                        Case{"01:02:03", 3723000000LL}, Case{"1:02:03.004", 3723004000LL}, Case{"02:30", 150000000},
                        Case{"0.0005", 500}, Case{"", -1}, Case{"-1", -1}, Case{"1.", -1}, Case{"abc", -1},
                        Case{"00:60:00", -1}, Case{"00:00:60", -1}, Case{"1:2:3:4", -1}, Case{"5000:00:00", -1}}) {
    std::int64_t us = 0;
    const bool ok = transcode::ParseTimeText(c.text, &us);
    // A us of -1 marks refusal, so ok must equal us >= 0, and the value is compared only when
    // accepted.
    EXPECT_EQ(ok, c.us >= 0) << "'" << c.text << "'";
    if (ok) {
      EXPECT_EQ(us, c.us) << "'" << c.text << "'";
    }
  }
  // The output always has three millisecond digits, and hours widen past two digits: 360000000 ms
  // is 100 hours.
  for (auto [ms, text] : {std::pair<std::int64_t, const char*>{0, "00:00:00.000"}, {1500, "00:00:01.500"},
                          {3723004, "01:02:03.004"}, {360000000, "100:00:00.000"}})
    EXPECT_EQ(convert::FormatRangeTime(ms), text);
}

TEST(TranscodeVectors, RangeFromThePreviewsPercentages) {
  struct Case {
    int start, end;
    std::int64_t duration, startMs, lengthMs;
  };
  // Start and end are percentages of the duration in ms: 25..50 of 60000 gives a start of 15000
  // and a length of 15000. The three widened rows keep the end, move the start a second back (but
  // not below zero) and give at least 1000 ms. For example, 10..11 of 50000 is 5000..5500, which
  // becomes start 4000 and length 1500, while 0..0 becomes 0 and 1000.
  for (const Case& c : {Case{0, 100, 60000, 0, 60000}, Case{25, 50, 60000, 15000, 15000},
                        Case{0, 0, 60000, 0, 1000},         // shorter than a second: widened
                        Case{50, 50, 60000, 29000, 1000},   // ... and moved a second earlier
                        Case{10, 11, 50000, 4000, 1500}}) {
    const convert::TimeRange r = convert::RangeFromPercent(c.start, c.end, c.duration);
    EXPECT_EQ(r.startMs, c.startMs) << c.start << ".." << c.end;
    EXPECT_EQ(r.lengthMs, c.lengthMs) << c.start << ".." << c.end;
  }
}

TEST(OutputNaming, OnlyTheFinalExtensionIsReplacedAndNothingIsOverwritten) {
  struct Case {
    const char* input;
    bool photo;
    const char* name;
  };
  // Only the last extension is dropped: "a.mp4.mp4" keeps "a.mp4", a directory called mp4 does not
  // count and a leading-dot name keeps its dot. Videos get .mp4 and photos .jpg whatever the
  // input's case, the index follows "_kavoro360_", and non-ASCII characters pass through.
  for (const Case& c : {Case{"/v/MOVIE.MOV", false, "MOVIE_kavoro360_0.mp4"},
                        Case{"VID_0001.mp4", false, "VID_0001_kavoro360_0.mp4"},
                        Case{"/v/a.mp4.mp4", false, "a.mp4_kavoro360_0.mp4"},
                        Case{"/v/mp4/clip", false, "clip_kavoro360_0.mp4"},
                        Case{"/v/.hidden", false, ".hidden_kavoro360_0.mp4"},
                        Case{"/p/IMG.JPG", true, "IMG_kavoro360_0.jpg"},
                        Case{"/p/it's é 😀.jpg", true, "it's é 😀_kavoro360_0.jpg"}})
    EXPECT_EQ(convert::ConverterOutputName(c.input, c.photo, 0), c.name);

  const std::set<std::string> taken = {"/out/VID_0001_kavoro360_0.mp4", "/out/VID_0001_kavoro360_1.mp4"};
  auto exists = [&](const std::string& p) { return taken.count(p) > 0; };
  // Indices 0 and 1 are reported taken by exists, so the first free index, 2, is returned, and the
  // .MOV input still yields .mp4.
  EXPECT_EQ(convert::ConverterOutputPath("/out/", "/in/VID_0001.MOV", false, exists), "/out/VID_0001_kavoro360_2.mp4");

  // tm_year counts from 1900 and tm_mon from zero. The expected name writes the fields as year,
  // month plus one, day, hour, minute and second, with no separators.
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 30;
  t.tm_sec = 9;
  EXPECT_EQ(convert::MergeOutputPath("/out/", t, [](const std::string&) { return false; }),
            "/out/20260105143009_merge.mp4");
  // When the plain name exists, "_1" is added before the extension.
  EXPECT_EQ(convert::MergeOutputPath("/out/", t,
                                     [](const std::string& p) { return p == "/out/20260105143009_merge.mp4"; }),
            "/out/20260105143009_merge_1.mp4");
}

TEST(ConcatList, WhatTheMergerWritesTheEngineReadsBack) {
  // The paths hold a quote, spaces, quotes around a directory, a backslash and non-ASCII
  // characters, so the escaping must survive a round trip.
  const std::vector<std::string> paths = {"/videos/plain.mp4", "/videos/it's here.mp4", "/v/'quoted'/a b.mp4",
                                          "/v/é 😀 \\back.mp4"};
  test::TestFolder folder;
  convert::ConcatListFile list;
  std::string error;
  ASSERT_TRUE(list.Write(folder.Path(), paths, &error)) << error;
  struct stat st{};
  ASSERT_EQ(::stat(list.Path().c_str(), &st), 0);
  // The list is written with mode 0600 (readable and writable by the owner only) and lies inside
  // the given folder.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(list.Path().rfind(folder.Path(), 0), 0u);
  std::string line;
  // A quote inside a single-quoted path is written as '\'' , which closes the quote, adds an
  // escaped quote and reopens it.
  ASSERT_TRUE(convert::ConcatListLine("/videos/it's here.mp4", &line));
  EXPECT_EQ(line, "file '/videos/it'\\''s here.mp4'\n");

  std::vector<std::string> read;
  // Reading the list back must undo the escaping and give the paths unchanged and in order.
  ASSERT_TRUE(transcode::ReadConcatList(list.Path(), &read, &error)) << error;
  EXPECT_EQ(read, paths);
  const std::string path = list.Path();
  // Remove deletes the file, so stat fails afterwards.
  list.Remove();
  EXPECT_NE(::stat(path.c_str(), &st), 0);

  // A second list never reuses the first's name while it exists.
  convert::ConcatListFile a, b;
  ASSERT_TRUE(a.Write(folder.Path(), {"/x.mp4"}, &error));
  ASSERT_TRUE(b.Write(folder.Path(), {"/y.mp4"}, &error));
  EXPECT_NE(a.Path(), b.Path());
  // Paths the syntax cannot hold are refused, and no file is left.
  EXPECT_FALSE(convert::ConcatListLine("/a\nb.mp4", &line));
  convert::ConcatListFile bad;
  // One path with a newline fails the whole write and leaves Path empty.
  EXPECT_FALSE(bad.Write(folder.Path(), {"/ok.mp4", "/new\nline.mp4"}, &error));
  EXPECT_TRUE(bad.Path().empty());
  // Relative paths become absolute, since the engine reads them from the list's folder.
  EXPECT_EQ(convert::AbsolutePath("/a/b"), "/a/b");
  // Only the last character and the leading slash are checked, since the prefix comes from the
  // working directory.
  EXPECT_EQ(convert::AbsolutePath("b.mp4").back(), '4');
  EXPECT_EQ(convert::AbsolutePath("b.mp4")[0], '/');
}

TEST(ConcatList, TheListSyntaxAndItsErrors) {
  struct Case {
    const char* text;
    std::vector<std::string> paths;  // empty: refused
  };
  for (const Case& c : {
           // Relative entries are resolved against the "/l/" folder argument, and absolute ones
           // stay as they are. Comments, blank lines, CRLF endings, quoting, backslash escapes and
           // an ffconcat header are accepted. An unterminated quote, a missing or empty path, a
           // duration line, two paths on one line and a list with no files are refused.
           Case{"file a.mp4\n", {"/l/a.mp4"}},
           Case{"# comment\n\n  file   '/x y.mp4'  # trailing\r\nfile b\\ c.mp4\n", {"/x y.mp4", "/l/b c.mp4"}},
           Case{"ffconcat version 1.0\nfile '/a.mp4'\n", {"/a.mp4"}},
           Case{"file 'it'\\''s.mp4'", {"/l/it's.mp4"}},
           Case{"file '/unterminated.mp4\n", {}},
           Case{"file\n", {}},
           Case{"file ''\n", {}},
           Case{"duration 5\nfile /a.mp4\n", {}},
           Case{"file /a.mp4 /b.mp4\n", {}},
           Case{"# nothing\n\n", {}},
       }) {
    std::vector<std::string> paths;
    std::string error;
    const bool ok = transcode::ParseConcatList(c.text, "/l/", &paths, &error);
    // An empty expected list marks refusal, and a refusal must leave an error message.
    EXPECT_EQ(ok, !c.paths.empty()) << c.text << " " << error;
    if (ok) {
      EXPECT_EQ(paths, c.paths) << c.text;
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

// The entry points of libconvert.so, opened by name as the player does.
struct Companion {
  void* library = nullptr;
  int (*synthTrans)(int, char**, int, int, int) = nullptr;
  int (*synthImage)(int, char**, int, int, int) = nullptr;
  void (*stop)() = nullptr;
  void (*setPosition)(kv_progress_callback, void*) = nullptr;
  // The library is looked for in KV_BIN_DIR, or the current directory when that is unset. RTLD_NOW
  // resolves every symbol at load, and if dlopen fails the four pointers stay null, which the
  // test's assertion catches.
  Companion() {
    const char* dir = std::getenv("KV_BIN_DIR");
    library = dlopen((std::string(dir ? dir : ".") + "/libconvert.so").c_str(), RTLD_NOW);
    if (!library) return;
    synthTrans = reinterpret_cast<decltype(synthTrans)>(dlsym(library, "synth_trans"));
    synthImage = reinterpret_cast<decltype(synthImage)>(dlsym(library, "synth_image"));
    stop = reinterpret_cast<decltype(stop)>(dlsym(library, "stop_transcoding"));
    setPosition = reinterpret_cast<decltype(setPosition)>(dlsym(library, "setposition_callback"));
  }
};

TEST(CompanionLibrary, ExportsTheEntryPointsAndRefusesBadVectorsWithoutCrashing) {
  Companion c;
  // All four entry points must resolve before any is called.
  ASSERT_TRUE(c.synthTrans && c.synthImage && c.stop && c.setPosition);
  c.stop();  // nothing running: no effect
  // These are writable char arrays rather than literals because the entry points take char**.
  char program[] = "ffmpeg", d[] = "-d", i[] = "-i", in[] = "/nowhere/in.mp4", out[] = "/nowhere/out.mp4",
       bogus[] = "-filter_complex";
  char* good[] = {program, d, i, in, out, nullptr};
  char* unknown[] = {program, d, i, in, bogus, out, nullptr};
  char* withNull[] = {program, d, nullptr, in, out, nullptr};
  // A zero count with a null vector, a vector with only the program name, an unknown option, a
  // null element and a 45-degree rotation (the third argument) are all refused. The valid vector
  // then reaches the missing input, and synth_image reports not supported for it.
  EXPECT_EQ(c.synthTrans(0, nullptr, 0, 0, 0), KV_TRANSCODE_BAD_ARGUMENTS);
  EXPECT_EQ(c.synthTrans(1, good, 0, 0, 0), KV_TRANSCODE_BAD_ARGUMENTS);
  EXPECT_EQ(c.synthTrans(6, unknown, 0, 0, 0), KV_TRANSCODE_BAD_ARGUMENTS);
  EXPECT_EQ(c.synthTrans(5, withNull, 0, 0, 0), KV_TRANSCODE_BAD_ARGUMENTS);
  EXPECT_EQ(c.synthTrans(5, good, 45, 0, 0), KV_TRANSCODE_BAD_ARGUMENTS);  // rotation
  EXPECT_EQ(c.synthTrans(5, good, 0, 0, 0), KV_TRANSCODE_INPUT_UNREADABLE);
  EXPECT_EQ(c.synthImage(5, good, 0, 0, 0), KV_TRANSCODE_NOT_SUPPORTED);
}

}  // namespace
}  // namespace kv
