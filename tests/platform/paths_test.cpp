#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/paths.h"
#include "support/test_folder.h"

namespace kv {
namespace {

// Points XDG_CACHE_HOME at a folder for the life of the object.
class ScopedCacheHome {
 public:
  explicit ScopedCacheHome(const std::string& path) {
    const char* old = std::getenv("XDG_CACHE_HOME");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("XDG_CACHE_HOME", path.c_str(), 1);
  }
  ~ScopedCacheHome() {
    if (had_) setenv("XDG_CACHE_HOME", old_.c_str(), 1);
    else unsetenv("XDG_CACHE_HOME");
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(PrivateTempFolder, IsCreatedClosedToOtherUsers) {
  test::TestFolder root;
  ScopedCacheHome cache(root.Path());
  std::string folder = PrivateTempFolder();
  ASSERT_EQ(folder, root.Path() + "kavoro360/");
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(PrivateTempFolder, LoosePermissionsAreTightenedAndALinkIsRefused) {
  test::TestFolder root;
  ScopedCacheHome cache(root.Path());
  std::string folder = root.Path() + "kavoro360";
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  EXPECT_EQ(PrivateTempFolder(), folder + "/");
  EXPECT_TRUE(IsPrivateFolder(folder));

  // A symbolic link planted in place of the folder is not followed.
  test::TestFolder elsewhere;
  ASSERT_EQ(rmdir(folder.c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.Path().c_str(), folder.c_str()), 0);
  EXPECT_EQ(PrivateTempFolder(), "");
}

TEST(ProgramFolder, EndsWithSlashAndHoldsThisProgram) {
  std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(access((folder + "platform_tests").c_str(), X_OK), 0);
}

}  // namespace
}  // namespace kv
