#pragma once
// The formats of the part files: the library format kinds, the magics, the
// cut threshold, the .MiniData description (read with every check a damaged
// or hostile file needs, and written), and the folder layout of a cut library.
//
// Layout under an output folder F for a library named Name:
//   F + Name + "\"                     library folder
//   library folder + Name + ".wzl" + k  part file k (".data" for a .data library)
//   library folder + Name + ".MiniData" description
// The library name is the library file's name without its last extension
// (Items.old.wzl is the library Items.old); every reader and writer of the
// layout uses the same rule.
#include "imagelib/PackageImages.h"
#include "support/Streams.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum TWZLDATAFormat : uint8_t { wNone, wWZL, wDATA };

// First four bytes of every part file and every .z file.
inline constexpr uint32_t MiniFileMagic = 0xCCFFEEDD;
// First four bytes of a description; they tell the library's format kind.
inline constexpr uint32_t MiniDataMagicWzl = 0xFFCCBBEE;
inline constexpr uint32_t MiniDataMagicData = 0xFFBBCCDD;
// A part is closed once its images' stored bytes exceed this many.
inline constexpr int32_t PartSizeThreshold = 65536;
// The most images a cut library may have: every reader of a description
// allocates a table of this many entries at most.
inline constexpr int32_t MaxMiniDataImageCount = 1 << 24;

// Bytes of the description header: magic, MD5 text, image count, part count,
// and for a .data library the library's encrypted header block
// (DataHeaderBlockSize bytes).
inline constexpr int64_t MiniDataHeaderSizeWzl = 44;
inline constexpr int64_t MiniDataHeaderSizeData = 124;
inline constexpr int64_t MiniDataMD5Offset = 4;
inline constexpr int64_t MiniDataMD5Size = 32;

// 44 for wWZL, 124 for wDATA, 0 for wNone.
int64_t MiniDataHeaderSize(TWZLDATAFormat Format);
// The description magic of a format kind (0 for wNone).
uint32_t MiniDataMagic(TWZLDATAFormat Format);

struct TMiniDataDescription {
  TWZLDATAFormat Format = wNone;
  std::string MD5;  // the 32 bytes of the MD5 field as stored
  int32_t ImageCount = 0;
  // Last image of each part: strictly increasing, the last one ImageCount - 1;
  // empty exactly when ImageCount is 0.
  std::vector<int32_t> PartEnds;
  // The library's encrypted header block (wDATA); zeros for wWZL.
  std::array<uint8_t, DataHeaderBlockSize> DataHeader{};
};

// The format kind named by the magic at the start of the stream; wNone when
// the stream is shorter than a magic or starts with anything else. Never raises.
TWZLDATAFormat PeekMiniDataFormat(TStream& Stream);

// Reads a description from the start of the stream. Raises EOrvoError when
// the magic is unknown, the header or the part list is cut short, a count is
// negative, the image count exceeds MaxMiniDataImageCount, or the part ends do not cover 0..ImageCount-1 in strictly
// increasing runs. Nothing is allocated from a count before the stream has
// been checked to hold it. Bytes after the part list are ignored.
TMiniDataDescription ReadMiniData(TStream& Stream);

// The description's bytes: the header of its format, then the part ends.
// Raises EOrvoError for wNone.
std::string MiniDataBytes(const TMiniDataDescription& Description);

// ---- layout ----

// The library name of a library file: its name without folder and last
// extension (Data\Items.old.wzl gives Items.old).
std::string LibraryName(std::string_view LibraryFileName);
// The library name of a library folder (a path ending with a backslash): its
// last component, whole (Data\Items.old\ gives Items.old); empty when the
// path does not end with a separator.
std::string LibraryNameOfFolder(std::string_view LibraryFolder);
// ".wzl" for wWZL, ".data" for wDATA.
std::string PartExtension(TWZLDATAFormat Format);
// OutDir + Name + "\".
std::string LibraryFolderPath(std::string_view OutDir, std::string_view Name);
// LibraryFolder + Name + extension + Part, the number without leading zeros.
std::string PartFilePath(std::string_view LibraryFolder, std::string_view Name, TWZLDATAFormat Format, int32_t Part);
// LibraryFolder + Name + ".MiniData".
std::string MiniDataFilePath(std::string_view LibraryFolder, std::string_view Name);
