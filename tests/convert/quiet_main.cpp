// The convert tests' main: the MP4 library's console diagnostics are silenced.
#include <gtest/gtest.h>

#include "mp4/mp4_common.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  MP4SetLogFunction(nullptr);
  return RUN_ALL_TESTS();
}
