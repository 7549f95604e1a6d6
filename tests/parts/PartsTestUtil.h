#pragma once
// Helpers of the part-file tests: libraries of chosen record sizes written by
// the library writers, opening a library by its extension, and reading back
// every image's stored record.
#include "imagelib/DataWriter.h"
#include "imagelib/PackageImages.h"
#include "imagelib/WZLImages.h"
#include "imagelib/WzlWriter.h"
#include "parts/MiniDataFormat.h"
#include "support/PasswordCodec.h"
#include "support/TextUtil.h"
#include "tests/TestUtil.h"
#include "tests/imagelib/ImageTestUtil.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Stored record sizes of a library; 0 is an image without a record, -1 one
// whose part has not been downloaded.
using TSizes = std::vector<int32_t>;

// Payload bytes that differ from image to image.
inline std::string Filler(std::size_t Size, uint32_t Seed) {
  std::string Bytes(Size, '\0');
  uint32_t State = Seed * 2654435761u + 7;
  for (char& C : Bytes) {
    State = State * 1664525u + 1013904223u;
    C = static_cast<char>(State >> 24);
  }
  return Bytes;
}

// A WZL library whose image i has a stored record of Sizes[i] bytes (at least 16).
inline void WriteWzlLibrary(const std::string& FileName, const TSizes& Sizes) {
  TWzlWriter Writer(FileName);
  for (std::size_t I = 0; I < Sizes.size(); ++I) {
    if (Sizes[I] <= 0) {
      Writer.AddEntry(Sizes[I]);
      continue;
    }
    if (Sizes[I] < 16) throw std::invalid_argument("a WZL record has at least 16 bytes");
    TWZLImageInfo Info{};
    Info.Format = 3;
    Info.Width = static_cast<int16_t>(I + 1);
    Info.Height = 3;
    Info.Length = static_cast<uint32_t>(Sizes[I] - 16);
    Writer.AddRecord(Info, Filler(Info.Length, static_cast<uint32_t>(I)));
  }
  Writer.Commit();
}

// A .data library of a record version with stored records of Sizes[i] bytes.
inline void WriteDataLibrary(const std::string& FileName, uint16_t Version, const TSizes& Sizes) {
  TDataWriter Writer(FileName, Version, "Parts title", "pw");
  const int32_t InfoSize = TWMPackageImages::StoredInfoSize(Version);
  for (std::size_t I = 0; I < Sizes.size(); ++I) {
    if (Sizes[I] <= 0) {
      Writer.AddEntry(Sizes[I]);
      continue;
    }
    if (Sizes[I] < InfoSize) throw std::invalid_argument("a .data record is larger");
    TDataImageInfo Info{};
    Info.Width = static_cast<uint16_t>(I + 1);
    Info.Height = 2;
    Info.BitCount = 8;
    Info.Length = static_cast<uint32_t>(Sizes[I] - InfoSize);
    Info.PayloadType = 1;
    Writer.AddRecord(Info, Filler(Info.Length, static_cast<uint32_t>(I)));
  }
  Writer.Commit();
}

// A TWMPackageImages for a name ending in .data (any case), else a TWZLImages; initialised.
inline std::unique_ptr<TWMImages> OpenLibrary(const std::string& FileName) {
  std::unique_ptr<TWMImages> Lib;
  if (UpperCase(ExtractFileExt(FileName)) == ".DATA")
    Lib = std::make_unique<TWMPackageImages>();
  else
    Lib = std::make_unique<TWZLImages>();
  Lib->SetFileName(FileName);
  Lib->Initialize();
  return Lib;
}

// Every image's stored record as the library holds it; empty for no record.
inline std::vector<std::string> StoredRecords(TWMImages& Lib) {
  std::vector<std::string> Records;
  for (int32_t I = 0; I < Lib.ImageCount(); ++I) Records.push_back(ReadStoredRecord(Lib, I));
  return Records;
}

inline std::vector<std::string> StoredRecordsOf(const std::string& FileName) { return StoredRecords(*OpenLibrary(FileName)); }

// The index entries of a library as its reader sees them.
inline std::vector<int32_t> IndexOf(const std::string& FileName) {
  auto Lib = OpenLibrary(FileName);
  std::vector<int32_t> Entries;
  for (int32_t I = 0; I < Lib->ImageCount(); ++I) Entries.push_back(Lib->GetIndex(I));
  return Entries;
}
