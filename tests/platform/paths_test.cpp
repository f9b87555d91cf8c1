/*
 * Tests the per-user folders the program derives from the XDG environment variables: the private
 * temporary folder under the cache home, the settings folder under the config home, the one-time
 * move of old settings files into it, and the folder of the running program. ScopedVariable
 * overrides one environment variable for a single test and restores or removes it on destruction,
 * so each test can point the code at a fresh TestFolder. Permission checks read the mode with stat
 * and mask it to the low nine bits, expecting owner-only access, 0700.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/paths/paths.h"
#include "platform/core/settings_folder.h"
#include "support/test_folder.h"

namespace kv {
namespace {

// Points an environment variable at a folder for the life of the object.
class ScopedVariable {
 public:
  // Records whether the variable existed, and its value, before overwriting it; the last argument
  // 1 makes setenv replace an existing value.
  ScopedVariable(const char* name, const std::string& path) : name_(name) {
    // A later setenv can overwrite the string getenv returns, so the old value is copied into old_
    // before setenv runs.
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, path.c_str(), 1);
  }
  // Puts back the earlier value, or removes the variable if it was unset, so later tests see the
  // environment as it was.
  ~ScopedVariable() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; every caller here passes a
  // string literal.
  const char* name_;
  bool had_ = false;
  std::string old_;
};

struct ScopedCacheHome : ScopedVariable {
  explicit ScopedCacheHome(const std::string& path) : ScopedVariable("XDG_CACHE_HOME", path) {}
};

TEST(PrivateTempFolder, IsCreatedClosedToOtherUsers) {
  test::TestFolder root;
  ScopedCacheHome cache(root.Path());
  std::string folder = PrivateTempFolder();
  // Path() is joined without a separator, so it must end in one; the result also ends in a slash.
  ASSERT_EQ(folder, root.Path() + "kavoro360/");
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits, so only the permission bits are compared.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(PrivateTempFolder, LoosePermissionsAreTightenedAndALinkIsRefused) {
  test::TestFolder root;
  ScopedCacheHome cache(root.Path());
  std::string folder = root.Path() + "kavoro360";
  // The process umask reduces mkdir's mode, so chmod follows to make the folder open to everyone
  // before the call must tighten it.
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  EXPECT_EQ(PrivateTempFolder(), folder + "/");
  EXPECT_TRUE(IsPrivateFolder(folder));

  // A symbolic link planted in place of the folder is not followed.
  test::TestFolder elsewhere;
  // symlink fails if the name already exists, so the real folder is removed first.
  ASSERT_EQ(rmdir(folder.c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.Path().c_str(), folder.c_str()), 0);
  // An empty string is how PrivateTempFolder refuses a folder it will not use.
  EXPECT_EQ(PrivateTempFolder(), "");
}

TEST(SettingsFolder, IsUnderTheConfigFolderAndTakesOverTheOldFilesOnce) {
  test::TestFolder root;
  ScopedVariable config("XDG_CONFIG_HOME", root.Path() + "config");
  ScopedCacheHome cache(root.Path() + "cache");
  const std::string settings = ConfigFolder();
  ASSERT_EQ(settings, root.Path() + "config/kavoro360/");
  struct stat st {};
  ASSERT_EQ(stat(settings.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The old place's files move; a file the new place already has is kept as it is.
  const std::string old = PrivateTempFolder();
  ASSERT_TRUE(test::WriteFile(old + "kavoro360playerglobal.ini", "old folder"));
  ASSERT_TRUE(test::WriteFile(old + "Language.ini", "old language"));
  ASSERT_TRUE(test::WriteFile(settings + "Language.ini", "new language"));
  MoveOldSettings(old, settings);
  EXPECT_EQ(access((old + "kavoro360playerglobal.ini").c_str(), F_OK), -1);
  EXPECT_EQ(access((settings + "kavoro360playerglobal.ini").c_str(), F_OK), 0);
  // Reads at most 31 bytes into a zeroed 32-byte buffer, so the text stays terminated for
  // EXPECT_STREQ.
  std::FILE* f = std::fopen((settings + "Language.ini").c_str(), "rb");
  char text[32] = {};
  ASSERT_NE(f, nullptr);
  std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  EXPECT_STREQ(text, "new language");
}

TEST(ProgramFolder, EndsWithSlashAndHoldsThisProgram) {
  std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // The test binary must be an executable file in that folder, which ties the result to the
  // running program.
  EXPECT_EQ(access((folder + "platform_tests").c_str(), X_OK), 0);
}

}  // namespace
}  // namespace kv
