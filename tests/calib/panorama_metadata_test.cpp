/*
 * Checks the panorama markers: the fixed XMP APP1 segment the writer embeds, IsPanoramaJpeg's
 * search of a JPEG's leading segments for it, and IsSphericalMp4's reading of a video's spherical
 * metadata. Xmp wraps any packet in an APP segment with the XMP namespace header. Each JPEG case
 * can then vary one detail, such as the viewer flag, its spelling, the maker's name or the
 * segment's position. The MP4 cases place a uuid box or an sv3d box inside moov/trak, and show
 * that the uuid XML, when present, decides over sv3d. Each case writes one file path and compares
 * the 0 or 1 answer.
 */
#include <gtest/gtest.h>

#include <string>

#include "calib/panorama_metadata.h"
#include "calib_fixtures.h"
#include "support/test_folder.h"

namespace kv {
namespace {

using test::Bytes;

Bytes Soi() { return {0xFF, 0xD8}; }
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Xmp(const std::string& packet) {
  // Puts the namespace identifier and its NUL first, then the packet text, matching the fixed
  // segment's layout at offsets 4 and 32.
  Bytes p = Text("http://ns.adobe.com/xap/1.0/");
  p.push_back(0);
  Bytes t = Text(packet);
  p.insert(p.end(), t.begin(), t.end());
  return samplegen::MakeAppSegment(1, p);
}

TEST(PanoramaXmp, SegmentHasTheFixedLayout) {
  const Bytes& s = PanoramaXmpSegment();
  // The 664 bytes are 2 for the marker plus the 662 of the length field. That length counts its
  // own 2 bytes, the 28-character namespace and its NUL, the 630-byte packet and one trailing NUL:
  // 2 + 29 + 630 + 1 = 662.
  ASSERT_EQ(s.size(), 664u);
  EXPECT_EQ(s[0], 0xFF);
  EXPECT_EQ(s[1], 0xE1);
  EXPECT_EQ((s[2] << 8) | s[3], 662);
  EXPECT_EQ(std::string(s.begin() + 4, s.begin() + 32), "http://ns.adobe.com/xap/1.0/");
  EXPECT_EQ(s[32], 0);
  EXPECT_EQ(s.back(), 0);
  const std::string packet(s.begin() + 33, s.end() - 1);
  EXPECT_EQ(packet.size(), 630u);
  EXPECT_NE(packet.find("GPano:UsePanoramaViewer=\"True\"\n"), std::string::npos);
  EXPECT_NE(packet.find("GPano:PoseRollDegrees=\"0.0\"/>\n</rdf:RDF>\n</x:xmpmeta>\n"), std::string::npos);
}

TEST(PanoramaJpeg, RecognisesOnlyTheMakersOwnPanoramas) {
  test::TestFolder folder;
  const Bytes own = PanoramaXmpSegment();
  const Bytes other = Xmp("<x GPano:UsePanoramaViewer=\"true\" GPano:StitchingSoftware=\"Another Stitcher\"/>");
  const Bytes element = Xmp("<GPano:UsePanoramaViewer>TRUE</GPano:UsePanoramaViewer> Dorvan Technology");
  const Bytes no = Xmp("GPano:UsePanoramaViewer=\"False\" Dorvan Technology");
  const Bytes exifMention = samplegen::MakeExifSegment(Text("GPano:UsePanoramaViewer=\"True\" Dorvan Technology"));
  const Bytes filler = samplegen::MakeAppSegment(2, Bytes(8, 1));
  // Builds SOI, then the given number of filler segments, then the segment under test, to push it
  // further into the file.
  auto after = [&](int fillers, const Bytes& segment) {
    Bytes file = Soi();
    for (int i = 0; i < fillers; ++i) file.insert(file.end(), filler.begin(), filler.end());
    file.insert(file.end(), segment.begin(), segment.end());
    return file;
  };
  // The fixed segment is cut off at 100 bytes, well inside its 664.
  Bytes cut = after(0, own);
  cut.resize(100);
  struct Case {
    const char* what;
    Bytes file;
    int expected;
  };
  // A match needs UsePanoramaViewer true, as an attribute or an element and in any letter case,
  // together with the maker's name in the same XMP. The name in EXIF does not count. Only the
  // first 20 segments after SOI are searched. Three 0xFF fill bytes before a marker are skipped
  // but seven are not, and every malformed file answers 0.
  const Case cases[] = {
      {"our own XMP segment", after(1, own), 1},
      {"another stitcher", after(0, other), 0},
      {"element form with TRUE", after(0, element), 1},
      {"viewer false", after(0, no), 0},
      {"EXIF mentioning the maker does not count", test::Cat({after(0, exifMention), no}), 0},
      {"EXIF first, then our XMP", test::Cat({after(0, exifMention), own}), 1},
      {"XMP as the 20th segment", after(19, own), 1},
      {"XMP as the 21st segment", after(20, own), 0},
      {"fill bytes before a marker", test::Cat({Soi(), {0xFF, 0xFF, 0xFF}, own}), 1},
      {"seven fill bytes", test::Cat({Soi(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, own}), 0},
      {"no SOI", test::Cat({{0xFF, 0xD9}, own}), 0},
      {"segment cut short", cut, 0},
      {"length below 2", test::Cat({Soi(), {0xFF, 0xE1, 0x00, 0x01}}), 0},
  };
  for (const Case& c : cases) {
    // All cases reuse one path, and each write replaces the previous file.
    const std::string path = test::WriteBytes(folder.Path() + "p.jpg", c.file);
    EXPECT_EQ(IsPanoramaJpeg(path.c_str()), c.expected) << c.what;
  }
  // A missing file answers 0, not an error code.
  EXPECT_EQ(IsPanoramaJpeg("/nonexistent.jpg"), 0);
}

TEST(SphericalMp4, ReadsTheSphericalFlagFromTheUuidBox) {
  test::TestFolder folder;
  auto file = [&](const std::string& xml) {
    // Builds ftyp, then moov/trak holding the uuid box that MakeSphericalUuidBox wraps around the
    // XML.
    return test::Cat({test::Ftyp(), test::Box("moov", test::Box("trak", samplegen::MakeSphericalUuidBox(xml)))});
  };
  const std::string wrap = "<rdf:SphericalVideo xmlns:rdf=\"r\" xmlns:GSpherical=\"g\">";
  struct Case {
    const char* what;
    Bytes file;
    int expected;
  };
  // Spherical must be an element whose text is true in any letter case. A false value, another
  // element, an empty element, text that is not XML, an empty payload, or a uuid box of other
  // content all answer 0.
  const Case cases[] = {
      {"our own metadata", file(SphericalVideoXml()), 1},
      {"TRUE", file(wrap + "<GSpherical:Spherical>TRUE</GSpherical:Spherical></rdf:SphericalVideo>"), 1},
      {"false", file(wrap + "<GSpherical:Spherical>false</GSpherical:Spherical></rdf:SphericalVideo>"), 0},
      {"no element", file(wrap + "<GSpherical:Stitched>true</GSpherical:Stitched></rdf:SphericalVideo>"), 0},
      {"empty element", file(wrap + "<GSpherical:Spherical/></rdf:SphericalVideo>"), 0},
      {"not XML", file("<<<"), 0},
      {"empty payload", file(""), 0},
      {"no uuid box", test::Cat({test::Ftyp(), test::Box("moov", test::Box("trak", Bytes(8)))}), 0},
      {"another uuid", test::Cat({test::Box("moov", test::Box("uuid", Bytes(40, 7)))}), 0},
  };
  for (const Case& c : cases) {
    const std::string path = test::WriteBytes(folder.Path() + "s.mp4", c.file);
    EXPECT_EQ(IsSphericalMp4(path.c_str()), c.expected) << c.what;
  }
}

TEST(SphericalMp4, AlsoTakesTheSv3dBoxOfOtherTools) {
  test::TestFolder folder;
  // moov/trak/mdia/minf/stbl/stsd with one visual sample entry whose children follow
  // its 78 bytes of fields.
  auto file = [&](const Bytes& entryChildren, const Bytes& extraMoov = {}) {
    // A visual sample entry: 78 bytes of fixed fields, an avcC child, then the children under
    // test, among which sv3d is looked for.
    const Bytes entry = test::Box("avc1", test::Cat({Bytes(78, 0), test::Box("avcC", Bytes(8, 1)), entryChildren}));
    // The stsd header is 4 bytes of version and flags, then an entry count of 1.
    const Bytes stsd = test::Box("stsd", test::Cat({Bytes{0, 0, 0, 0, 0, 0, 0, 1}, entry}));
    const Bytes trak = test::Box(
        "trak", test::Box("mdia", test::Box("minf", test::Box("stbl", test::Cat({stsd, test::Box("stts", Bytes(8))})))));
    return test::Cat({test::Ftyp(), test::Box("moov", test::Cat({test::Box("mvhd", Bytes(100)), extraMoov, trak}))});
  };
  auto sv3d = [](const Bytes& projection) {
    // sv3d holds svhd and proj, and proj holds prhd followed by the projection box.
    return test::Box("sv3d", test::Cat({test::Box("svhd", Bytes(5)),
                                        test::Box("proj", test::Cat({test::Box("prhd", Bytes(16)), projection}))}));
  };
  const Bytes equi = test::Box("equi", Bytes(20)), cubemap = test::Box("cbmp", Bytes(12));
  // A second trak whose uuid XML says false, placed in moov before the video trak.
  const Bytes falseXml = test::Box(
      "trak", samplegen::MakeSphericalUuidBox("<a xmlns:GSpherical=\"g\"><GSpherical:Spherical>false</GSpherical:Spherical></a>"));
  struct Case {
    const char* what;
    Bytes file;
    int expected;
  };
  const Bytes whole = file(sv3d(equi));
  // Only an equirectangular projection counts, and a false uuid XML overrides an sv3d that would
  // otherwise say yes. Dropping the file's last 20 bytes, or an sv3d claiming 4000 bytes inside a
  // smaller sample entry, also answers 0.
  const Case cases[] = {
      {"sv3d, equirectangular", whole, 1},
      {"sv3d beside st3d", file(test::Cat({test::Box("st3d", Bytes(5)), sv3d(equi)})), 1},
      {"sv3d, a cube map", file(sv3d(cubemap)), 0},
      {"no sv3d", file(test::Box("pasp", Bytes(8))), 0},
      {"the XML says false: it decides", file(sv3d(equi), falseXml), 0},
      {"cut short in the sample entry", Bytes(whole.begin(), whole.end() - 20), 0},
      {"a child running past its parent", file(test::RawBox(4000, "sv3d", Bytes(16))), 0},
  };
  for (const Case& c : cases) {
    const std::string path = test::WriteBytes(folder.Path() + "v.mp4", c.file);
    EXPECT_EQ(IsSphericalMp4(path.c_str()), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace kv
