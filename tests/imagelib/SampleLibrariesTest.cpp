/*
 * Builds a sample client folder with WriteSampleLibraries. It opens each file as a TWZLImages
 * (".wzl") or a TWMPackageImages (other extensions) and decodes every image through
 * GetImageSurface. The test counts entries that GetIndex reports as 0 (empty) or −1 (missing). It
 * also checks that the package files cover header versions 0, 1 and 2, and that some textures come
 * from PNG data. A second test generates the folder twice and requires byte-identical WZL and WZX
 * files.
 */
#include "imagelib/PackageImages.h"
#include "imagelib/SampleLibraries.h"
#include "imagelib/WZLImages.h"
#include "tests/TestUtil.h"
#include "tests/imagelib/ImageTestUtil.h"

#include <filesystem>
#include <memory>
#include <set>

using TSampleLibrariesTest = TImageLibTest;

TEST_F(TSampleLibrariesTest, EveryImageOfEveryLibraryDecodes) {
  TTempDir Dir;
  WriteSampleLibraries(Dir.Dir() + "client", 1);
  const std::string Data = Dir.Dir() + "client/Data/";
  EXPECT_GT(std::filesystem::file_size(Data + "Hat.wzl"), 6u * 65536);
  std::set<uint16_t> Versions;
  int Empty = 0, Missing = 0, Png = 0;
  for (const char* Name : {"Hat.wzl", "Items.wzl", "Effect.wzl", "Shared.wzl", "Prizes.data", "Prizes2.data",
                           "Prizes3.data", "Shared.data"}) {
    SCOPED_TRACE(Name);
    std::unique_ptr<TWMImages> Lib;
    if (ExtractFileExt(Name) == ".wzl")
      Lib = std::make_unique<TWZLImages>();
    else
      Lib = std::make_unique<TWMPackageImages>();
    Lib->SetFileName(Data + Name);
    // SetFileName must come before Initialize, which opens the named file.
    Lib->Initialize();
    ASSERT_GT(Lib->ImageCount(), 10);
    if (auto* Package = dynamic_cast<TWMPackageImages*>(Lib.get())) Versions.insert(Package->DataHeader().XVersion);
    for (int32_t I = 0; I < Lib->ImageCount(); ++I) {
      const int32_t Entry = Lib->GetIndex(I);
      Empty += Entry == 0;
      Missing += Entry == -1;
      const TTexture* Texture = Lib->GetImageSurface(I);
      // A texture must exist exactly when the entry is positive. Empty (0) and missing (−1)
      // entries both give null.
      EXPECT_EQ(Texture != nullptr, Entry > 0) << I;
      Png += Texture != nullptr && Texture->IsPng();
    }
  }
  // Every package header version the code reads must appear at least once among the package files.
  EXPECT_EQ(Versions, (std::set<uint16_t>{0, 1, 2}));
  EXPECT_GT(Empty, 0);
  EXPECT_GT(Missing, 0);
  EXPECT_GT(Png, 0);
}

TEST_F(TSampleLibrariesTest, WzlLibrariesAreTheSameOnEveryRun) {
  TTempDir A, B;
  WriteSampleLibraries(A.Dir(), 1);
  WriteSampleLibraries(B.Dir(), 1);
  // Identical bytes across two runs show that the generator output does not depend on time or
  // randomness.
  for (const char* Name : {"Hat.wzl", "Hat.wzx", "Items.wzl", "Effect.wzl", "Shared.wzl"})
    EXPECT_EQ(GetFile(A.Dir() + "Data/" + Name), GetFile(B.Dir() + "Data/" + Name)) << Name;
}
