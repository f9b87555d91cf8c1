// The MP4 writer: files that our reader and ffprobe read back as written, start-code
// conversion and joined access units, composition offsets, the table blocks that
// spill to the scratch file, the 64-bit mdat, moov placement and the header boxes.
#include <gtest/gtest.h>

#include <cstring>

#include "mp4/mp4_file_stream.h"
#include "mp4/mp4_muxer.h"
#include "mp4/mp4_reader.h"
#include "tests/mp4/box_builder.h"
#include "tests/mp4/mp4_fixtures.h"
#include "tests/mp4/test_outputs.h"

namespace kv::mp4test {
namespace {

// A writer on a file through the buffered stream.
class FileWriter {
 public:
  // Opens the file for update and builds the muxer over the library's buffered-file callbacks,
  // with the optional scratch file in the context; failures are recorded with EXPECT, so the
  // object can end up holding null pointers.
  explicit FileWriter(const std::string& path, MP4BufferedFile* scratch = nullptr) : path_(path) {
    EXPECT_EQ(MP4BufferedFileOpen(path.c_str(), MP4_FILE_WRITE_UPDATE, &file_), 0);
    MP4OutputCallbacks callbacks;
    MP4BufferedFileCallbacks(&callbacks);
    MP4OutputContext context{file_, scratch, nullptr};
    EXPECT_EQ(MP4MuxerCreate(&callbacks, &context, &muxer_), 0);
  }
  // Only releases what Finish has not already handled, since Finish clears both pointers.
  ~FileWriter() {
    if (muxer_) MP4MuxerDestroy(muxer_);
    if (file_) MP4BufferedFileClose(file_);
  }
  MP4Muxer* muxer() { return muxer_; }
  // The muxer pointer is cleared after MP4MuxerFinalize so the destructor does not destroy it as
  // well; the finalize error wins over the close error, and 0 means both succeeded.
  int Finish() {
    int result = MP4MuxerFinalize(muxer_);
    muxer_ = nullptr;
    int closed = MP4BufferedFileClose(file_);
    file_ = nullptr;
    return result ? result : closed;
  }
  std::uint32_t AddVideo(std::uint32_t codec, std::uint32_t width = 160, std::uint32_t height = 120) {
    MP4VideoDescription d{};
    d.codec = codec;
    d.width = width;
    d.height = height;
    d.durationMs = 0xFFFFFFFF;
    std::uint32_t id = 0;
    EXPECT_EQ(MP4MuxerAddTrack(muxer_, MP4_HANDLER_VIDEO, &d, sizeof d, &id), 0);
    return id;
  }
  std::uint32_t AddAudio(std::uint32_t codec, std::uint32_t rate = 48000) {
    MP4AudioDescription d{};
    d.codec = codec;
    d.channels = 2;
    d.sampleRate = rate;
    d.sampleBits = 16;
    std::uint32_t id = 0;
    EXPECT_EQ(MP4MuxerAddTrack(muxer_, MP4_HANDLER_SOUND, &d, sizeof d, &id), 0);
    return id;
  }
  void SetTrackValue(std::uint32_t property, std::uint32_t track, std::uint32_t value) {
    MP4TrackValue v{track, value};
    EXPECT_EQ(MP4MuxerSetProperty(muxer_, property, &v, sizeof v), 0);
  }
  void SetConfig(std::uint32_t track, const Bytes& config) {
    MP4TrackData d{track, config.data(), static_cast<std::uint32_t>(config.size())};
    EXPECT_EQ(MP4MuxerSetProperty(muxer_, MP4_MUX_DECODER_CONFIG, &d, sizeof d), 0);
  }
  int Write(std::uint32_t track, const Bytes& data, std::int32_t dts, std::int32_t pts, bool key,
            std::uint32_t duration = 0) {
    // Fields are given by position: size, decode time, presentation time, duration, then 0, the
    // key flag as 1 or 0, and 0.
    MP4SampleInfo info{static_cast<std::uint32_t>(data.size()), dts, pts, duration, 0, key ? 1u : 0u, 0};
    return MP4MuxerWriteSample(muxer_, track, data.data(), &info);
  }

 private:
  std::string path_;
  MP4BufferedFile* file_ = nullptr;
  MP4Muxer* muxer_ = nullptr;
};

// One track as read back: its handler, sample infos, payloads when requested, and the decoder
// config, left empty when the reader has none.
struct ReadTrack {
  std::uint32_t handler = 0;
  std::vector<MP4SampleInfo> infos;
  std::vector<Bytes> data;
  Bytes config;
};

// Every usable track of a file, as our reader sees it.
std::vector<ReadTrack> ReadBack(MP4StreamDesc stream, int* openResult = nullptr, bool withData = true) {
  MP4Spliter* reader = nullptr;
  int result = MP4SpliterOpen(&stream, MP4_OPEN_ALL_TRACKS, &reader, 0);
  // openResult lets a caller tell an open that failed from a file that has no tracks; both return
  // an empty vector.
  if (openResult) *openResult = result;
  std::vector<ReadTrack> tracks;
  if (result != 0) return tracks;
  MP4TrackList list;
  MP4SpliterGetTrackList(reader, &list);
  for (std::uint32_t i = 0; i < list.count; ++i) {
    ReadTrack t;
    t.handler = list.tracks[i].handler;
    // With withData false, nullptr goes in place of the payload vector and only infos are kept,
    // which keeps the 4 GiB file out of memory.
    EXPECT_EQ(ReadAllSamples(reader, list.tracks[i].trackId, &t.infos, withData ? &t.data : nullptr), 0);
    MP4TrackData config{list.tracks[i].trackId, nullptr, 0};
    std::uint32_t size = sizeof config;
    // A config is kept only when the property call succeeds and reports a non-zero length.
    if (MP4SpliterGetProperty(reader, MP4_PROPERTY_DECODER_CONFIG, &config, &size) == 0 && config.length)
      t.config.assign(static_cast<const std::uint8_t*>(config.data),
                      static_cast<const std::uint8_t*>(config.data) + config.length);
    tracks.push_back(std::move(t));
  }
  MP4SpliterClose(reader);
  return tracks;
}

std::vector<ReadTrack> ReadBackFile(const std::string& path, int* openResult = nullptr) {
  MP4StreamDesc stream;
  MP4LocalFileStream(path.c_str(), &stream);
  return ReadBack(stream, openResult);
}

// A plain byte search for a box type, returning npos when absent; it finds the first occurrence
// anywhere, including inside sample data.
std::size_t Find(const Bytes& bytes, const char* text, std::size_t from = 0) {
  std::size_t n = std::strlen(text);
  for (std::size_t i = from; i + n <= bytes.size(); ++i)
    if (std::memcmp(bytes.data() + i, text, n) == 0) return i;
  return std::string::npos;
}

// Reads a big-endian 32-bit value, the byte order of box sizes and fields.
std::uint32_t At32(const Bytes& b, std::size_t i) {
  return (std::uint32_t(b[i]) << 24) | (std::uint32_t(b[i + 1]) << 16) | (std::uint32_t(b[i + 2]) << 8) | b[i + 3];
}

// Length-prefixed NAL units (4-byte lengths) to a byte stream with start codes.
Bytes ToByteStream(const Bytes& sample, bool threeByteCodes, std::vector<Bytes>* units = nullptr) {
  Bytes out;
  // Each unit is a 4-byte length and then that many bytes; the loop stops once fewer than 4 bytes
  // remain.
  for (std::size_t i = 0; i + 4 <= sample.size();) {
    std::uint32_t n = At32(sample, i);
    Bytes code = threeByteCodes ? Bytes{0, 0, 1} : Bytes{0, 0, 0, 1};
    // A unit of length 5 becomes the start code followed by its 5 bytes; with units given, each of
    // these also goes in separately for per-unit writes.
    Bytes unit = Cat({code, Bytes(sample.begin() + i + 4, sample.begin() + i + 4 + n)});
    if (units) units->push_back(unit);
    out = Cat({out, unit});
    i += 4 + n;
  }
  return out;
}

// The parameter sets of an avcC record as a byte stream.
Bytes AvcConfigToByteStream(const Bytes& avcc) {
  Bytes out;
  // Byte 5 of an avcC record holds the SPS count in its low 5 bits; the PPS count is a full byte
  // that follows the SPS entries.
  std::size_t i = 5;
  for (int array = 0; array < 2 && i < avcc.size(); ++array) {
    std::uint32_t count = array == 0 ? (avcc[i] & 0x1F) : avcc[i];
    ++i;
    for (std::uint32_t k = 0; k < count; ++k) {
      // Each parameter set has a 16-bit big-endian length, and each comes out behind a 4-byte
      // start code.
      std::uint32_t n = (std::uint32_t(avcc[i]) << 8) | avcc[i + 1];
      out = Cat({out, Bytes{0, 0, 0, 1}, Bytes(avcc.begin() + i + 2, avcc.begin() + i + 2 + n)});
      i += 2 + n;
    }
  }
  return out;
}

class Writer : public ::testing::Test {
 protected:
  void SetUp() override { MP4SetLogFunction(nullptr); }
};

// An encoder's byte-stream output ("264 " with start codes, one write per NAL unit or
// per access unit) comes out as the length-prefixed samples of the original file.
struct StartCodeCase {
  const char* name;
  // Value given to MP4_MUX_START_CODES for the track.
  std::uint32_t mode;
  // Whether the input uses 3-byte start codes instead of 4-byte ones.
  bool threeByte;
  // Whether each NAL unit goes in its own write call, all with the access unit's times, instead of
  // one write per access unit.
  bool unitPerWrite;
};

class StartCodes : public Writer, public ::testing::WithParamInterface<StartCodeCase> {};

TEST_P(StartCodes, ByteStreamBecomesLengthPrefixedSamples) {
  std::string source = FixturePath(Fixture::kH264BFrames);
  ASSERT_FALSE(source.empty());
  auto original = ReadBackFile(source);
  ASSERT_EQ(original.size(), 1u);
  const ReadTrack& video = original[0];

  std::string path = TempPath(std::string("startcodes_") + GetParam().name + ".mp4");
  FileWriter writer(path);
  // The "264 " codec marks input as a start-code byte stream; the parameter sets are passed the
  // same way, as a byte stream.
  std::uint32_t track = writer.AddVideo(MP4_FOURCC('2', '6', '4', ' '));
  writer.SetConfig(track, AvcConfigToByteStream(video.config));
  writer.SetTrackValue(MP4_MUX_START_CODES, track, GetParam().mode);
  for (std::size_t i = 0; i < video.infos.size(); ++i) {
    const MP4SampleInfo& s = video.infos[i];
    std::vector<Bytes> units;
    Bytes stream = ToByteStream(video.data[i], GetParam().threeByte, &units);
    if (GetParam().unitPerWrite) {
      for (const Bytes& unit : units)
        ASSERT_EQ(writer.Write(track, unit, s.decodeTime, s.presentTime, s.keyFrame, s.duration), 0);
    } else {
      ASSERT_EQ(writer.Write(track, stream, s.decodeTime, s.presentTime, s.keyFrame, s.duration), 0);
    }
  }
  ASSERT_EQ(writer.Finish(), 0);

  auto copy = ReadBackFile(path);
  ASSERT_EQ(copy.size(), 1u);
  ASSERT_EQ(copy[0].infos.size(), video.infos.size());
  for (std::size_t i = 0; i < video.infos.size(); ++i) {
    SCOPED_TRACE("sample " + std::to_string(i));
    EXPECT_EQ(copy[0].data[i], video.data[i]);
    EXPECT_EQ(copy[0].infos[i].keyFrame, video.infos[i].keyFrame);
    // The copy starts at time 0 (no edit list): times keep their spacing.
    EXPECT_EQ(copy[0].infos[i].decodeTime - copy[0].infos[0].decodeTime,
              video.infos[i].decodeTime - video.infos[0].decodeTime);
    // Composition offsets (presentation minus decoding time) must match sample for sample.
    EXPECT_EQ(copy[0].infos[i].presentTime - copy[0].infos[i].decodeTime,
              video.infos[i].presentTime - video.infos[i].decodeTime);
  }
  EXPECT_EQ(copy[0].config, video.config);  // avcC rebuilt from the parameter sets
  std::string errors;
  // ffmpeg decodes the whole file to a null output; any text on its error output fails the case.
  EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1", &errors), 0);
  EXPECT_EQ(errors, "");
}

// Each case pairs a start-code mode with the code length and write pattern it is fed.
const StartCodeCase kStartCodeCases[] = {
    {"four_byte_codes", 3, false, false},
    {"three_byte_codes", 2, true, false},
    {"one_write_per_nal_unit", 3, false, true},
    {"three_byte_codes_per_nal_unit", 2, true, true},
};

INSTANTIATE_TEST_SUITE_P(Modes, StartCodes, ::testing::ValuesIn(kStartCodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Samples whose presentation time equals their decoding time at first get composition
// offsets of 0 once a later sample differs, so that the table covers every sample.
TEST_F(Writer, CompositionOffsetsCoverEverySample) {
  std::string path = TempPath("ctts.mp4");
  FileWriter writer(path);
  std::uint32_t track = writer.AddVideo(MP4_FOURCC('a', 'v', 'c', '1'));
  // The first three samples have presentation equal to decoding time (0, 40, 80); the rest are
  // offset by 80, -40 and -40 ms against decode times 120, 160, 200.
  const std::int32_t pts[] = {0, 40, 80, 200, 120, 160};
  // Sample i is 8 bytes of value i + 1, and only sample 0 is key.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(writer.Write(track, Bytes(8, std::uint8_t(i + 1)), i * 40, pts[i], i == 0), 0);
  ASSERT_EQ(writer.Finish(), 0);
  auto tracks = ReadBackFile(path);
  ASSERT_EQ(tracks.size(), 1u);
  ASSERT_EQ(tracks[0].infos.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(tracks[0].infos[i].decodeTime, i * 40);
    EXPECT_EQ(tracks[0].infos[i].presentTime, pts[i]);
    EXPECT_EQ(tracks[0].infos[i].keyFrame, i == 0 ? 1u : 0u);
  }
}

// More than 1,000 entries in every table: the blocks go to the scratch file and come
// back in order when the movie box is written. The samples are those of a real file,
// repeated, so that ffprobe and ffmpeg read the result too.
TEST_F(Writer, TablesSpillToTheScratchFileAndComeBack) {
  std::string source = FixturePath(Fixture::kH264Aac);
  ASSERT_FALSE(source.empty());
  auto original = ReadBackFile(source);
  ASSERT_EQ(original.size(), 2u);
  // Fifty repeats of the fixture give well over 1,000 entries in every table.
  const int cycles = 50;  // 2,500 video and about 4,400 audio samples
  std::string path = TempPath("spill.mp4");
  MP4BufferedFile* scratch = nullptr;
  // The scratch file goes in the temp folder and is handed to the writer through its context.
  ASSERT_EQ(MP4ScratchFileCreate(TempPath("").c_str(), &scratch), 0);
  std::vector<MP4SampleInfo> expected[2];
  {
    FileWriter writer(path, scratch);
    std::uint32_t video = writer.AddVideo(MP4_FOURCC('a', 'v', 'c', '1'));
    std::uint32_t audio = writer.AddAudio(MP4_FOURCC('m', 'p', '4', 'a'), 44100);
    writer.SetConfig(video, original[0].config);
    writer.SetConfig(audio, original[1].config);
    // One sample per chunk gives a chunk offset entry for every video sample.
    writer.SetTrackValue(MP4_MUX_SAMPLES_PER_CHUNK, video, 1);  // a chunk offset per video sample
    for (int cycle = 0; cycle < cycles; ++cycle)
      for (std::uint32_t t = 0; t < 2; ++t)
        for (std::size_t i = 0; i < original[t].infos.size(); ++i) {
          MP4SampleInfo s = original[t].infos[i];
          // Cycle c is shifted by 2200 × c + 100 ms, e.g. cycle 3 starts at 6700 ms, so the times
          // keep rising from one cycle to the next.
          s.decodeTime += 2200 * cycle + 100;  // a cycle lasts a little over 2 s
          s.presentTime += 2200 * cycle + 100;
          expected[t].push_back(s);
          ASSERT_EQ(writer.Write(t + 1, original[t].data[i], s.decodeTime, s.presentTime, s.keyFrame, s.duration), 0);
        }
    std::int64_t spilled = 0;
    // A non-zero scratch position before finalizing shows that table blocks were written there
    // while samples went in.
    MP4BufferedFileTell(scratch, &spilled);
    EXPECT_GT(spilled, 0);  // blocks were written to the scratch file
    ASSERT_EQ(writer.Finish(), 0);
  }
  // The scratch file is closed only after the writer's scope ends, so it stays open through
  // finalizing.
  MP4BufferedFileClose(scratch);

  auto tracks = ReadBackFile(path);
  ASSERT_EQ(tracks.size(), 2u);
  for (std::uint32_t t = 0; t < 2; ++t) {
    ASSERT_EQ(tracks[t].infos.size(), expected[t].size());
    // The file's first decode time may differ from the one written; shift aligns them, e.g.
    // written 100 and read 0 give a shift of 100.
    std::int32_t shift = expected[t][0].decodeTime - tracks[t].infos[0].decodeTime;
    for (std::size_t i = 0; i < expected[t].size(); ++i) {
      const MP4SampleInfo& got = tracks[t].infos[i];
      const MP4SampleInfo& want = expected[t][i];
      ASSERT_EQ(got.size, want.size) << t << " " << i;
      ASSERT_NEAR(got.decodeTime + shift, want.decodeTime, 1) << t << " " << i;
      ASSERT_NEAR(got.presentTime + shift, want.presentTime, 1) << t << " " << i;
      ASSERT_EQ(got.keyFrame, want.keyFrame) << t << " " << i;
      // Payloads repeat each cycle, so sample i is compared with original sample i modulo the
      // original count.
      ASSERT_EQ(tracks[t].data[i], original[t].data[i % original[t].data.size()]) << t << " " << i;
    }
  }
  auto packets = ProbePackets(path);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].size(), expected[0].size());
  EXPECT_EQ(packets[1].size(), expected[1].size());
  std::string errors;
  EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1", &errors), 0);
  EXPECT_EQ(errors, "");
}

// Past 4 GiB of media data the free box in front of the mdat header becomes a 64-bit
// mdat header and the chunk offsets are written as co64; nothing reaches the disk.
TEST_F(Writer, MediaBeyondFourGigabytesUsesTheLargeMdat) {
  SparseOutput output;
  MP4OutputCallbacks callbacks = output.Callbacks();
  std::string folder = TempPath("");
  // No scratch file here; the temp folder is passed as the third context field instead.
  MP4OutputContext context{&output, nullptr, folder.c_str()};
  MP4Muxer* muxer = nullptr;
  ASSERT_EQ(MP4MuxerCreate(&callbacks, &context, &muxer), 0);
  MP4AudioDescription d{};
  d.codec = MP4_FOURCC('m', 'p', '4', 'a');
  d.channels = 2;
  d.sampleRate = 48000;
  std::uint32_t track = 0;
  ASSERT_EQ(MP4MuxerAddTrack(muxer, MP4_HANDLER_SOUND, &d, sizeof d, &track), 0);
  const std::uint32_t sampleSize = 4u << 20;
  // 1025 samples of 4 MiB give 4,100 MiB, just past the 4,096 MiB that 32-bit offsets reach.
  const int samples = 1025;  // 4,100 MiB
  Bytes zeros(sampleSize, 0);
  for (int i = 0; i < samples; ++i) {
    MP4SampleInfo info{sampleSize, i * 20, i * 20, 20, 0, 1, 0};
    ASSERT_EQ(MP4MuxerWriteSample(muxer, track, zeros.data(), &info), 0);
  }
  ASSERT_EQ(MP4MuxerFinalize(muxer), 0);
  // Every payload is zero, so the sparse output keeps only the boxes, well under 1 MiB.
  EXPECT_LT(output.storedBytes(), 1u << 20);

  const std::uint64_t media = std::uint64_t(sampleSize) * samples;
  // The 16 bytes after the 24-byte ftyp hold a size of 1, "mdat" and a 64-bit size that counts the
  // 16 header bytes.
  Bytes header = output.Range(24, 16);
  EXPECT_EQ(header, Cat({Be32(1), Text("mdat"), Be64(media + 16)}));
  auto tracks = ReadBack(output.Stream(), nullptr, false);
  ASSERT_EQ(tracks.size(), 1u);
  ASSERT_EQ(tracks[0].infos.size(), static_cast<std::size_t>(samples));
  EXPECT_EQ(tracks[0].infos.back().decodeTime, (samples - 1) * 20);
  // The movie box begins after 40 header bytes plus the media; its type is found at 4, right after
  // its size field.
  Bytes moov = output.Range(40 + media, static_cast<std::size_t>(output.size() - 40 - media));
  EXPECT_EQ(Find(moov, "moov"), 4u);
  EXPECT_NE(Find(moov, "co64"), std::string::npos);
  EXPECT_EQ(Find(moov, "stco"), std::string::npos);
}

// ftyp, free and mdat as laid down, the time scales and durations of the headers, and
// a video-only file without any sound boxes.
TEST_F(Writer, HeaderBoxesAndVideoOnlyFile) {
  std::string source = FixturePath(Fixture::kH264Aac);
  ASSERT_FALSE(source.empty());
  auto original = ReadBackFile(source);
  ASSERT_EQ(original.size(), 2u);
  std::string path = TempPath("video_only.mp4");
  FileWriter writer(path);
  std::uint32_t track = writer.AddVideo(MP4_FOURCC('a', 'v', 'c', '1'), 160, 120);
  writer.SetConfig(track, original[0].config);
  std::uint64_t media = 0;
  for (int i = 0; i < 30; ++i) {
    const MP4SampleInfo& s = original[0].infos[i];
    media += s.size;
    // Decode times are rewritten to 33 ms steps, each sample keeps its original composition
    // offset, and each lasts 33 ms.
    ASSERT_EQ(writer.Write(track, original[0].data[i], i * 33, i * 33 + (s.presentTime - s.decodeTime), s.keyFrame, 33), 0);
  }
  ASSERT_EQ(writer.Finish(), 0);
  Bytes file = ReadFileBytes(path);
  ASSERT_GT(file.size(), 40u);
  // ftyp of 24 bytes, an 8-byte free box, then an 8-byte mdat header whose size is 8 plus the
  // media bytes.
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 40),
            Cat({Be32(24), Text("ftyp3gp5"), Be32(1), Text("3gp53gp4"), Be32(8), Text("free"),
                 Be32(static_cast<std::uint32_t>(8 + media)), Text("mdat")}));
  EXPECT_EQ(Find(file, "smhd"), std::string::npos);
  std::size_t trak = Find(file, "trak");
  ASSERT_NE(trak, std::string::npos);
  EXPECT_EQ(Find(file, "trak", trak + 4), std::string::npos);
  std::size_t mvhd = Find(file, "mvhd");
  ASSERT_NE(mvhd, std::string::npos);
  // A size of 108 is a version-0 mvhd; with At32 at 16 and 20 it reads the time scale and duration
  // past version and flags and the two 32-bit times.
  EXPECT_EQ(At32(file, mvhd - 4), 108u);
  EXPECT_EQ(At32(file, mvhd + 16), 100000u);     // time scale
  EXPECT_EQ(At32(file, mvhd + 20), 990u * 100);  // 29 x 33 ms + 33 ms for the last sample
  EXPECT_EQ(At32(file, mvhd + 100), 2u);         // next track id
  std::size_t mdhd = Find(file, "mdhd");
  EXPECT_EQ(At32(file, mdhd - 4), 32u);
  EXPECT_EQ(At32(file, mdhd + 16), 100000u);
  // 990 ms at a scale of 100000 gives 99000, the same duration as the movie header.
  EXPECT_EQ(At32(file, mdhd + 20), 99000u);
  EXPECT_EQ(file[mdhd + 24], 0x55);
  EXPECT_EQ(file[mdhd + 25], 0xC4);
  std::size_t tkhd = Find(file, "tkhd");
  EXPECT_EQ(At32(file, tkhd - 4), 92u);
  // Width and height are 16.16 fixed-point values, so 160 is stored as 160 << 16.
  EXPECT_EQ(At32(file, tkhd + 80), 160u << 16);
  EXPECT_EQ(At32(file, tkhd + 84), 120u << 16);

  std::string streams;
  RunCommand("ffprobe -v error -show_entries stream=codec_type,time_base,width,height -of csv=p=0 '" + path + "'",
             &streams);
  // ffprobe lists one stream with its size and a time base of 1/100000, matching the media time
  // scale.
  EXPECT_EQ(streams, "video,160,120,1/100000\n");
}

struct RotationCase {
  // The rotation to set, and the expected matrix entries a, b, c, d as 16.16 fixed-point values.
  std::uint32_t degrees;
  std::uint32_t a, b, c, d;
};

class Rotation : public Writer, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(Rotation, IsWrittenAsTheTrackMatrix) {
  std::string path = TempPath("rotation" + std::to_string(GetParam().degrees) + ".mp4");
  FileWriter writer(path);
  std::uint32_t track = writer.AddVideo(MP4_FOURCC('a', 'v', 'c', '1'));
  writer.SetTrackValue(MP4_MUX_ROTATION, track, GetParam().degrees);
  ASSERT_EQ(writer.Write(track, Bytes(20, 1), 0, 0, true, 40), 0);
  ASSERT_EQ(writer.Finish(), 0);
  Bytes file = ReadFileBytes(path);
  std::size_t tkhd = Find(file, "tkhd");
  ASSERT_NE(tkhd, std::string::npos);
  // In a version-0 tkhd the matrix starts 44 bytes after the type field; its entries are a, b, u,
  // c, d, v, x, y, w, so c is at 12, d at 16 and w at 32.
  std::size_t matrix = tkhd + 44;
  EXPECT_EQ(At32(file, matrix), GetParam().a);
  EXPECT_EQ(At32(file, matrix + 4), GetParam().b);
  EXPECT_EQ(At32(file, matrix + 12), GetParam().c);
  EXPECT_EQ(At32(file, matrix + 16), GetParam().d);
  // w is 1.0 in the matrix's 2.30 fixed-point form.
  EXPECT_EQ(At32(file, matrix + 32), 0x40000000u);
}

INSTANTIATE_TEST_SUITE_P(Degrees, Rotation,
                         ::testing::Values(RotationCase{0, 0x10000, 0, 0, 0x10000},
                                           RotationCase{90, 0, 0x10000, 0xFFFF0000, 0},
                                           RotationCase{180, 0xFFFF0000, 0, 0, 0xFFFF0000},
                                           RotationCase{270, 0, 0xFFFF0000, 0x10000, 0}),
                         [](const auto& info) { return std::to_string(info.param.degrees); });

// With property 203 the movie box comes before the media data, which moves behind it;
// the samples are the same as with the movie box at the end.
TEST_F(Writer, MoovBeforeTheMediaData) {
  std::string source = FixturePath(Fixture::kH264Aac);
  ASSERT_FALSE(source.empty());
  auto original = ReadBackFile(source);
  ASSERT_EQ(original.size(), 2u);
  std::string path = TempPath("moov_first_written.mp4");
  FileWriter writer(path);
  std::uint32_t video = writer.AddVideo(MP4_FOURCC('a', 'v', 'c', '1'));
  std::uint32_t audio = writer.AddAudio(MP4_FOURCC('m', 'p', '4', 'a'), 44100);
  writer.SetConfig(video, original[0].config);
  writer.SetConfig(audio, original[1].config);
  std::uint32_t first = 1;
  ASSERT_EQ(MP4MuxerSetProperty(writer.muxer(), MP4_MUX_MOOV_FIRST, &first, sizeof first), 0);
  for (std::uint32_t t = 0; t < 2; ++t)
    for (std::size_t i = 0; i < original[t].infos.size(); ++i) {
      const MP4SampleInfo& s = original[t].infos[i];
      ASSERT_EQ(writer.Write(t + 1, original[t].data[i], s.decodeTime, s.presentTime, s.keyFrame, s.duration), 0);
    }
  ASSERT_EQ(writer.Finish(), 0);

  Bytes file = ReadFileBytes(path);
  // The movie box type at 28 is right behind the 24-byte ftyp and its own 4-byte size field.
  EXPECT_EQ(Find(file, "moov"), 28u);
  EXPECT_LT(Find(file, "moov"), Find(file, "mdat"));
  auto copy = ReadBackFile(path);
  ASSERT_EQ(copy.size(), 2u);
  // The payloads must match those of the fixture track for track, showing the media was moved
  // intact.
  for (std::uint32_t t = 0; t < 2; ++t) EXPECT_EQ(copy[t].data, original[t].data);
  std::string errors;
  EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1", &errors), 0);
  EXPECT_EQ(errors, "");
}

// Property and argument errors.
TEST_F(Writer, PropertiesAndArguments) {
  std::string path = TempPath("properties.mp4");
  FileWriter writer(path);
  MP4Muxer* muxer = writer.muxer();
  std::uint32_t track = writer.AddVideo(MP4_FOURCC('a', 'v', 'c', '1'));
  // A rotation of 15 degrees is used below to check that it is refused.
  MP4TrackValue value{track, 15};
  MP4TrackValue badTrack{track + 1, 15};
  std::uint32_t word = 1;
  struct {
    std::uint32_t id;
    const void* data;
    std::uint32_t size;
    int result;
  } cases[] = {
      {MP4_MUX_SAMPLES_PER_CHUNK, &value, sizeof value, 0},
      {MP4_MUX_SAMPLES_PER_CHUNK, &value, 4, MP4_ERR_DESC_BUFFER},
      {MP4_MUX_SAMPLES_PER_CHUNK, &badTrack, sizeof badTrack, MP4_ERR_ARGUMENT},
      {MP4_MUX_START_CODES, &badTrack, sizeof badTrack, MP4_ERR_ARGUMENT},
      {MP4_MUX_ROTATION, &value, sizeof value, MP4_ERR_ARGUMENT},  // 15 degrees
      {MP4_MUX_MOOV_FIRST, &word, 2, MP4_ERR_DESC_BUFFER},
      {MP4_MUX_HANDLER_NAME, &value, sizeof value, MP4_ERR_DESC_BUFFER},
      {MP4_MUX_TIMES, &word, 4, MP4_ERR_DESC_BUFFER},
      {999, &word, 1, 0},  // unknown ids are ignored
  };
  // Each case checks one id, one buffer and its expected result; an id is printed when its case
  // fails.
  for (const auto& c : cases) EXPECT_EQ(MP4MuxerSetProperty(muxer, c.id, c.data, c.size), c.result) << c.id;

  MP4VideoDescription d{};
  std::uint32_t id = 0;
  // A description one byte short is a buffer error; the 'hint' handler is refused as an argument.
  EXPECT_EQ(MP4MuxerAddTrack(muxer, MP4_HANDLER_VIDEO, &d, sizeof d - 1, &id), MP4_ERR_DESC_BUFFER);
  EXPECT_EQ(MP4MuxerAddTrack(muxer, MP4_FOURCC('h', 'i', 'n', 't'), &d, sizeof d, &id), MP4_ERR_ARGUMENT);
  MP4SampleInfo info{4, 0, 0, 0, 0, 1, 0};
  std::uint8_t data[4] = {};
  // Only track 1 exists, so track ids 0 and 2 are refused.
  EXPECT_EQ(MP4MuxerWriteSample(muxer, 0, data, &info), MP4_ERR_ARGUMENT);
  EXPECT_EQ(MP4MuxerWriteSample(muxer, 2, data, &info), MP4_ERR_ARGUMENT);

  MP4OutputCallbacks callbacks;
  MP4BufferedFileCallbacks(&callbacks);
  MP4OutputContext context{this, nullptr, nullptr};
  MP4Muxer* other = nullptr;
  // Creation with a null flush callback must be refused.
  callbacks.flush = nullptr;
  EXPECT_EQ(MP4MuxerCreate(&callbacks, &context, &other), MP4_ERR_ARGUMENT);
  MP4BufferedFileCallbacks(&callbacks);
  // With the callbacks restored, a null output in the context is refused too.
  context.output = nullptr;
  EXPECT_EQ(MP4MuxerCreate(&callbacks, &context, &other), MP4_ERR_ARGUMENT);
}

// An output that fails after some bytes: the callback's code comes back unchanged.
TEST_F(Writer, OutputFailureIsReturned) {
  struct Failing {
    std::uint64_t written = 0;
  } failing;
  MP4OutputCallbacks c{};
  // The write fails with 77 once the total would go past 1000 bytes, and counts nothing for that
  // write.
  c.write = [](void* h, const void*, std::uint32_t* count) {
    auto* f = static_cast<Failing*>(h);
    if (f->written + *count > 1000) return 77;
    f->written += *count;
    return 0;
  };
  c.read = [](void*, void*, std::uint32_t*) { return 0; };
  c.seek = [](void*, int, std::int64_t) { return 0; };
  c.tell = [](void*, std::int64_t* p) {
    *p = 0;
    return 0;
  };
  c.flush = [](void*) { return 0; };
  MP4OutputContext context{&failing, nullptr, nullptr};
  MP4Muxer* muxer = nullptr;
  ASSERT_EQ(MP4MuxerCreate(&c, &context, &muxer), 0);
  MP4AudioDescription d{};
  d.codec = MP4_FOURCC('m', 'p', '4', 'a');
  d.sampleRate = 8000;
  std::uint32_t track = 0;
  ASSERT_EQ(MP4MuxerAddTrack(muxer, MP4_HANDLER_SOUND, &d, sizeof d, &track), 0);
  std::uint8_t data[100] = {};
  int result = 0;
  // Writing stops at the first non-zero result, which must be the callback's 77.
  for (int i = 0; i < 100 && result == 0; ++i) {
    MP4SampleInfo info{sizeof data, i * 10, i * 10, 10, 0, 1, 0};
    result = MP4MuxerWriteSample(muxer, track, data, &info);
  }
  EXPECT_EQ(result, 77);
  // Finalizing on the same failing output returns the same 77.
  EXPECT_EQ(MP4MuxerFinalize(muxer), 77);
}

}  // namespace
}  // namespace kv::mp4test
