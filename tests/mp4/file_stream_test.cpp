// The library's file streams: the buffered file by mode number, reading back what is
// still buffered, and the writer's scratch file, which has no name anybody could have
// planted a link under and leaves nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "mp4/mp4_file_stream.h"
#include "mp4/mp4_muxer.h"
#include "support/test_folder.h"
#include "tests/mp4/box_builder.h"
#include "tests/mp4/mp4_fixtures.h"

namespace kv::mp4test {
namespace {

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

int Write(MP4BufferedFile* f, const Bytes& data) {
  std::uint32_t n = static_cast<std::uint32_t>(data.size());
  return MP4BufferedFileWrite(f, data.data(), &n);
}

int Read(MP4BufferedFile* f, Bytes& data) {
  std::uint32_t n = static_cast<std::uint32_t>(data.size());
  int result = MP4BufferedFileRead(f, data.data(), &n);
  data.resize(n);
  return result;
}

TEST(BufferedFile, ReadsBackWhatIsStillBuffered) {
  kv::test::TestFolder folder;
  std::string path = folder.Path() + "out.bin";
  MP4BufferedFile* f = nullptr;
  ASSERT_EQ(MP4BufferedFileOpen(path.c_str(), MP4_FILE_WRITE_UPDATE, &f), 0);
  ASSERT_EQ(Write(f, Text("0123456789")), 0);
  ASSERT_EQ(MP4BufferedFileSeek(f, MP4_SEEK_SET, 2), 0);
  Bytes part(4);
  ASSERT_EQ(Read(f, part), 0);
  EXPECT_EQ(part, Text("2345"));
  ASSERT_EQ(MP4BufferedFileSeek(f, MP4_SEEK_CUR, -6), 0);
  ASSERT_EQ(Write(f, Text("ab")), 0);  // overwrite in place
  std::int64_t position = 0;
  MP4BufferedFileTell(f, &position);
  EXPECT_EQ(position, 2);
  ASSERT_EQ(MP4BufferedFileSeek(f, MP4_SEEK_SET, 0), 0);
  Bytes all(20);
  EXPECT_EQ(Read(f, all), MP4_FILE_ERR_READ);  // short read: only 10 bytes exist
  EXPECT_EQ(all, Text("ab23456789"));
  EXPECT_EQ(MP4BufferedFileSeek(f, MP4_SEEK_SET, -1), MP4_FILE_ERR_SEEK);
  ASSERT_EQ(MP4BufferedFileClose(f), 0);
  EXPECT_EQ(ReadFileBytes(path), Text("ab23456789"));
}

TEST(BufferedFile, ModeNumbers) {
  kv::test::TestFolder folder;
  std::string path = folder.Path() + "modes.bin";
  MP4BufferedFile* f = nullptr;
  EXPECT_NE(MP4BufferedFileOpen(path.c_str(), MP4_FILE_READ, &f), 0);  // "rb" does not create
  ASSERT_EQ(MP4BufferedFileOpen(path.c_str(), MP4_FILE_WRITE, &f), 0);
  ASSERT_EQ(Write(f, Text("abc")), 0);
  Bytes none(1);
  EXPECT_EQ(Read(f, none), MP4_FILE_ERR_READ);  // "wb" cannot read
  ASSERT_EQ(MP4BufferedFileClose(f), 0);

  ASSERT_EQ(MP4BufferedFileOpen(path.c_str(), MP4_FILE_APPEND, &f), 0);
  ASSERT_EQ(MP4BufferedFileSeek(f, MP4_SEEK_SET, 0), 0);
  ASSERT_EQ(Write(f, Text("de")), 0);  // "ab" writes at the end wherever it stands
  ASSERT_EQ(MP4BufferedFileClose(f), 0);
  EXPECT_EQ(ReadFileBytes(path), Text("abcde"));

  ASSERT_EQ(MP4BufferedFileOpen(path.c_str(), 42, &f), 0);  // unknown numbers read
  Bytes all(5);
  EXPECT_EQ(Read(f, all), 0);
  EXPECT_EQ(all, Text("abcde"));
  EXPECT_EQ(Write(f, Text("x")), MP4_FILE_ERR_WRITE);
  ASSERT_EQ(MP4BufferedFileClose(f), 0);

  ASSERT_EQ(MP4BufferedFileOpen(path.c_str(), MP4_FILE_WRITE_UPDATE, &f), 0);  // "wb+" truncates
  ASSERT_EQ(MP4BufferedFileClose(f), 0);
  EXPECT_TRUE(ReadFileBytes(path).empty());
}

// Links planted in the folder under any name the scratch file might take are never
// followed, two scratch files never share data, and no name is left behind.
TEST(ScratchFile, IgnoresPlantedLinksAndLeavesNothingBehind) {
  kv::test::TestFolder folder;
  std::string victim = folder.Path() + "victim.txt";
  WriteFileBytes(victim, Text("keep me"));
  ASSERT_EQ(::symlink(victim.c_str(), (folder.Path() + "headerinfo.dat").c_str()), 0);
  auto before = Names(folder.Path());

  MP4BufferedFile* a = nullptr;
  MP4BufferedFile* b = nullptr;
  ASSERT_EQ(MP4ScratchFileCreate(folder.Path().c_str(), &a), 0);
  ASSERT_EQ(MP4ScratchFileCreate(folder.Path().c_str(), &b), 0);
  ASSERT_EQ(Write(a, Text("first writer")), 0);
  ASSERT_EQ(Write(b, Text("second")), 0);
  ASSERT_EQ(MP4BufferedFileFlush(a), 0);
  ASSERT_EQ(MP4BufferedFileFlush(b), 0);
  EXPECT_EQ(Names(folder.Path()), before);  // the scratch files have no names
  Bytes back(12);
  ASSERT_EQ(MP4BufferedFileSeek(a, MP4_SEEK_SET, 0), 0);
  ASSERT_EQ(Read(a, back), 0);
  EXPECT_EQ(back, Text("first writer"));
  ASSERT_EQ(MP4BufferedFileClose(a), 0);
  ASSERT_EQ(MP4BufferedFileClose(b), 0);
  EXPECT_EQ(Names(folder.Path()), before);
  EXPECT_EQ(ReadFileBytes(victim), Text("keep me"));

  MP4BufferedFile* c = nullptr;
  EXPECT_NE(MP4ScratchFileCreate((folder.Path() + "missing/").c_str(), &c), 0);
}

// A writer that makes its own scratch file, whether it finishes or is dropped, leaves
// only its output in the folder.
TEST(ScratchFile, WriterLeavesOnlyItsOutput) {
  MP4SetLogFunction(nullptr);
  for (bool finish : {true, false}) {
    kv::test::TestFolder folder;
    std::string path = folder.Path() + "out.mp4";
    MP4BufferedFile* file = nullptr;
    ASSERT_EQ(MP4BufferedFileOpen(path.c_str(), MP4_FILE_WRITE_UPDATE, &file), 0);
    MP4OutputCallbacks callbacks;
    MP4BufferedFileCallbacks(&callbacks);
    std::string scratchFolder = folder.Path();
    MP4OutputContext context{file, nullptr, scratchFolder.c_str()};
    MP4Muxer* muxer = nullptr;
    ASSERT_EQ(MP4MuxerCreate(&callbacks, &context, &muxer), 0);
    MP4AudioDescription d{};
    d.codec = MP4_FOURCC('m', 'p', '4', 'a');
    d.sampleRate = 8000;
    std::uint32_t track = 0;
    ASSERT_EQ(MP4MuxerAddTrack(muxer, MP4_HANDLER_SOUND, &d, sizeof d, &track), 0);
    std::uint8_t data[8] = {1};
    for (int i = 0; i < 3000; ++i) {  // enough samples to spill blocks
      MP4SampleInfo info{sizeof data, i * 10, i * 10, 10, 0, 1, 0};
      ASSERT_EQ(MP4MuxerWriteSample(muxer, track, data, &info), 0);
    }
    if (finish)
      EXPECT_EQ(MP4MuxerFinalize(muxer), 0);
    else
      MP4MuxerDestroy(muxer);
    ASSERT_EQ(MP4BufferedFileClose(file), 0);
    EXPECT_EQ(Names(folder.Path()), std::set<std::string>{"out.mp4"});
  }
}

}  // namespace
}  // namespace kv::mp4test
