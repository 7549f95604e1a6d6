// The micro-client package MiniVer.OrvoVer, loaded and asked about what it
// holds. Input: a mode byte, then the package. Mode bit 0 set: what follows
// is the inflated body, compressed here (so the fuzzer works on the body's
// fields); bit 1 set: the password is not checked. A body that reads is
// written back to the same bytes. The placeholder libraries of a loaded
// package must stay inside the current folder; a fresh placeholder is never
// taken for a stale local library, while one without its kept description
// is. A loaded package of a few plain names is built again from files holding
// what it holds, and the new package loads to the same tables.
#include "package/MiniResFilePackage.h"
#include "package/PackageBody.h"
#include "parts/ZFileHeader.h"
#include "support/EOrvoError.h"
#include "support/Platform.h"
#include "support/TextUtil.h"
#include "tests/fuzz/FuzzCommon.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <utility>

namespace {

// Placeholders are made only for packages of at most this many images in all:
// a placeholder index has an entry per image.
constexpr int64_t PlaceholderImages = 65536;
// Packages built again hold at most this many entries: more reach no other code.
constexpr std::size_t RebuiltEntries = 8;

// What a loaded package answers: each library's description and every MD5.
struct TTables {
  std::map<std::string, std::string> Descriptions;
  std::map<std::string, std::string> MD5s;
  bool operator==(const TTables&) const = default;
};

TTables TablesOf(const TMiniResFilePackage& Package) {
  TTables Tables;
  Package.EachImage([&](const std::string& Name, TImageFilePartInfo& Info) {
    Tables.Descriptions[Name] = MiniDataBytes(Info.Description());
  });
  Package.EachFileMD5([&](const std::string& Name, const std::string& MD5) { Tables.MD5s[Name] = MD5; });
  return Tables;
}

// A name the builder gives back as it is: folders of letters, digits, '_',
// '-' and '.' (not "." or ".."), separated by single backslashes.
bool PlainName(const std::string& Name) {
  std::size_t Start = 0;
  for (;;) {
    const std::size_t End = std::min(Name.find('\\', Start), Name.size());
    const std::string Folder = Name.substr(Start, End - Start);
    if (Folder.empty() || Folder == "." || Folder == "..") return false;
    for (const char C : Folder)
      if (!std::isalnum(static_cast<unsigned char>(C)) && C != '_' && C != '-' && C != '.') return false;
    if (End == Name.size()) return true;
    Start = End + 1;
  }
}

// Writes a file under Root (Name with backslashes); false when the file
// system refuses, as where a file of the package stands for a folder of another.
bool PutFile(const std::filesystem::path& Root, std::string Name, const std::string& Bytes) {
  for (char& C : Name)
    if (C == '\\') C = '/';
  const std::filesystem::path Path = Root / Name;
  std::error_code Ec;
  std::filesystem::create_directories(Path.parent_path(), Ec);
  if (Ec || std::filesystem::exists(Path, Ec)) return false;
  std::ofstream Out(Path, std::ios::binary);
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  return static_cast<bool>(Out.flush());
}

// Writes the descriptions and .z headers of Body under a fresh folder,
// builds a package of them and loads it: it must answer as Loaded does.
void Rebuild(const TPackageBody& Body, const TMiniResFilePackage& Loaded) {
  if (Body.Descriptions.size() + Body.Digests.size() > RebuiltEntries) return;
  std::set<std::string> Names;
  for (const auto* List : {&Body.Descriptions, &Body.Digests})
    for (const TPackageEntry& E : *List)
      if (!PlainName(E.Name) || !Names.insert(UpperCase(E.Name)).second) return;
  namespace fs = std::filesystem;
  const fs::path Root = fs::path(ScratchDir()) / "rebuilt";
  std::error_code Ec;
  fs::remove_all(Root, Ec);
  fs::create_directories(Root);
  std::vector<std::string> Listed;
  for (const TPackageEntry& E : Body.Descriptions) {
    if (!PutFile(Root, E.Name + "\\Lib.MiniData", E.Content)) return;
    Listed.push_back(Root.string() + "/" + E.Name + "\\Lib.MiniData");
  }
  for (const TPackageEntry& E : Body.Digests) {
    if (!PutFile(Root, E.Name + ".z", ZFileHeader(E.Content))) return;
    Listed.push_back(Root.string() + "/" + E.Name + ".z");
  }
  // Files the builder must leave out, each with a warning: a description
  // outside a library folder, a damaged one, and .z files cut short or of
  // another kind. Their names hold '~', which no plain name does.
  const std::string Description = Body.Descriptions.empty() ? "x" : Body.Descriptions[0].Content;
  const std::vector<std::pair<std::string, std::string>> LeftOut = {{"~Stray.MiniData", Description},
                                                                   {"~Broken\\Lib.MiniData", Description.substr(0, 8)},
                                                                   {"~Short.z", std::string(10, 'z')},
                                                                   {"~Other.z", std::string(ZFileHeaderSize, 'z')}};
  for (const auto& [Name, Bytes] : LeftOut) {
    PutFile(Root, Name, Bytes);
    Listed.push_back(Root.string() + "/" + Name);
  }
  TMiniResFilePackage Built;
  Built.SetRoot(Root.string() + "/");
  std::string Warnings;
  std::size_t WarningCount = 0;
  Built.SetOnWarning([&](const std::string& Text) {
    Warnings += Text + "\n";
    ++WarningCount;
  });
  const std::string File = (Root / "MiniVer.OrvoVer").string();
  TMiniResFilePackage Again;
  try {
    Built.BuildPackage(Listed, File, FuzzPackagePassword);
    Again.LoadPackageFromFile(File, FuzzPackagePassword);
  } catch (const EOrvoError& E) {
    Fail(std::string("a package built again does not load: ") + E.what());
  }
  if (!Again.Inited()) Fail("a package built again refuses its password");
  if (!(TablesOf(Again) == TablesOf(Loaded))) Fail("a package built again holds other tables:\n" + Warnings);
  if (WarningCount != LeftOut.size()) Fail("files left out of a package are not warned of:\n" + Warnings);
}

// In the placeholders' folder: every fresh placeholder matches its
// description. The first library is made stale in each way the client finds:
// its kept description gone or damaged, or (a .wzl) its index gone; it is
// then removed, and made fresh again.
void CheckStale(const TMiniResFilePackage& Package) {
  Package.EachImage([&](const std::string&, TImageFilePartInfo& Info) {
    try {
      if (!Info.DropStaleLocalLibrary().empty()) Fail("a fresh placeholder is taken for a stale library");
    } catch (const EOrvoError&) {
    }
  });
  TImageFilePartInfo* First = nullptr;
  Package.EachImage([&](const std::string&, TImageFilePartInfo& Info) {
    if (First == nullptr) First = &Info;
  });
  if (First == nullptr) return;
  const std::string Library = First->FileName() + PartExtension(First->Format());
  const std::vector<std::function<void()>> Spoilers = {
      [&] { DeleteFileAt(First->KeptDescriptionPath()); },
      [&] { WriteFileAtomic(First->KeptDescriptionPath(), "x"); },
      [&] { DeleteFileAt(First->FileName() + ".wzx"); }};
  for (std::size_t I = 0; I < Spoilers.size(); ++I) {
    if (I == 2 && First->Format() != wWZL) break;
    if (!FileExists(Library)) return;
    Spoilers[I]();
    try {
      if (First->DropStaleLocalLibrary().empty()) return;
    } catch (const EOrvoError&) {
      return;
    }
    if (FileExists(Library)) Fail("a stale local library stays");
    Package.BuildAllMiniResourceEmptyFile();
  }
}

// Makes the placeholder libraries in a folder two levels below the scratch
// folder, then checks that nothing appeared beside that folder.
void BuildPlaceholders(const TMiniResFilePackage& Package) {
  namespace fs = std::filesystem;
  const fs::path Outer = fs::path(ScratchDir()) / "pkg";
  const fs::path Inner = Outer / "in" / "cwd";
  std::error_code Ec;
  fs::remove_all(Outer, Ec);
  fs::create_directories(Inner);
  const fs::path Old = fs::current_path();
  fs::current_path(Inner);
  try {
    Package.BuildAllMiniResourceEmptyFile();
    CheckStale(Package);
    Package.BuildAllMiniResourceEmptyFile();
  } catch (const EOrvoError&) {
  }
  fs::current_path(Old);
  for (const fs::path& Folder : {Outer, Outer / "in"})
    for (const fs::directory_entry& Entry : fs::directory_iterator(Folder))
      if (Entry.path() != Outer / "in" && Entry.path() != Inner) std::abort();
}

}  // namespace

// The password the seeds are made with.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const std::string_view Rest(reinterpret_cast<const char*>(Data + 1), Size - 1);
  std::string Packed;
  if (Data[0] & 1) {
    try {
      const std::string Written = PackageBodyBytes(ReadPackageBody(Rest));
      if (Rest.compare(0, Written.size(), Written) != 0) Fail("a body written back gives other bytes");
    } catch (const EOrvoError&) {
    }
    Packed = CompressPackageBody(Rest);
  } else {
    Packed = Rest;
  }
  TMiniResFilePackage Package;
  Package.SetCheckPassword((Data[0] & 2) == 0);
  TMemoryStream Stream(Packed);
  try {
    Package.LoadPackageFromStream(Stream, FuzzPackagePassword);
  } catch (const EOrvoError&) {
    return 0;
  }
  std::vector<std::string> Names;
  int64_t Images = 0;
  Package.EachImage([&](const std::string& Name, TImageFilePartInfo& Info) {
    Names.push_back(Name);
    Images += Info.ImageCount();
    int32_t Start = 0, End = 0;
    Info.GetPartIndex(Info.PartCount() - 1, Start, End);
    (void)Info.GetIndexPart(Info.ImageCount() - 1);
  });
  Package.EachFileMD5([&](const std::string& Name, const std::string&) { Names.push_back(Name); });
  for (const std::string& Name : Names) {
    TImageFilePartInfo* Info = nullptr;
    Package.TryGetImagePartInfo(Name + ".wzl", Info);
    (void)Package.IncludeFile(Name);
    (void)Package.IncludeImageFile(Name + ".data");
    (void)Package.IncludeSoundFile(Name);
  }
  if (Images <= PlaceholderImages) BuildPlaceholders(Package);
  if (Package.Inited()) Rebuild(ReadPackageBody(InflatePackage(Packed)), Package);
  return 0;
}
