/*
 * Writes the sample client's WZL and .data libraries from the fixed plan tables below.
 * WriteSampleLibraries checks the scale, creates the Data folder, then runs every WZL plan and
 * every .data plan in table order. Each plan seeds its own TSampleRandom, so a library's images
 * depend only on its plan and the scale, never on the libraries written before it. A plan writes
 * ImagesPerScale × Scale entries. Every n-th slot becomes an empty or not-yet-downloaded entry,
 * and each other slot gets a SampleImage whose depth, and for .data its payload kind, is taken in
 * turn by index. Each writer commits once, after its last entry.
 */
#include "imagelib/SampleLibraries.h"

#include "imagelib/DataWriter.h"
#include "imagelib/WzlWriter.h"
#include "support/EOrvoError.h"
#include "support/Platform.h"

#include <algorithm>

namespace {

// A fixed pseudo-random sequence (64-bit linear congruential, high bits out).
class TSampleRandom {
public:
  // The seed is spread over the 64-bit state, so neighbouring seeds such as 11 and 12 start far
  // apart; seed 0 gives state 1.
  explicit TSampleRandom(uint64_t Seed) : FState(Seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t Next() {
    // The low bits of a power-of-two linear congruential generator repeat over short cycles, so
    // Next returns only the high 32 bits.
    FState = FState * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(FState >> 32);
  }
  // Both ends are included: Range(8, 48) yields one of 41 values.
  int32_t Range(int32_t Low, int32_t High) { return Low + static_cast<int32_t>(Next() % uint32_t(High - Low + 1)); }

private:
  uint64_t FState;
};

// Runs of repeated pixels mixed with noise, so images compress about as well
// as drawn sprites do; 8-bit images keep index 0 (transparent) around the edges.
TSourceImage SampleImage(TSampleRandom& Random, int32_t Bits, int32_t Width, int32_t Height, bool WithAlpha) {
  TSourceImage Image;
  Image.Width = Width;
  Image.Height = Height;
  Image.Bits = Bits;
  // The offsets are drawn from -Width to 0 and from -Height to 0, both ends included.
  Image.Px = static_cast<int16_t>(Random.Range(-Width, 0));
  Image.Py = static_cast<int16_t>(Random.Range(-Height, 0));
  const int32_t Bytes = Bits / 8;
  Image.Pixels.reserve(static_cast<std::size_t>(Width) * Height * Bytes);
  uint32_t Value = Random.Next();
  for (int32_t Y = 0; Y < Height; ++Y)
    for (int32_t X = 0; X < Width; ++X) {
      // About one pixel in six takes a new value, so runs of equal pixels average six long.
      if (Random.Next() % 6 == 0) Value = Random.Next();
      // Edge marks a two-pixel border; only 8-bit images write 0 there.
      const bool Edge = X < 2 || Y < 2 || X >= Width - 2 || Y >= Height - 2;
      // The value goes in little-endian, so byte B holds bits 8B to 8B+7.
      for (int32_t B = 0; B < Bytes; ++B)
        Image.Pixels.push_back(Edge && Bits == 8 ? '\0' : static_cast<char>(Value >> (8 * B)));
    }
  if (WithAlpha) {
    Image.Alpha.resize(static_cast<std::size_t>(Width) * Height);
    // Alpha values stay within 0 to 15 (one nibble): they step up every seven pixels, with 0 to 2
    // added as noise.
    for (std::size_t I = 0; I < Image.Alpha.size(); ++I) Image.Alpha[I] = static_cast<char>((I / 7 + Random.Next() % 3) % 16);
  }
  return Image;
}

// How many bit depths a plan uses in turn (its list ends at the first 0).
int32_t DepthCount(const int32_t (&Bits)[4]) {
  int32_t Count = 0;
  while (Count < 4 && Bits[Count] != 0) ++Count;
  return Count;
}

struct TWzlPlan {
  const char* Name;
  uint64_t Seed;
  int32_t ImagesPerScale;
  int32_t Bits[4];  // depths used in turn (0 ends the list)
  TWzlStorage Storage;
  int32_t EmptyEvery;    // every n-th image has no record (0: none)
  int32_t MissingEvery;  // every n-th image is not yet downloaded (0: none)
};

void WriteWzl(const std::string& Folder, const TWzlPlan& Plan, int Scale) {
  TSampleRandom Random(Plan.Seed);
  TWzlWriter Writer(Folder + Plan.Name);
  const int32_t Count = Plan.ImagesPerScale * Scale;
  const int32_t Depths = DepthCount(Plan.Bits);
  for (int32_t I = 0; I < Count; ++I) {
    // Empty is tested before missing, so a slot matching both is empty. With Items.wzl (9, 13), I
    // = 116 gives 116 % 9 = 8 and 116 % 13 = 12, and it is written as 0.
    if (Plan.EmptyEvery != 0 && I % Plan.EmptyEvery == Plan.EmptyEvery - 1) {
      Writer.AddEntry(0);
      continue;
    }
    if (Plan.MissingEvery != 0 && I % Plan.MissingEvery == Plan.MissingEvery - 1) {
      Writer.AddEntry(-1);
      continue;
    }
    // Skipped slots still advance the depth cycle: Effect.wzl gives I = 0 → 32, 1 → 16, 2 → 24.
    const int32_t Bits = Plan.Bits[I % Depths];
    const bool Alpha = Plan.Storage == TWzlStorage::wsAlpha16 && Bits == 16;
    // Only 16-bit images get the alpha-plane storage; the other depths in an alpha plan are stored
    // compressed.
    const TWzlStorage Storage = Alpha || Plan.Storage != TWzlStorage::wsAlpha16 ? Plan.Storage : TWzlStorage::wsCompressed;
    // The width is doubled, so it is always even (16 to 96), as AlphaPlane requires.
    const int32_t Width = Random.Range(8, 48) * 2, Height = Random.Range(16, 96);
    Writer.AddImage(SampleImage(Random, Bits, Width, Height, Alpha), Storage);
  }
  Writer.Commit();
}

struct TDataPlan {
  const char* Name;
  uint64_t Seed;
  uint16_t Version;
  int32_t ImagesPerScale;
  int32_t Bits[4];
  TDataPayload Payloads[3];  // payload kinds used in turn
  int32_t EmptyEvery;
};

void WriteData(const std::string& Folder, const TDataPlan& Plan, int Scale) {
  TSampleRandom Random(Plan.Seed);
  TDataWriter Writer(Folder + Plan.Name, Plan.Version, "Orvo sample library");
  const int32_t Count = Plan.ImagesPerScale * Scale;
  const int32_t Depths = DepthCount(Plan.Bits);
  for (int32_t I = 0; I < Count; ++I) {
    if (Plan.EmptyEvery != 0 && I % Plan.EmptyEvery == Plan.EmptyEvery - 1) {
      Writer.AddEntry(0);
      continue;
    }
    const int32_t Bits = Plan.Bits[I % Depths];
    const int32_t Width = Random.Range(16, 96), Height = Random.Range(16, 96);
    // The payload kind cycles on the slot index independently of depth: Prizes3.data gives PNG,
    // zlib, PNG for I = 0, 1, 2.
    Writer.AddImage(SampleImage(Random, Bits, Width, Height, false), Plan.Payloads[I % 3]);
  }
  Writer.Commit();
}

const TWzlPlan WzlPlans[] = {
    {"Hat.wzl", 11, 300, {16, 0}, TWzlStorage::wsCompressed, 0, 0},
    {"Items.wzl", 12, 150, {8, 0}, TWzlStorage::wsRaw, 9, 13},
    {"Effect.wzl", 13, 60, {32, 16, 24, 0}, TWzlStorage::wsAlpha16, 0, 0},
    {"Shared.wzl", 14, 40, {8, 16, 0}, TWzlStorage::wsCompressed, 11, 0},
};

const TDataPlan DataPlans[] = {
    {"Prizes.data", 21, 0, 90, {8, 16, 0}, {TDataPayload::dpZlib, TDataPayload::dpZlib, TDataPayload::dpZlibOther}, 10},
    {"Prizes2.data", 22, 1, 60, {24, 32, 0}, {TDataPayload::dpZlib, TDataPayload::dpZlibOther, TDataPayload::dpZlib}, 0},
    {"Prizes3.data", 23, 2, 70, {32, 24, 0}, {TDataPayload::dpPng, TDataPayload::dpZlib, TDataPayload::dpPng}, 12},
    {"Shared.data", 24, 2, 40, {16, 0}, {TDataPayload::dpZlib, TDataPayload::dpZlib, TDataPayload::dpZlib}, 0},
};

}  // namespace

void WriteSampleLibraries(const std::string& ClientDir, int Scale) {
  if (Scale < 1) throw EOrvoError("Sample libraries need a scale of at least 1");
  const std::string Folder = IncludeTrailingBackslash(ClientDir) + "Data/";
  ForceDirectories(Folder);
  for (const TWzlPlan& Plan : WzlPlans) WriteWzl(Folder, Plan, Scale);
  for (const TDataPlan& Plan : DataPlans) WriteData(Folder, Plan, Scale);
}
