#include "app/BuilderConfig.h"
#include "cli/Commands.h"
#include "cli/Settings.h"
#include "imagelib/SampleLibraries.h"
#include "support/Platform.h"
#include "support/Streams.h"

#include <random>

namespace {

// Deterministic contents: runs of repeated bytes mixed with noise, so the
// files compress like real map and sound data and every run writes the same.
std::string SampleBytes(uint32_t Seed, std::size_t Size) {
  std::mt19937 Rng(Seed);
  std::string Bytes;
  Bytes.reserve(Size);
  while (Bytes.size() < Size) {
    const std::size_t Run = 1 + Rng() % 64;
    const char Value = static_cast<char>(Rng() % 7 == 0 ? Rng() : Rng() % 16);
    Bytes.append(std::min(Run, Size - Bytes.size()), Value);
  }
  return Bytes;
}

struct TSampleFile {
  const char* Entry;  // as listed, relative to the client folder
  const char* OnDisk; // spelling on disk (a Windows client's case may differ)
  uint32_t Seed;
  std::size_t Size;
};

// Map\a\0.map and Map\b\0.map share one output and hold the same bytes.
const TSampleFile SampleFiles[] = {
    {"Map\\3.map", "Map/3.map", 1, 200000},
    {"Map\\1.MAP", "Map/1.MAP", 2, 150000},
    {"Map\\a\\0.map", "Map/a/0.map", 3, 50000},
    {"Map\\b\\0.map", "Map/b/0.map", 3, 50000},
    {"Wav\\005.wav", "Wav/005.wav", 4, 120000},
    {"Wav\\1.Mp3", "Wav/1.Mp3", 5, 60000},
    {"Wav\\2.ogg", "wav/2.OGG", 6, 40000},
    {"Config\\x.ini", "Config/x.ini", 7, 300},
    {"readme", "readme", 8, 1000},
    {"Data\\Choice.txt", "Data/Choice.txt", 9, 2000},
};

// The libraries as listed; Data\Shared.wzl also exists as Shared.data, whose
// form the build takes. Entries of either extension name a library.
const char* const SampleLibraries[] = {"Data\\Hat.wzl",     "Data\\Items.wzl",   "Data\\Effect.wzl",
                                       "Data\\Shared.wzl",  "Data\\Prizes.data", "Data\\Prizes2.data",
                                       "Data\\Prizes3.DATA"};

}  // namespace

int RunSample(TCommandLine& Cmd) {
  Cmd.ExpectPositional(1, 1);
  const std::string SizeName = Cmd.Option("--size").value_or("small");
  if (SizeName != "small" && SizeName != "large") throw TUsageError("sample: --size is small or large");
  // The large client is about 1 GiB: 280 MB of maps, sounds and other files,
  // the rest image libraries.
  const std::size_t Scale = SizeName == "large" ? 400 : 1;

  const std::string Dir = FolderArgument(AbsolutePath(Cmd.Positional()[0]));
  const std::string Client = Dir + "client/";
  TMiniResBuilderConfig Config;
  for (const TSampleFile& F : SampleFiles) {
    const std::string Path = Client + F.OnDisk;
    ForceDirectories(ExtractFilePath(Path));
    WriteFileAtomic(Path, SampleBytes(F.Seed, F.Size * Scale));
    Config.FileList.push_back(F.Entry);
  }
  WriteSampleLibraries(Client, static_cast<int>(Scale));
  for (const char* Entry : SampleLibraries) Config.FileList.push_back(Entry);
  // Stored as the window shows a chosen folder: with the system's own separator.
  Config.ClientPath = DisplayPath(Client);
  Config.TargetPath = DisplayPath(Dir + "target/");
  Config.PassWord = "orvo";
  Config.SaveToXMLFile(Dir + "Config.xml");
  Cmd.Out() << "Sample client written to " << Config.ClientPath << " (" << Config.FileList.size() << " files)\n"
            << "Settings written to " << DisplayPath(Dir + "Config.xml") << "; run microres build in "
            << DisplayPath(Dir) << "\n";
  return 0;
}
