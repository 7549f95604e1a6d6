/*
 * Checks TWZLImages against .wzl/.wzx pairs written by TWzlWriter: compressed, raw and alpha
 * records, empty (0) and -1 index entries, and files whose headers, counts or entries are damaged.
 * WriteMixed builds one library of mixed records; WriteOneRecord stores a single hand-made record
 * and can truncate the .wzl after it. Most tests go SetFileName, Initialize, then query offsets,
 * sizes, dimensions and textures. Others cover ReLoad, Finalize, the micro-client path through
 * ImageLibManager's part info, and RecordSizer, whose function must give the same answer as
 * GetImgDataSize for every image.
 */
#include "imagelib/InflateBuffer.h"
#include "imagelib/WZLImages.h"
#include "imagelib/WzlWriter.h"
#include "support/EOrvoError.h"
#include "support/Platform.h"
#include "tests/TestUtil.h"
#include "tests/imagelib/ImageTestUtil.h"

#include <filesystem>

namespace {

class TWzlLibraryTest : public TImageLibTest {
protected:
  // A library with one image of every storage kind, an empty and a missing entry.
  std::string WriteMixed() {
    const std::string Name = Dir / "Mixed.wzl";
    TWzlWriter Writer(Name);
    Writer.AddImage(MakeImage(7, 5, 8, 1), TWzlStorage::wsCompressed);
    Writer.AddImage(MakeImage(6, 4, 16, 2), TWzlStorage::wsCompressed);
    // Offset 0 makes image 2 an empty slot.
    Writer.AddEntry(0);
    Writer.AddImage(MakeImage(5, 3, 24, 3), TWzlStorage::wsRaw);
    // Image 4 is stored as offset -1, which GetIndex later returns unchanged.
    Writer.AddEntry(-1);
    Writer.AddImage(MakeImage(4, 4, 32, 4), TWzlStorage::wsCompressed);
    TSourceImage Alpha = MakeImage(4, 2, 16, 5);
    // One alpha byte for each of the 4 x 2 pixels.
    Alpha.Alpha = std::string("\x0\x1\x2\x3\x4\x5\x6\x7", 8);
    Writer.AddImage(Alpha, TWzlStorage::wsAlpha16);
    Writer.Commit();
    return Name;
  }

  // A library of one record stored exactly as given, cut to CutTo bytes when CutTo >= 0.
  std::string WriteOneRecord(const TWZLImageInfo& Info, const std::string& Payload, int64_t CutTo = -1) {
    const std::string Name = Dir / "One.wzl";
    TWzlWriter Writer(Name);
    Writer.AddRecord(Info, Payload);
    Writer.Commit();
    // Only the .wzl is cut; the index still points at the full record.
    if (CutTo >= 0) std::filesystem::resize_file(Name, static_cast<uintmax_t>(CutTo));
    return Name;
  }

  TTempDir Dir;
};

// Zero-initialised, so every header field not set here stays 0.
TWZLImageInfo Record(uint8_t Format, int16_t Width, int16_t Height, uint32_t Length) {
  TWZLImageInfo Info{};
  Info.Format = Format;
  Info.Width = Width;
  Info.Height = Height;
  Info.Length = Length;
  return Info;
}

}  // namespace

TEST_F(TWzlLibraryTest, UninitialisedLibraryIsEmpty) {
  TWZLImages Lib;
  int32_t Px = 0, Py = 0;
  EXPECT_TRUE(Lib.Empty());
  EXPECT_EQ(Lib.ImageCount(), -1);
  // Before Initialize, GetIndex answers 0 and GetCachedImage null instead of throwing.
  EXPECT_EQ(Lib.GetIndex(0), 0);
  EXPECT_EQ(Lib.GetCachedImage(0, Px, Py), nullptr);
  EXPECT_THROW(Lib.Initialize(), EOrvoError);  // no file name
}

TEST_F(TWzlLibraryTest, WrittenLibraryReadsBackRecordByRecord) {
  const std::string Name = WriteMixed();
  const std::string Bytes = GetFile(Name);
  TWZLImages Lib;
  Lib.SetFileName(Name);
  Lib.Initialize();
  ASSERT_EQ(Lib.ImageCount(), 7);
  EXPECT_FALSE(Lib.Empty());
  EXPECT_EQ(Lib.GetIndex(-1), 0);
  EXPECT_EQ(Lib.GetIndex(7), 0);
  // The first record starts right after the 64-byte .wzl header.
  EXPECT_EQ(Lib.GetIndex(0), 64);
  EXPECT_EQ(Lib.GetIndex(2), 0);
  EXPECT_EQ(Lib.GetIndex(4), -1);
  // Records follow each other, so each size reaches to the next record.
  const int32_t Records[] = {0, 1, 3, 5, 6};
  for (std::size_t K = 0; K < std::size(Records); ++K) {
    const int32_t I = Records[K];
    // Image 6 is last, so its record ends at the end of the file.
    const int64_t End = K + 1 < std::size(Records) ? Lib.GetIndex(Records[K + 1]) : static_cast<int64_t>(Bytes.size());
    // Moving the stream first checks that GetImgDataSize puts the position back.
    Lib.FileStream()->SetPosition(123);
    EXPECT_EQ(Lib.GetImgDataSize(I), End - Lib.GetIndex(I)) << I;
    EXPECT_EQ(Lib.FileStream()->Position(), 123);
  }
  EXPECT_EQ(Lib.GetImgDataSize(2), 0);
  EXPECT_EQ(Lib.GetImgDataSize(4), 0);
  // Out-of-range images throw here, while GetIndex answers 0 for them.
  EXPECT_THROW(Lib.GetImgDataSize(-1), EOrvoError);
  EXPECT_THROW(Lib.GetImgDataSize(7), EOrvoError);

  int32_t W = -1, H = -1, Px = 0, Py = 0;
  EXPECT_TRUE(Lib.GetImgSize(3, W, H, Px, Py));
  EXPECT_EQ(W, 5);
  EXPECT_EQ(H, 3);
  EXPECT_EQ(Px, MakeImage(5, 3, 24, 3).Px);
  EXPECT_EQ(Py, MakeImage(5, 3, 24, 3).Py);
  // An empty slot returns false and clears W; an out-of-range image returns false and leaves W
  // alone.
  EXPECT_FALSE(Lib.GetImgSize(2, W, H));
  EXPECT_EQ(W, 0);
  W = 9;
  EXPECT_FALSE(Lib.GetImgSize(7, W, H));
  EXPECT_EQ(W, 9);

  // A second Initialize changes nothing.
  Lib.Initialize();
  EXPECT_EQ(Lib.ImageCount(), 7);
  EXPECT_EQ(Lib.GetIndex(0), 64);
}

TEST_F(TWzlLibraryTest, ExtractGivesTheInflatedRows) {
  TWZLImages Lib;
  Lib.SetFileName(WriteMixed());
  Lib.Initialize();
  int32_t W = 0, H = 0;
  const TSourceImage Source = MakeImage(7, 5, 8, 1);
  EXPECT_EQ(Lib.Extract(0, W, H), Source.Rows(true, 4));
  EXPECT_EQ(W, 7);
  EXPECT_EQ(H, 5);
  // Extract returns no bytes for a raw record but still reports its size.
  EXPECT_EQ(Lib.Extract(3, W, H), "");  // raw image
  EXPECT_EQ(W, 5);
  EXPECT_EQ(H, 3);
  EXPECT_EQ(Lib.Extract(2, W, H), "");  // no image
}

TEST_F(TWzlLibraryTest, ImageDataSizeOfSingleRecords) {
  const std::string Pixels200(200, '\x11');
  struct Case {
    const char* What;
    TWZLImageInfo Info;
    std::string Payload;
    int64_t CutTo;
    int32_t Size;
  };
  // Sizes are the 16-byte record header plus the stored bytes: raw 10 x 5 x 4 = 200 gives 216,
  // compressed lengths are added as stored (1000 gives 1016 even past the end), zero height gives
  // 16 alone; records running past the end, cut below 16 bytes, with negative sizes, format code 4
  // raw, or a length beyond 2 GiB give 0.
  const Case Cases[] = {
      {"raw 32-bit 10x5 inside the file", Record(7, 10, 5, 0), Pixels200, -1, 216},
      {"raw 32-bit 10x5, file ends one byte early", Record(7, 10, 5, 0), Pixels200, 64 + 16 + 199, 0},
      {"compressed length 1000 in a shorter file", Record(3, 10, 5, 1000), "abc", -1, 1016},
      {"format code 4, raw", Record(4, 10, 5, 0), Pixels200, -1, 0},
      {"format code 4, compressed", Record(4, 10, 5, 30), std::string(30, 'x'), -1, 46},
      {"record cut to 15 bytes", Record(7, 10, 5, 0), Pixels200, 64 + 15, 0},
      {"negative width, raw", Record(7, -10, -5, 0), Pixels200, -1, 0},
      {"zero height, raw", Record(5, 10, 0, 0), "", -1, 16},
      {"length beyond 2 GiB", Record(3, 10, 5, 0xFFFFFFF8u), "", -1, 0},
  };
  for (const Case& C : Cases) {
    TWZLImages Lib;
    Lib.SetFileName(WriteOneRecord(C.Info, C.Payload, C.CutTo));
    Lib.Initialize();
    EXPECT_EQ(Lib.GetImgDataSize(0), C.Size) << C.What;
    // The sizing function must match GetImgDataSize case by case.
    EXPECT_EQ(Lib.RecordSizer()(0), C.Size) << C.What;
  }
  // Format code 4 still reports its stored size.
  TWZLImages Lib;
  Lib.SetFileName(WriteOneRecord(Record(4, 10, 5, 0), Pixels200));
  Lib.Initialize();
  int32_t W = 0, H = 0;
  EXPECT_TRUE(Lib.GetImgSize(0, W, H));
  EXPECT_EQ(W, 10);
  EXPECT_EQ(H, 5);
}

// A pass over many records answers what one record at a time does, whether
// the index takes the records in file order, backwards or scattered, with
// missing entries and a last record that runs past the end of the file.
TEST_F(TWzlLibraryTest, RecordSizerAnswersAsGetImgDataSize) {
  // Offsets collects the index in file order for the reordered indexes built below.
  const std::string Name = Dir / "Many.wzl";
  std::vector<int32_t> Offsets;
  {
    TWzlWriter Writer(Name);
    for (int I = 0; I < 3000; ++I) {
      // Lengths spread over 0..19999, e.g. record 3 gets 3 * 7919 % 20000 = 3757.
      const uint32_t Length = static_cast<uint32_t>((I * 7919) % 20000);
      Writer.AddRecord(Record(3, 10, 5, Length), std::string(Length, 'p'));
    }
    // A 100 x 100 raw record with only 100 stored bytes runs past the end of the file, so it must
    // size to 0.
    Writer.AddRecord(Record(7, 100, 100, 0), std::string(100, 'r'));  // raw pixels beyond the end
    Writer.Commit();
  }
  TWZLImages Lib;
  Lib.SetFileName(Name);
  Lib.Initialize();
  ASSERT_EQ(Lib.ImageCount(), 3001);
  for (int32_t I = 0; I < Lib.ImageCount(); ++I) Offsets.push_back(Lib.GetIndex(I));
  const int32_t FileEnd = static_cast<int32_t>(std::filesystem::file_size(Name));
  std::vector<int32_t> Backwards(Offsets.rbegin(), Offsets.rend());
  std::vector<int32_t> Scattered;
  // Stepping by 1237 modulo 3001 visits the offsets out of order.
  for (std::size_t I = 0; I < Offsets.size(); ++I) Scattered.push_back(Offsets[(I * 1237) % Offsets.size()]);
  // Every 97th entry becomes 0 (empty) or 8 bytes before the end, too short for a record.
  for (std::size_t I = 0; I < Scattered.size(); I += 97) Scattered[I] = I % 2 == 0 ? 0 : FileEnd - 8;
  for (const std::vector<int32_t>* Order : {&Offsets, &Backwards, &Scattered}) {
    // A 48-byte .wzx header with the count at offset 44, followed by the offsets as 4-byte
    // integers.
    std::string Wzx(48, '\0');
    const int32_t Count = static_cast<int32_t>(Order->size());
    Wzx.replace(44, 4, reinterpret_cast<const char*>(&Count), 4);
    Wzx.append(reinterpret_cast<const char*>(Order->data()), Order->size() * 4);
    PutFile(Dir / "Many.wzx", Wzx);
    // ReLoad rereads the rewritten index before each pass.
    Lib.ReLoad();
    const std::function<int32_t(int32_t)> SizeOf = Lib.RecordSizer();
    for (int32_t I = 0; I < Lib.ImageCount(); ++I) {
      const int32_t Expected = Lib.GetImgDataSize(I);
      ASSERT_EQ(SizeOf(I), Expected) << "image " << I;
      // Entries at the short last record or at FileEnd - 8 must both come out as 0.
      if ((*Order)[static_cast<std::size_t>(I)] == Offsets.back() || (*Order)[static_cast<std::size_t>(I)] == FileEnd - 8) {
        EXPECT_EQ(Expected, 0) << "image " << I;
      }
    }
  }
}

TEST_F(TWzlLibraryTest, ShortIndexLeavesTheRemainingImagesEmpty) {
  const std::string Name = WriteMixed();
  // Keeps the header and only the first 2 entries.
  std::filesystem::resize_file(ChangeFileExt(Name, ".wzx"), 48 + 2 * 4);
  TWZLImages Lib;
  Lib.SetFileName(Name);
  Lib.Initialize();
  // The count still comes from the .wzl header; images 2 to 6 read as offset 0 with size 0.
  EXPECT_EQ(Lib.ImageCount(), 7);
  EXPECT_EQ(Lib.GetIndex(0), 64);
  for (int32_t I = 2; I < 7; ++I) {
    EXPECT_EQ(Lib.GetIndex(I), 0);
    EXPECT_EQ(Lib.GetImgDataSize(I), 0);
  }
}

TEST_F(TWzlLibraryTest, MissingIndexFileLeavesTheIndexUnread) {
  const std::string Name = WriteMixed();
  std::filesystem::remove(ChangeFileExt(Name, ".wzx"));
  TWZLImages Lib;
  Lib.SetFileName(Name);
  Lib.Initialize();
  EXPECT_EQ(Lib.ImageCount(), 7);
  // Without the .wzx the count is known, but offsets and sizes throw and no texture is returned.
  EXPECT_THROW(Lib.GetIndex(0), EOrvoError);
  EXPECT_THROW(Lib.GetImgDataSize(0), EOrvoError);
  int32_t Px, Py;
  EXPECT_EQ(Lib.GetCachedImage(0, Px, Py), nullptr);
}

TEST_F(TWzlLibraryTest, MissingLibraryFileStaysUninitialised) {
  TWZLImages Lib;
  Lib.SetFileName(Dir / "Nothing.wzl");
  Lib.Initialize();
  // A missing .wzl is not an error: the library stays uninitialised and writes no trace.
  EXPECT_EQ(Lib.ImageCount(), -1);
  EXPECT_TRUE(Traces.empty());

  // Made for the micro-client: the first image is requested.
  ImageLibManager->FPartInfo[UpperCase(Dir / "Nothing.wzl")] = std::make_shared<TImageFilePartInfoLite>();
  TWZLImages Mini;
  Mini.SetFileName(Dir / "Nothing.wzl");
  Mini.SetMiniCreate(true);
  Mini.Initialize();
  EXPECT_EQ(Mini.ImageCount(), -1);
  ASSERT_EQ(Traces.size(), 1u);
  // In mini-create mode the missing file leads to a single trace that names image 0.
  EXPECT_NE(Traces[0].find("图片序号:0"), std::string::npos);

  TWZLImages NoPartInfo;
  NoPartInfo.SetFileName(Dir / "Other.wzl");
  NoPartInfo.SetMiniCreate(true);
  // Mini-create without a part-info entry for the file throws.
  EXPECT_THROW(NoPartInfo.Initialize(), EOrvoError);
}

TEST_F(TWzlLibraryTest, DamagedHeadersAndCountsStayInsideTheFiles) {
  const std::string Name = WriteMixed();
  const std::string Wzl = GetFile(Name);
  const std::string Wzx = GetFile(ChangeFileExt(Name, ".wzx"));

  // A .wzl shorter than its header.
  PutFile(Name, Wzl.substr(0, 63));
  {
    TWZLImages Lib;
    Lib.SetFileName(Name);
    EXPECT_THROW(Lib.Initialize(), EOrvoError);
    EXPECT_EQ(Lib.ImageCount(), -1);
  }
  // A .wzx shorter than its header.
  PutFile(Name, Wzl);
  // 47 bytes: one short of the 48-byte index header.
  PutFile(ChangeFileExt(Name, ".wzx"), Wzx.substr(0, 47));
  {
    TWZLImages Lib;
    Lib.SetFileName(Name);
    EXPECT_THROW(Lib.Initialize(), EOrvoError);
    EXPECT_EQ(Lib.ImageCount(), -1);
  }
  PutFile(ChangeFileExt(Name, ".wzx"), Wzx);
  // Negative count: no images.
  std::string Damaged = Wzl;
  // A count with the top bit set is negative and is read as no images.
  PutLe32(Damaged, 44, 0xFFFFFF00u);
  PutFile(Name, Damaged);
  {
    TWZLImages Lib;
    Lib.SetFileName(Name);
    Lib.Initialize();
    EXPECT_EQ(Lib.ImageCount(), 0);
    EXPECT_TRUE(Lib.Empty());
  }
  // A count far beyond what the index holds allocates only for the stored entries.
  PutLe32(Damaged, 44, 0x7FFFFFFFu);
  PutFile(Name, Damaged);
  {
    const uint64_t Before = ResourceMemSize();
    TWZLImages Lib;
    Lib.SetFileName(Name);
    Lib.Initialize();
    EXPECT_EQ(Lib.ImageCount(), 0x7FFFFFFF);
    // Memory growth stays under 1024 bytes even though the count claims 0x7FFFFFFF images.
    EXPECT_LT(ResourceMemSize() - Before, 1024u);
    EXPECT_EQ(Lib.GetIndex(0x7FFFFFFE), 0);
    EXPECT_EQ(Lib.GetImgDataSize(0x7FFFFFFE), 0);
    int32_t Px, Py;
    EXPECT_EQ(Lib.GetCachedImage(0x7FFFFFFE, Px, Py), nullptr);
  }
  // Entries beyond the end of the .wzl, and near the top of the 32-bit range.
  std::string BadIndex = Wzx;
  // Entry 0 points 8 bytes before the end of the .wzl and entry 1 near the top of the 32-bit
  // range; both must answer 0 or null and never read outside the file.
  PutLe32(BadIndex, 48, static_cast<uint32_t>(Wzl.size()) - 8);
  PutLe32(BadIndex, 52, 0x7FFFFFF8u);
  PutFile(Name, Wzl);
  PutFile(ChangeFileExt(Name, ".wzx"), BadIndex);
  {
    TWZLImages Lib;
    Lib.SetFileName(Name);
    Lib.Initialize();
    for (int32_t I : {0, 1}) {
      int32_t W = 5, H = 5, Px = 0, Py = 0;
      EXPECT_EQ(Lib.GetImgDataSize(I), 0);
      EXPECT_TRUE(Lib.GetImgSize(I, W, H));
      EXPECT_EQ(W, 0);
      EXPECT_EQ(Lib.GetCachedImage(I, Px, Py), nullptr);
      EXPECT_EQ(Lib.Extract(I, W, H), "");
    }
  }
}

TEST_F(TWzlLibraryTest, ReLoadTakesNewOffsetsForTheKnownImagesOnly) {
  const std::string Name = Dir / "Grow.wzl";
  {
    TWzlWriter Writer(Name);
    Writer.AddImage(MakeImage(3, 3, 8, 1), TWzlStorage::wsRaw);
    Writer.AddEntry(-1);
    Writer.Commit();
  }
  TWZLImages Lib;
  Lib.SetFileName(Name);
  Lib.Initialize();
  // After the first open, image 1 is the -1 entry.
  EXPECT_EQ(Lib.GetIndex(1), -1);
  {
    TWzlWriter Writer(Name);
    Writer.AddImage(MakeImage(3, 3, 8, 1), TWzlStorage::wsRaw);
    Writer.AddImage(MakeImage(4, 4, 8, 2), TWzlStorage::wsRaw);
    Writer.AddImage(MakeImage(5, 5, 8, 3), TWzlStorage::wsRaw);
    Writer.Commit();
  }
  Lib.ReLoad();
  // ReLoad keeps the count of 2 from the first open and only refreshes the offsets of those
  // images.
  EXPECT_EQ(Lib.ImageCount(), 2);
  // 64-byte header, 16-byte record header, then 3 x 3 one-byte pixels: 64 + 16 + 9 = 89.
  EXPECT_EQ(Lib.GetIndex(1), 64 + 16 + 9);
  EXPECT_EQ(Lib.GetImgDataSize(1), 16 + 16);
  // Image 2 exists in the new file but lies beyond the known count, so it reads 0.
  EXPECT_EQ(Lib.GetIndex(2), 0);

  // ReLoad of an uninitialised library initialises it.
  TWZLImages Fresh;
  Fresh.SetFileName(Name);
  // ReLoad on a library never initialised does a full Initialize and sees all 3 images.
  Fresh.ReLoad();
  EXPECT_EQ(Fresh.ImageCount(), 3);
}

TEST_F(TWzlLibraryTest, FinalizeClosesTheFile) {
  const std::string Name = WriteMixed();
  const std::string Index = ChangeFileExt(Name, ".wzx");
  const uint64_t Before = ResourceMemSize();
  TWZLImages Lib;
  Lib.SetFileName(Name);
  Lib.Initialize();
  EXPECT_TRUE(HeldOpen(Name));
  // The index is read whole during Initialize, so only the .wzl stays open.
  EXPECT_FALSE(HeldOpen(Index));  // read whole and let go
  EXPECT_GT(ResourceMemSize(), Before);
  Lib.Finalize();
  EXPECT_FALSE(HeldOpen(Name));
  EXPECT_EQ(Lib.FileStream(), nullptr);
  EXPECT_EQ(ResourceMemSize(), Before);
  // Finalize releases the stream and memory but keeps the count.
  EXPECT_EQ(Lib.ImageCount(), 7);
}
