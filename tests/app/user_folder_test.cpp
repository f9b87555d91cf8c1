/*
 * Tests how the user folder is settled from a settings file of UTF-16LE text and a home folder.
 * Without the file, a default folder under home is created but not saved. With the file, its text
 * is used as read, cut at the first NUL and kept to 255 characters. A missing home or an
 * unreadable file gives an empty result. Each test uses fresh TestFolders, so home and settings
 * start empty.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QString>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/core/user_folder.h"
#include "support/test_folder.h"

namespace kv {
namespace {

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes each code unit low byte first, with no byte-order mark, the same layout that the size
// check in the round-trip test shows WriteUserFolderFile producing.
void WriteUtf16(const std::string& path, const std::u16string& text) {
  std::ofstream out(path, std::ios::binary);
  for (char16_t c : text) {
    out.put(static_cast<char>(c & 0xFF));
    out.put(static_cast<char>(c >> 8));
  }
}

TEST(UserFolder, WithoutSettingsFileTheDefaultIsCreatedAndNotWrittenBack) {
  test::TestFolder home, temp;
  const std::string settings = temp.Path() + "kavoro360playerglobal.ini";
  std::string folder = ResolveUserFolder(settings, home.Path());
  EXPECT_EQ(folder, home.Path() + "Kavoro 360 Player/");
  EXPECT_TRUE(IsFolder(folder));
  EXPECT_FALSE(std::ifstream(settings).good()) << "the default must not be written back";
  // A second start finds the folder already there and settles on it again.
  EXPECT_EQ(ResolveUserFolder(settings, home.Path()), folder);
}

TEST(UserFolder, SettingsFileTextIsUsedAsIsUpTo255Characters) {
  test::TestFolder home, temp;
  const std::string settings = temp.Path() + "kavoro360playerglobal.ini";
  struct Case {
    std::u16string stored;
    std::u16string expected;
  };
  // 6 characters for "/data/", 248 x's and the final slash make 255; the next line makes 300 the
  // same way, whose expected result keeps only the first 255.
  std::u16string long255 = u"/data/" + std::u16string(248, u'x') + u"/";
  std::u16string long300 = u"/data/" + std::u16string(293, u'y') + u"/";
  const Case cases[] = {
      {u"/media/videos/", u"/media/videos/"},
      {u"/home/u/视频/全景/", u"/home/u/视频/全景/"},  // non-ASCII survives the round trip
      {long255, long255},                             // exactly 255 characters
      {long300, long300.substr(0, 255)},              // longer: first 255, terminated
      {std::u16string(u"/a/b/\0junk", 10), u"/a/b/"}, // text ends at the first NUL
  };
  ASSERT_EQ(long255.size(), 255u);
  for (const Case& c : cases) {
    WriteUtf16(settings, c.stored);
    const std::string expectedUtf8 = QString::fromStdU16String(c.expected).toStdString();
    EXPECT_EQ(ResolveUserFolder(settings, home.Path()), expectedUtf8);
    // Settling on the file's text must not create the default folder as a side effect.
    EXPECT_FALSE(IsFolder(home.Path() + "Kavoro 360 Player/")) << "no default when the file exists";
  }
}

TEST(UserFolder, WriteThenReadRoundTripsAndAnEmptyFileGivesAnEmptyFolder) {
  test::TestFolder temp;
  const std::string settings = temp.Path() + "kavoro360playerglobal.ini";
  ASSERT_TRUE(WriteUserFolderFile(settings, "/srv/全景/out/"));
  std::string folder;
  ASSERT_TRUE(ReadUserFolderFile(settings, &folder));
  EXPECT_EQ(folder, "/srv/全景/out/");
  struct stat st {};
  ASSERT_EQ(stat(settings.c_str(), &st), 0);
  // "/srv/全景/out/" is 12 UTF-16 code units, so 24 bytes.
  EXPECT_EQ(st.st_size, 2 * 12) << "UTF-16LE, no byte-order mark, no terminator";

  WriteUtf16(settings, u"");
  ASSERT_TRUE(ReadUserFolderFile(settings, &folder));
  EXPECT_EQ(folder, "");
}

TEST(UserFolder, NoHomeAndUnreadableSettingsGiveAnEmptyFolderWithoutCrashing) {
  EXPECT_EQ(ResolveUserFolder("", ""), "");
  EXPECT_EQ(ResolveUserFolder("/nonexistent/dir/kavoro360playerglobal.ini", ""), "");
  // The preset value shows that a failed read leaves the output untouched.
  std::string folder = "unchanged";
  EXPECT_FALSE(ReadUserFolderFile("/nonexistent/file.ini", &folder));
  EXPECT_EQ(folder, "unchanged");
}

}  // namespace
}  // namespace kv
