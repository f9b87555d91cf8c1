// The reframe keys: the file written and read back, each bad form refused with its line
// and field, and the path between the keys (arrival, hold, a change of mode, the short
// way round).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "convert/reframe/keys_file.h"
#include "support/test_folder.h"

namespace kv::reframe {
namespace {

// Builds a key whose defaults are smooth arrival, no hold and the sphere mode.
KeyView Key(double time, float yaw, float pitch, float roll, float fov, Arrival arrival = Arrival::kSmooth,
            bool hold = false, int mode = kViewSphere) {
  KeyView k;
  k.time = time, k.mode = mode, k.yaw = yaw, k.pitch = pitch, k.roll = roll, k.fov = fov;
  k.arrival = arrival, k.hold = hold;
  return k;
}

TEST(ReframeKeys, AWrittenFileReadsBackTheSame) {
  test::TestFolder folder;
  KeysFile file;
  file.width = 1080, file.height = 1920;
  // The keys cover negative and fractional angles, a linear held key, and a planet key with roll
  // −180 at a non-round time.
  file.keys = {Key(0.5, -30.25f, 10, 0, 90), Key(2, 170, -45.5f, 12.5f, 60, Arrival::kLinear, true),
               Key(3.125, 0, 0, -180, 120, Arrival::kSmooth, false, kViewPlanet)};
  const std::string path = folder.Path() + "/keys.json";
  std::string error;
  ASSERT_EQ(WriteKeysFile(path, file, &error), KeysFileResult::kOk) << error;
  KeysFile read;
  ASSERT_EQ(ReadKeysFile(path, &read, &error), KeysFileResult::kOk) << error;
  EXPECT_EQ(read.width, 1080);
  EXPECT_EQ(read.height, 1920);
  ASSERT_EQ(read.keys.size(), file.keys.size());
  for (std::size_t k = 0; k < file.keys.size(); ++k) {
    const KeyView &a = file.keys[k], &b = read.keys[k];
    EXPECT_EQ(b.time, a.time);
    EXPECT_EQ(b.mode, a.mode);
    EXPECT_EQ(b.yaw, a.yaw);
    EXPECT_EQ(b.pitch, a.pitch);
    EXPECT_EQ(b.roll, a.roll);
    EXPECT_EQ(b.fov, a.fov);
    EXPECT_EQ(b.arrival, a.arrival);
    EXPECT_EQ(b.hold, a.hold);
  }
  // One key a line, so that a person can read and edit the file.
  std::ifstream in(path);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  // The file has ten lines in all, three of them the keys.
  EXPECT_EQ(lines, 4 + 2 + 3 + 1);
  // Writing again replaces the file whole; a folder that is not there is an error.
  EXPECT_EQ(WriteKeysFile(folder.Path() + "/none/keys.json", file, &error), KeysFileResult::kWriteFailed);
  EXPECT_NE(error.find("none/keys.json"), std::string::npos);
}

TEST(ReframeKeys, TheOptionalFieldsHaveTheirDefaults) {
  KeysFile file;
  std::string error;
  // Unknown fields such as "future" and "note" are skipped, not refused. Leaving out width and
  // height leaves width 0.
  ASSERT_EQ(ParseKeysText(R"({"version": 1, "future": [1, 2], "keys": [{"time": 0, "mode": "tile", "yaw": 5,
                              "pitch": 0, "fov": 90, "note": "passed over"}]})",
                          &file, &error),
            KeysFileResult::kOk)
      << error;
  ASSERT_EQ(file.keys.size(), 1u);
  EXPECT_EQ(file.keys[0].mode, kViewTile);
  EXPECT_EQ(file.keys[0].roll, 0);
  EXPECT_EQ(file.keys[0].arrival, Arrival::kSmooth);
  EXPECT_FALSE(file.keys[0].hold);
  EXPECT_EQ(file.width, 0);
}

TEST(ReframeKeys, EachBadFormIsRefusedWithItsLineAndField) {
  // One valid key at time 1, used to build the bad cases. Two copies of it fail because equal
  // times are not later.
  const std::string good = R"({"time": 1, "mode": "sphere", "yaw": 0, "pitch": 0, "fov": 90})";
  struct Case {
    std::string text;
    std::string mention;  // line and field
  } cases[] = {
      {"{\"version\": 1,\n \"keys\": [\n  {\"time\": 1, mode}\n]}", "line 3: not JSON"},
      {"", "line 1: not JSON"},
      {"[1, 2]", "line 1: a keys file is a JSON object"},
      {"{\n\"version\": 2, \"keys\": [" + good + "]}", "line 2: \"version\" must be 1"},
      {"{\"keys\": [" + good + "]}", "\"version\" must be 1"},
      {"{\"version\": 1,\n\"keys\": []}", "line 2: \"keys\" must be a list"},
      {"{\"version\": 1, \"keys\": {}}", "\"keys\" must be a list"},
      {"{\"version\": 1, \"keys\": [\n 7]}", "line 2: key 1: must be an object"},
      {"{\"version\": 1, \"keys\": [" + good + ",\n" + good + "]}", "line 2: key 2: \"time\" must be later"},
      {"{\"version\": 1, \"keys\": [\n{\"time\": 2, \"mode\": \"sphere\", \"yaw\": 0, \"pitch\": 0, \"fov\": 90},\n"
       "{\"time\": 1.5, \"mode\": \"sphere\", \"yaw\": 0, \"pitch\": 0, \"fov\": 90}]}",
       "line 3: key 2: \"time\" must be later"},
      {R"({"version": 1, "keys": [{"time": -1, "mode": "sphere", "yaw": 0, "pitch": 0, "fov": 90}]})",
       "key 1: \"time\" must not be negative"},
      {R"({"version": 1, "keys": [{"time": "1", "mode": "sphere", "yaw": 0, "pitch": 0, "fov": 90}]})",
       "key 1: \"time\" must be a number"},
      {R"({"version": 1, "keys": [{"time": 1, "mode": "cube", "yaw": 0, "pitch": 0, "fov": 90}]})",
       "key 1: \"mode\" must be one of"},
      {R"({"version": 1, "keys": [{"time": 1, "mode": "sphere", "yaw": 400, "pitch": 0, "fov": 90}]})",
       "key 1: \"yaw\" must be from -360 to 360, not 400"},
      {"{\"version\": 1, \"keys\": [{\"time\": 1, \"mode\": \"sphere\", \"yaw\": 0,\n \"pitch\": 91, \"fov\": 90}]}",
       "line 2: key 1: \"pitch\" must be from -90 to 90"},
      {R"({"version": 1, "keys": [{"time": 1, "mode": "sphere", "yaw": 0, "pitch": 0, "roll": -181, "fov": 90}]})",
       "key 1: \"roll\" must be from -180 to 180"},
      {R"({"version": 1, "keys": [{"time": 1, "mode": "sphere", "yaw": 0, "pitch": 0, "fov": 180}]})",
       "key 1: \"fov\" must be above 0 and below 180"},
      {R"({"version": 1, "keys": [{"time": 1, "mode": "sphere", "yaw": 0, "pitch": 0}]})", "key 1: \"fov\" is missing"},
      {R"({"version": 1, "keys": [{"time": 1, "mode": "sphere", "yaw": 0, "pitch": 0, "fov": 90, "arrive": "fast"}]})",
       "key 1: \"arrive\" must be \"smooth\" or \"linear\""},
      {R"({"version": 1, "keys": [{"time": 1, "mode": "sphere", "yaw": 0, "pitch": 0, "fov": 90, "hold": 1}]})",
       "key 1: \"hold\" must be true or false"},
      {"{\"version\": 1,\n\"width\": 641, \"height\": 360, \"keys\": [" + good + "]}", "line 2: \"width\" must be an even"},
      {"{\"version\": 1, \"height\": 360, \"keys\": [" + good + "]}", "\"width\" and \"height\" go together"},
  };
  // Each case must be refused with its line and field named, and no keys may be kept from a partly
  // read file.
  for (const Case& c : cases) {
    KeysFile file;
    std::string error;
    EXPECT_EQ(ParseKeysText(c.text, &file, &error), KeysFileResult::kInvalid) << c.text;
    EXPECT_NE(error.find(c.mention), std::string::npos) << c.text << "\n  said: " << error;
    EXPECT_TRUE(file.keys.empty()) << c.text;
  }
  KeysFile file;
  std::string error;
  // A file that cannot be opened gives kUnreadable, and the error names the path.
  EXPECT_EQ(ReadKeysFile("/nonexistent/keys.json", &file, &error), KeysFileResult::kUnreadable);
  EXPECT_NE(error.find("/nonexistent/keys.json"), std::string::npos);
}

TEST(ReframePath, TheViewBetweenKeysFollowsTheirArrivalHoldAndMode) {
  // At u = 0.5 the smooth easing gives 0.5, so every field is half way. At u = 0.25 it gives
  // 3(0.0625) − 2(0.015625) = 0.15625, while linear gives 10 of 40. Yaw from 340 to 40 goes +60 to
  // 370 rather than down to 190. Roll from 170 to −170 passes through 180.
  struct Case {
    const char* what;
    KeyView a, b;
    double t;
    float yaw, pitch, roll, fov;
  } cases[] = {
      {"smooth: half way at the middle", Key(0, 0, 0, 0, 90), Key(2, 40, 20, 10, 70), 1, 20, 10, 5, 80},
      {"smooth: eased near a key", Key(0, 0, 0, 0, 90), Key(2, 40, 0, 0, 90), 0.5, 40 * 0.15625f, 0, 0, 90},
      {"linear: even speed", Key(0, 0, 0, 0, 90), Key(2, 40, 0, 0, 90, Arrival::kLinear), 0.5, 10, 0, 0, 90},
      {"yaw the short way round", Key(0, 340, 0, 0, 90), Key(1, 40, 0, 0, 90, Arrival::kLinear), 0.5, 370, 0, 0, 90},
      {"roll the short way round", Key(0, 0, 0, 170, 90), Key(1, 0, 0, -170, 90, Arrival::kLinear), 0.5, 0, 0, 180, 90},
      {"hold: still until the next key", Key(0, 0, 0, 0, 90, Arrival::kSmooth, true), Key(2, 40, 20, 10, 70), 1.9, 0, 0,
       0, 90},
      {"another mode: a cut at the key", Key(0, 0, 0, 0, 90), Key(2, 40, 20, 10, 70, Arrival::kSmooth, false, kViewTile),
       1.9, 0, 0, 0, 90},
      {"before the first key", Key(1, 10, 0, 0, 90), Key(2, 40, 0, 0, 90), 0, 10, 0, 0, 90},
      {"after the last key", Key(1, 10, 0, 0, 90), Key(2, 40, 5, 0, 90), 3, 40, 5, 0, 90},
  };
  // A held key, or a next key of another mode, keeps the first key's view until the next key's
  // time. Before the first key the first view is used, and after the last key the last view.
  for (const Case& c : cases) {
    const KeyView v = ViewAt({c.a, c.b}, c.t);
    EXPECT_NEAR(v.yaw, c.yaw, 1e-3) << c.what;
    EXPECT_NEAR(v.pitch, c.pitch, 1e-3) << c.what;
    EXPECT_NEAR(v.roll, c.roll, 1e-3) << c.what;
    EXPECT_NEAR(v.fov, c.fov, 1e-3) << c.what;
  }
  // The mode changes at the key, not before.
  const std::vector<KeyView> cut = {Key(0, 0, 0, 0, 90), Key(2, 0, 0, 0, 90, Arrival::kSmooth, false, kViewTile)};
  // The mode switches exactly at the key's time: at 1.99 it is still sphere, at 2 it is tile.
  EXPECT_EQ(ViewAt(cut, 1.99).mode, kViewSphere);
  EXPECT_EQ(ViewAt(cut, 2).mode, kViewTile);
}

}  // namespace
}  // namespace kv::reframe
