/*
 * Tests the export and inspect commands of the command-line tool. Each test writes image libraries
 * with the imagelib writers, runs the tool on them through Microres, and checks the exit status,
 * the printed text and the exported PNG. The fixture moves each test into a fresh temporary
 * folder, so relative paths and crash logs stay inside it. Status 0 means success, 1 a failure
 * found while running, and 2 a call the tool rejects, as the cases below expect.
 */
#include "tests/cli/RunMicrores.h"
#include "imagelib/DataWriter.h"
#include "imagelib/PngCodec.h"
#include "imagelib/WilWriter.h"
#include "imagelib/WzlWriter.h"
#include "tests/TestUtil.h"
#include "tests/imagelib/ImageTestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

// Gives the image one alpha byte per pixel, cycling 0 to 15, so an 8 by 5 image gets 40 bytes:
// 0..15, 0..15, 0..7.
TSourceImage WithAlpha(TSourceImage Image) {
  Image.Alpha.resize(static_cast<std::size_t>(Image.Width) * Image.Height);
  for (std::size_t I = 0; I < Image.Alpha.size(); ++I) Image.Alpha[I] = static_cast<char>(I % 16);
  return Image;
}

// Runs in its own folder, where failed commands leave their crash log.
class TImageCommandsTest : public TImageLibTest {
protected:
  // Declared before Here because members are built in declaration order, so the folder exists when
  // Here changes into it.
  TTempDir Dir;
  TCurrentDir Here{Dir.Dir()};
};

}  // namespace

TEST_F(TImageCommandsTest, ExportedPngsHoldTheDecodedPixels) {
  struct Case {
    std::string Library;
    int32_t Index;
    TSourceImage Image;
    bool KeepAlpha;
  };
  std::vector<Case> Cases;
  {
    // Eight images cover every pixel depth with both compressed and raw storage and take indexes 0
    // to 7 in the order written; the 16-bit alpha image that follows is index 8, which is why
    // Index is not incremented there.
    TWzlWriter Writer(Dir / "A.wzl");
    int32_t Index = 0;
    for (int32_t Bits : {8, 16, 24, 32})
      for (TWzlStorage Storage : {TWzlStorage::wsCompressed, TWzlStorage::wsRaw}) {
        TSourceImage Image = MakeImage(11, 6, Bits, static_cast<uint32_t>(Index + 1));
        // Zeroes the first pixel's Bits / 8 bytes (for example 3 bytes at 24 bits), so a
        // zero-valued pixel is exported at (0, 0) in every depth and storage.
        Image.Pixels.replace(0, static_cast<std::size_t>(Bits / 8), static_cast<std::size_t>(Bits / 8), '\0');
        Writer.AddImage(Image, Storage);
        Cases.push_back({Dir / "A.wzl", Index++, Image, false});
      }
    const TSourceImage Alpha = WithAlpha(MakeImage(8, 5, 16, 40));
    Writer.AddImage(Alpha, TWzlStorage::wsAlpha16);
    Cases.push_back({Dir / "A.wzl", Index, Alpha, false});
    Writer.Commit();
  }
  {
    // The second argument is the library's version, as the inspect test reads back in JSON.
    // KeepAlpha is true only for the 32-bit dpZlib and dpPng images; the dpZlibOther image and the
    // 24-bit PNG are checked with KeepAlpha false.
    TDataWriter Writer(Dir / "B.data", 2);
    const TSourceImage Straight = MakeImage(7, 9, 32, 50), Other = MakeImage(7, 9, 32, 51),
                       Png = MakeImage(7, 9, 32, 52), Rgb = MakeImage(7, 9, 24, 53);
    Writer.AddImage(Straight, TDataPayload::dpZlib);
    Writer.AddImage(Other, TDataPayload::dpZlibOther);
    Writer.AddImage(Png, TDataPayload::dpPng);
    Writer.AddImage(Rgb, TDataPayload::dpPng);
    Writer.Commit();
    Cases.push_back({Dir / "B.data", 0, Straight, true});
    Cases.push_back({Dir / "B.data", 1, Other, false});
    Cases.push_back({Dir / "B.data", 2, Png, true});
    Cases.push_back({Dir / "B.data", 3, Rgb, false});
  }
  {
    TWilWriter Writer(Dir / "C.wil", 8, true);
    const TSourceImage Image = MakeImage(5, 3, 8, 60);
    Writer.AddImage(Image);
    Writer.Commit();
    Cases.push_back({Dir / "C.wil", 0, Image, false});
  }
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Library + " image " + std::to_string(C.Index));
    const std::string Output = Dir / "out.png";
    // Every case writes to the same out.png, replacing the previous case's file.
    const TRun Run = Microres({"export", C.Library, std::to_string(C.Index), Output});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    const TDecodedPng Png = DecodePng(GetFile(Output));
    ASSERT_EQ(Png.Width, C.Image.Width);
    ASSERT_EQ(Png.Height, C.Image.Height);
    // Texels are row-major, so pixel (X, Y) is at Y * Width + X; in an 11 by 6 image, (2, 1) is
    // texel 13.
    for (int32_t Y = 0; Y < Png.Height; ++Y)
      for (int32_t X = 0; X < Png.Width; ++X)
        ASSERT_EQ(Png.Texels[static_cast<std::size_t>(Y) * Png.Width + X], ExpectedTexel(C.Image, X, Y, C.KeepAlpha))
            << X << "," << Y;
  }
}

TEST_F(TImageCommandsTest, ExportRefusesWhatItCannotShow) {
  {
    // Index 0 holds an image, index 1 an entry of 0 and index 2 an entry of -1, so index 3 lies
    // past the end.
    TWzlWriter Writer(Dir / "A.wzl");
    Writer.AddImage(MakeImage(4, 4, 8, 1), TWzlStorage::wsCompressed);
    Writer.AddEntry(0);
    Writer.AddEntry(-1);
    Writer.Commit();
  }
  const std::string Output = Dir / "out.png";
  struct Case {
    std::vector<std::string> Args;
    int Status;
  };
  // Status 1 covers failures found while running: a missing image, a missing or unknown file, or
  // an output folder that does not exist. Status 2 covers malformed calls: an index that is not a
  // number, a negative index, or no output path.
  const Case Cases[] = {
      {{"export", Dir / "A.wzl", "1", Output}, 1},          // no image
      {{"export", Dir / "A.wzl", "2", Output}, 1},          // not downloaded
      {{"export", Dir / "A.wzl", "3", Output}, 1},          // beyond the library
      {{"export", Dir / "Missing.wzl", "0", Output}, 1},
      {{"export", Dir / "A.txt", "0", Output}, 1},
      {{"export", Dir / "A.wzl", "x1", Output}, 2},
      {{"export", Dir / "A.wzl", "-1", Output}, 2},
      {{"export", Dir / "A.wzl", "0"}, 2},
      {{"export", Dir / "A.wzl", "0", Dir / "no/such/folder/out.png"}, 1},
  };
  for (const Case& C : Cases) {
    const TRun Run = Microres(C.Args);
    EXPECT_EQ(Run.Status, C.Status) << C.Args[2];
    EXPECT_FALSE(Run.Err.empty());
    // No failing call may leave an output file behind; this is checked before the one call that
    // should succeed creates it.
    EXPECT_FALSE(std::filesystem::exists(Output)) << C.Args[2];
  }
  // The same library exports image 0, so the failures above come from the arguments and not from
  // the file.
  EXPECT_EQ(Microres({"export", Dir / "A.wzl", "0", Output}).Status, 0);
}

TEST_F(TImageCommandsTest, InspectReportsHeaderAndImages) {
  {
    // The title Weapons goes into the header. Index 0 is a raw 4 by 3 8-bit image, index 1 is an
    // entry of 0 and index 2 is an entry of -1.
    TWzlWriter Writer(Dir / "A.wzl", "Weapons");
    Writer.AddImage(MakeImage(4, 3, 8, 1), TWzlStorage::wsRaw);
    Writer.AddEntry(0);
    Writer.AddEntry(-1);
    Writer.Commit();
  }
  TRun Run = Microres({"inspect", Dir / "A.wzl"});
  ASSERT_EQ(Run.Status, 0) << Run.Err;
  EXPECT_NE(Run.Out.find("Format:             WZL\n"), std::string::npos) << Run.Out;
  EXPECT_NE(Run.Out.find("Title:              Weapons\n"), std::string::npos) << Run.Out;
  EXPECT_NE(Run.Out.find("Images:             3\n"), std::string::npos) << Run.Out;
  // The table row for image 0: entry offset 64, 28 bytes, width 4, height 3.
  EXPECT_NE(Run.Out.find("      0          64         28      4      3"), std::string::npos) << Run.Out;
  EXPECT_NE(Run.Out.find("(not downloaded)"), std::string::npos) << Run.Out;

  Run = Microres({"inspect", Dir / "A.wzl", "--json"});
  ASSERT_EQ(Run.Status, 0);
  // The JSON gives the same facts. px and py come from MakeImage with the same arguments, so they
  // match what was written.
  EXPECT_NE(Run.Out.find("\"format\":\"WZL\",\"imageCount\":3,\"title\":\"Weapons\""), std::string::npos) << Run.Out;
  const TSourceImage First = MakeImage(4, 3, 8, 1);
  EXPECT_NE(Run.Out.find("{\"index\":0,\"entry\":64,\"size\":28,\"width\":4,\"height\":3,\"px\":" +
                         std::to_string(First.Px) + ",\"py\":" + std::to_string(First.Py) + "}"),
            std::string::npos)
      << Run.Out;
  // An entry of -1 is reported with size 0.
  EXPECT_NE(Run.Out.find("{\"index\":2,\"entry\":-1,\"size\":0,"), std::string::npos);

  {
    // Version 1, a title holding double quotes, and password pw; the JSON must escape each quote
    // as backslash-quote.
    TDataWriter Writer(Dir / "B.data", 1, "Items \"new\"", "pw");
    Writer.AddImage(MakeImage(6, 2, 16, 2), TDataPayload::dpZlib);
    Writer.Commit();
  }
  Run = Microres({"inspect", Dir / "B.data", "--json"});
  ASSERT_EQ(Run.Status, 0) << Run.Err;
  EXPECT_NE(Run.Out.find("\"format\":\"DATA\",\"imageCount\":1,\"title\":\"Items \\\"new\\\"\""), std::string::npos)
      << Run.Out;
  EXPECT_NE(Run.Out.find("\"version\":1,\"password\":\"pw\""), std::string::npos) << Run.Out;
  // The first entry of this .data library is at offset 80.
  EXPECT_NE(Run.Out.find("{\"index\":0,\"entry\":80,"), std::string::npos) << Run.Out;

  // Ten zero bytes cannot be read as a library, which is a run-time failure (1); a .txt path is
  // refused as a call (2).
  PutFile(Dir / "Short.wzl", std::string(10, '\0'));
  EXPECT_EQ(Microres({"inspect", Dir / "Short.wzl"}).Status, 1);
  EXPECT_EQ(Microres({"inspect", Dir / "notes.txt"}).Status, 2);
}
