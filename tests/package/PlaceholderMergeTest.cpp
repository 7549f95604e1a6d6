// A library cut into parts, published in a package, prepared as a placeholder
// on the client and filled part by part by the merger gives back the library.
#include "package/MiniResFilePackage.h"
#include "parts/WzlMerge.h"
#include "parts/WzlSpliter.h"
#include "tests/parts/PartsTestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

class TPlaceholderMergeTest : public TImageLibTest {};

// Names of the files in Folder whose names equal Name without regard to case.
std::vector<std::string> CaselessMatches(const std::string& Folder, const std::string& Name) {
  std::vector<std::string> Found;
  for (const auto& E : fs::directory_iterator(Folder))
    if (SameText(E.path().filename().string(), Name)) Found.push_back(E.path().filename().string());
  return Found;
}

}  // namespace

TEST_F(TPlaceholderMergeTest, PartsMergeIntoThePlaceholderOfEitherFormat) {
  const TSizes Sizes = {30000, 0, 40000, 5000, 70000, 100};
  for (const std::string Library : {"Items.wzl", "Items.data", "Items.old.wzl", "Items.old.data"}) {
    SCOPED_TRACE(Library);
    TTempDir T;
    const std::string Source = T / ("full/Data/" + Library);
    fs::create_directories(T / "full/Data");
    if (UpperCase(ExtractFileExt(Library)) == ".WZL")
      WriteWzlLibrary(Source, Sizes);
    else
      WriteDataLibrary(Source, 2, Sizes);
    const std::string Name = LibraryName(Library);
    {
      auto Lib = OpenLibrary(Source);
      ASSERT_EQ(TWzlSpliter(*Lib).SaveToDir(T / "target/Data/"), 0);
    }

    TMiniResFilePackage Writer;
    Writer.SetRoot(T.Dir() + "target\\");
    const std::string Description = T.Dir() + "target\\Data\\" + Name + "\\" + Name + ".MiniData";
    Writer.BuildPackage({Description}, T / "target/MiniVer.OrvoVer", "pw");

    fs::create_directories(T / "client");
    TCurrentDir Here(T / "client");
    TMiniResFilePackage Package;
    Package.LoadPackageFromFile(T / "target/MiniVer.OrvoVer", "pw");
    ASSERT_TRUE(Package.Inited());
    TImageFilePartInfo* Info = nullptr;
    ASSERT_TRUE(Package.TryGetImagePartInfo("Data\\" + Library, Info));
    EXPECT_EQ(Info->FileName(), "Data\\" + Name);
    Package.BuildAllMiniResourceEmptyFile();

    const std::string Placeholder = T / ("client/Data/" + Name + (Info->Format() == wWZL ? ".wzl" : ".data"));
    EXPECT_EQ(IndexOf(Placeholder), std::vector<int32_t>(Sizes.size(), -1));

    // Part 1 first, then the rest: the library is complete whatever the order.
    TWzlMerge Merge(T / ("target/Data/" + Name + "/"));
    const std::vector<int> Second = {1};
    ASSERT_TRUE(Merge.SaveToDir("Data\\", &Second));
    const std::vector<int32_t> Partial = IndexOf(Placeholder);
    for (int32_t I = 0; I < static_cast<int32_t>(Sizes.size()); ++I) {
      const bool InPart1 = Info->GetIndexPart(I) == 1;
      EXPECT_EQ(Partial[I] > 0, InPart1 && Sizes[I] > 0) << I;
      EXPECT_EQ(Partial[I] == -1, !InPart1) << I;
    }
    ASSERT_TRUE(Merge.SaveToDir("Data\\", nullptr));
    EXPECT_EQ(StoredRecordsOf(Placeholder), StoredRecordsOf(Source));
    // The merger's Name.Data and the placeholder's Name.data are one file.
    EXPECT_EQ(CaselessMatches(T / "client/Data", fs::path(Placeholder).filename().string()).size(), 1u);
  }
}
