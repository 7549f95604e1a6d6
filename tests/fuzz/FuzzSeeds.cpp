// Writes the first corpus of every fuzz target into OUT_DIR/<target>/, made
// by the project's own writers: small libraries of every format, depth and
// storage, their part files and descriptions as the splitter cuts them, the
// package built from those, .z files, a Config.xml and codec texts.
//   fuzz_seeds OUT_DIR
#include "app/BuilderConfig.h"
#include "app/ZFile.h"
#include "imagelib/DataWriter.h"
#include "imagelib/OpenImageLibrary.h"
#include "imagelib/PngCodec.h"
#include "imagelib/WilWriter.h"
#include "imagelib/WzlWriter.h"
#include "package/MiniResFilePackage.h"
#include "package/PackageBody.h"
#include "parts/PartFile.h"
#include "parts/WzlSpliter.h"
#include "support/Base64.h"
#include "support/EOrvoError.h"
#include "support/MD5Text.h"
#include "support/PasswordCodec.h"
#include "support/Platform.h"
#include "tests/fuzz/DataForm.h"
#include "tests/fuzz/FuzzCommon.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::string OutDir;

// Builds OutDir/Target/Name, creating the target's folder on first use. The file is truncated, so
// running again replaces a seed instead of appending to it.
void Seed(const std::string& Target, const std::string& Name, std::string_view Bytes) {
  const std::filesystem::path Path = std::filesystem::path(OutDir) / Target / Name;
  std::filesystem::create_directories(Path.parent_path());
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

// Reads a whole file as bytes. A file that cannot be opened reads as an empty string.
std::string Slurp(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// A small image whose pixels follow a fixed pattern; 16-bit ones may carry an alpha plane.
TSourceImage Pattern(int32_t Bits, int32_t Width, int32_t Height, bool WithAlpha = false) {
  TSourceImage Image;
  Image.Bits = Bits;
  Image.Width = Width;
  Image.Height = Height;
  // For a 5×3 image, Px is -2 and Py is -3.
  Image.Px = static_cast<int16_t>(-Width / 2);
  Image.Py = static_cast<int16_t>(-Height);
  for (int32_t I = 0; I < Width * Height * (Bits / 8); ++I) Image.Pixels += static_cast<char>((I * 37 + Bits) & 0xFF);
  if (WithAlpha)
    for (int32_t I = 0; I < Width * Height; ++I) Image.Alpha += static_cast<char>(I % 16);
  return Image;
}

// Six images cover the depths 8, 16, 24 and 32 and the storages wsCompressed, wsAlpha16 and wsRaw.
// The entries 0 and -1 sit between them.
std::string WriteWzl(const std::string& Dir, const std::string& Name) {
  const std::string File = Dir + Name + ".wzl";
  TWzlWriter Writer(File);
  Writer.AddImage(Pattern(8, 5, 3), TWzlStorage::wsCompressed);
  Writer.AddEntry(0);
  Writer.AddImage(Pattern(16, 3, 2), TWzlStorage::wsCompressed);
  Writer.AddImage(Pattern(16, 4, 2, true), TWzlStorage::wsAlpha16);
  Writer.AddImage(Pattern(24, 3, 3), TWzlStorage::wsRaw);
  Writer.AddEntry(-1);
  Writer.AddImage(Pattern(32, 2, 2), TWzlStorage::wsCompressed);
  Writer.AddImage(Pattern(8, 7, 1), TWzlStorage::wsRaw);
  Writer.Commit();
  return File;
}

// Six images cover the payloads dpZlib, dpZlibOther and dpPng at depths 8 to 32. Version goes to
// the writer unchanged.
std::string WriteData(const std::string& Dir, const std::string& Name, uint16_t Version) {
  const std::string File = Dir + Name + ".data";
  TDataWriter Writer(File, Version);
  Writer.AddImage(Pattern(8, 5, 3), TDataPayload::dpZlib);
  Writer.AddEntry(0);
  Writer.AddImage(Pattern(16, 3, 2), TDataPayload::dpZlibOther);
  Writer.AddImage(Pattern(24, 3, 3), TDataPayload::dpPng);
  Writer.AddEntry(-1);
  Writer.AddImage(Pattern(32, 2, 2), TDataPayload::dpZlib);
  Writer.AddImage(Pattern(32, 3, 2), TDataPayload::dpPng);
  Writer.AddImage(Pattern(24, 2, 3), TDataPayload::dpZlibOther);
  Writer.Commit();
  return File;
}

// A library larger than one hashed in turn with its cut.
std::string WriteBigWzl(const std::string& Dir, const std::string& Name) {
  const std::string File = Dir + Name + ".wzl";
  TWzlWriter Writer(File);
  // A raw 160×110 8-bit image is 17,600 pixel bytes, which is what makes this library large.
  Writer.AddImage(Pattern(8, 160, 110), TWzlStorage::wsRaw);
  Writer.AddImage(Pattern(16, 5, 3), TWzlStorage::wsCompressed);
  Writer.Commit();
  return File;
}

void LibrarySeeds(const std::string& Work) {
  const std::string Big = WriteBigWzl(Work, "Big");
  // A wzl seed has two sections: the .wzl file, then its .wzx index.
  Seed("wzl", "big", JoinSections({Slurp(Big), Slurp(ChangeFileExt(Big, ".wzx"))}));
  const std::string Wzl = WriteWzl(Work, "Lib");
  Seed("wzl", "small", JoinSections({Slurp(Wzl), Slurp(ChangeFileExt(Wzl, ".wzx"))}));
  // The empty second section gives the target a library with no index.
  Seed("wzl", "no-index", JoinSections({Slurp(Wzl), ""}));
  for (uint16_t Version : {0, 1, 2}) {
    const std::string Data = WriteData(Work, "Lib" + std::to_string(Version), Version);
    // The data target's seed is what OpenDataLibrary makes of the file's bytes, not the file as
    // written.
    Seed("data", "version" + std::to_string(Version), OpenDataLibrary(Slurp(Data)));
  }
  // Eight WIL libraries are written, one for each depth in both the old and the new form. Each is
  // named after its file, for example Wil16old.
  for (const bool Old : {false, true})
    for (const int32_t Bits : {8, 16, 24, 32}) {
      const std::string Wil = Work + "Wil" + std::to_string(Bits) + (Old ? "old" : "") + ".wil";
      TWilWriter Writer(Wil, Bits, Old);
      Writer.AddImage(Pattern(Bits, 3, 2));
      Writer.AddEntry(0);
      Writer.AddImage(Pattern(Bits, 5, 3));
      Writer.Commit();
      Seed("wil", ExtractFileNameNoExt(Wil), JoinSections({Slurp(Wil), Slurp(ChangeFileExt(Wil, ".wix"))}));
    }
}

// The same 4×3 32-bit image is encoded twice, opaque and with alpha. Its row stride is Width * 4,
// which is 16 bytes.
void PngSeeds() {
  for (const bool Alpha : {false, true}) {
    const TSourceImage Image = Pattern(32, 4, 3);
    const std::string Texels = Image.Texels();
    Seed("png", Alpha ? "alpha" : "opaque",
         EncodePng(reinterpret_cast<const uint8_t*>(Texels.data()), Image.Width, Image.Height, Image.Width * 4, Alpha));
  }
}

// The part file of the images First..Last of Images, which lie in Part.
std::string PartOf(std::string_view Part, const std::vector<TPartImage>& Images, std::size_t First, std::size_t Last) {
  // The part's first 4 bytes are kept as they are.
  std::string Bytes(Part.substr(0, 4));
  for (std::size_t I = First; I <= Last; ++I) {
    // Each image is written as its 4-byte length followed by that many bytes taken from its offset
    // in Part. For two images of 10 and 20 bytes, the result is 4 + 4 + 10 + 4 + 20 = 42 bytes.
    Bytes.append(reinterpret_cast<const char*>(&Images[I].Length), 4);
    Bytes.append(Part.substr(static_cast<std::size_t>(Images[I].Offset), static_cast<std::size_t>(Images[I].Length)));
  }
  return Bytes;
}

// Merge seeds of a library described in two parts (a cut makes them only of
// libraries past the part size): both parts, and the first one alone, the
// other still to come.
void HalvesSeeds(const std::string& Name, TMiniDataDescription D, const std::string& Part) {
  const std::vector<TPartImage> Images = ReadPartFile(Part, 0, D.ImageCount - 1);
  // With 6 images, Half is 2, so the part ends become {2, 5}: images 0..2 and 3..5. The caller
  // passes only counts above 1, so Half is never negative.
  const int32_t Half = D.ImageCount / 2 - 1;
  // D is a copy, so the caller's description keeps its single part.
  D.PartEnds = {Half, D.ImageCount - 1};
  const std::string First = PartOf(Part, Images, 0, static_cast<std::size_t>(Half));
  const std::string Second = PartOf(Part, Images, static_cast<std::size_t>(Half) + 1, Images.size() - 1);
  std::vector<std::string> Both{MiniDataBytes(D), First, Second};
  // Padding with empty sections to 1 + MergeFuzzParts means every real part gets a length prefix.
  // The merge target reads an empty section as a part not given.
  Both.resize(1 + MergeFuzzParts);
  Seed("merge", Name + "-halves", JoinSections(Both));
  std::vector<std::string> FirstOnly{MiniDataBytes(D), First};
  // The second section is left empty here, so the merge sees only part 0.
  FirstOnly.resize(1 + MergeFuzzParts);
  Seed("merge", Name + "-first-half", JoinSections(FirstOnly));
}

// Cuts a library into Target and writes the seeds of its description and
// parts (XVersion: the record version of a .data library, 0 for a WZL).
void PartSeeds(const std::string& LibraryFile, const std::string& Target, uint16_t XVersion) {
  {
    // The block ends the library and the splitter before the files they wrote are read back.
    std::unique_ptr<TWMImages> Library = OpenImageLibrary(LibraryFile);
    TWzlSpliter Spliter(*Library);
    Spliter.SaveToDir(Target);
  }
  const std::string Name = LibraryName(LibraryFile);
  const std::string Folder = LibraryFolderPath(Target, Name);
  const std::string Description = Slurp(NativePath(MiniDataFilePath(Folder, Name)));
  Seed("minidata", Name, Description);
  TMemoryStream Stream(Description);
  const TMiniDataDescription D = ReadMiniData(Stream);
  std::vector<std::string> MergeInput{Description};
  for (std::size_t P = 0; P < D.PartEnds.size(); ++P) {
    const std::string Part = Slurp(NativePath(PartFilePath(Folder, Name, D.Format, static_cast<int32_t>(P))));
    // A part starts one past the previous part's end. With PartEnds {2, 5}, part 1 spans 3..5.
    const int32_t Start = P == 0 ? 0 : D.PartEnds[P - 1] + 1;
    const int32_t End = D.PartEnds[P];
    // Start and End are copied as two 4-byte integers in host byte order, giving an 8-byte prefix.
    std::string Range(8, '\0');
    std::memcpy(Range.data(), &Start, 4);
    std::memcpy(Range.data() + 4, &End, 4);
    const std::string Suffix = Name + "-" + std::to_string(P);
    Seed("part", Suffix, Range + Part);
    // A partcheck seed is one format byte, the 8-byte range, 2 bytes of XVersion, and then the
    // part itself.
    std::string Check(1, static_cast<char>(D.Format));
    Check += Range;
    Check.append(reinterpret_cast<const char*>(&XVersion), 2);
    Seed("partcheck", Suffix, Check + Part);
    MergeInput.push_back(Part);
  }
  // Every section the merge target reads is there: only the last one has no length.
  MergeInput.resize(1 + MergeFuzzParts);
  Seed("merge", Name, JoinSections(MergeInput));
  // Only a description cut into a single part, holding more than one image, is split again by
  // hand.
  if (D.PartEnds.size() == 1 && D.ImageCount > 1) HalvesSeeds(Name, D, MergeInput[1]);
}

// Cut libraries, .z files and the package built from them.
void PackageSeeds(const std::string& Work) {
  const std::string Target = Work + "target/";
  // The WZL library passes XVersion 0. Each .data library passes its own record version, 0 to 2.
  PartSeeds(WriteWzl(Work, "Cut"), Target, 0);
  for (uint16_t Version : {0, 1, 2}) PartSeeds(WriteData(Work, "Cut" + std::to_string(Version), Version), Target, Version);

  std::vector<std::string> Listed;
  for (const std::string Name : {"Cut", "Cut0", "Cut1", "Cut2"})
    Listed.push_back(MiniDataFilePath(LibraryFolderPath(Target, Name), Name));
  const std::string Map = "map contents, map contents, map contents";
  // A .z file is built from the map text together with the MD5 of that text.
  const std::string Z = BuildZFileBytes(reinterpret_cast<const unsigned char*>(Map.data()), Map.size(),
                                        MD5OfBytes(Map.data(), Map.size()));
  Seed("zfile", "map", Z);
  // This seed is a .z of zero bytes, hashed over no bytes.
  Seed("zfile", "empty", BuildZFileBytes(nullptr, 0, MD5OfBytes("", 0)));
  ForceDirectories(Target + "Map");
  // The same .z is also placed under Target/Map so that the package lists it.
  WriteFileAtomic(Target + "Map/0.map.z", Z);
  Listed.push_back(Target + "Map/0.map.z");

  TMiniResFilePackage Package;
  Package.SetRoot(Target);
  Package.BuildPackage(Listed, Work + "MiniVer.OrvoVer", FuzzPackagePassword);
  const std::string Packed = Slurp(Work + "MiniVer.OrvoVer");
  // The package target reads bit 0 of the first byte. 0 means packed bytes follow; 1 means the
  // inflated body follows, which the target compresses itself.
  Seed("package", "packed", std::string(1, '\0') + Packed);
  Seed("package", "body", std::string(1, '\1') + InflatePackage(Packed));
}

void TextSeeds() {
  TMiniResBuilderConfig Config;
  Config.ClientPath = "D:\\Client\\";
  Config.TargetPath = "D:\\Target\\";
  // The password holds '<', '>' and '&', which the XML writer must escape.
  Config.PassWord = "se<cr>et&";
  // Every form of a listed name: short ASCII, long ASCII, UTF-8, and UTF-16
  // (a name of CJK characters, shorter so).
  Config.FileList = {"Data\\Hat.wzl", "Map\\0.map", "Wav\\测试.wav", "Data\\测试测试测试测试测试测试",
                     "Map\\" + std::string(300, 'm') + ".map"};
  TMemoryStream Xml;
  Config.SaveToStream(&Xml);
  Seed("config", "config", Xml.Bytes());
  // This seed is the file list alone, in the form EncodeDefinedProperties gives it.
  Seed("config", "list", EncodeDefinedProperties(Config.FileList));
  // This text is encrypted with the same word as FuzzPackagePassword.
  Seed("base64", "text", EncryptText("Data\\Hat.wzl 测试", "fuzz"));
  Seed("base64", "source", EncodeSource("0123456789ABCDEF0123456789ABCDEF"));
  Seed("base64", "plain", Base64Encode("any bytes\x01\xFF"));
}

}  // namespace

int main(int Argc, char** Argv) {
  // The exit codes are 2 for bad usage, 1 when a writer raises EOrvoError, and 0 on success.
  if (Argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUT_DIR\n");
    return 2;
  }
  OutDir = Argv[1];
  try {
    // Libraries, parts and the package are made in the scratch folder, which is removed at exit.
    // Only the seeds under OutDir remain.
    const std::string Work = ScratchDir();
    LibrarySeeds(Work);
    PngSeeds();
    // This call writes the package seeds from the libraries it cuts itself, in the scratch folder.
    PackageSeeds(Work);
    TextSeeds();
  } catch (const EOrvoError& E) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", E.what());
    return 1;
  }
  return 0;
}
