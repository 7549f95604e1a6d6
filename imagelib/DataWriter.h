#pragma once
// Writes a .data library image by image in a record version (0, 1 or 2; other
// versions store plain records). Records go straight to a temporary file;
// Commit appends the offset table, writes the encrypted header block and puts
// the file in place. Without Commit nothing appears under the target name.
#include "imagelib/ImageRecords.h"
#include "imagelib/SourceImage.h"
#include "support/Streams.h"

#include <string>
#include <string_view>
#include <vector>

enum class TDataPayload {
  dpZlib,       // payload type 1: zlib stream of the rows, top row first (32-bit rows unpadded, others padded to 4 bytes)
  dpPng,        // payload type 2: a PNG file (24-bit: truecolour, 32-bit: truecolour with alpha)
  dpZlibOther   // payload type 0, read like a zlib stream of padded rows
};

class TDataWriter {
public:
  explicit TDataWriter(const std::string& FileName, uint16_t XVersion, std::string_view Title = "Orvo image library",
                       std::string_view Password = "");

  int32_t AddImage(const TSourceImage& Image, TDataPayload Payload);
  // Stores an info record and payload exactly as given (Length included).
  int32_t AddRecord(const TDataImageInfo& Info, std::string_view Payload);
  // An entry without a record: 0 = no image, -1 = not yet downloaded.
  int32_t AddEntry(int32_t Entry);
  int32_t ImageCount() const { return static_cast<int32_t>(FEntries.size()); }
  int64_t Size() { return FFile.Size(); }
  // The header as Commit writes it (IndexOffSet and ImageCount filled in then).
  TPackDataHeader& Header() { return FHeader; }

  void Commit();

private:
  std::string FFileName;
  TAtomicFileStream FFile;
  TPackDataHeader FHeader{};
  std::vector<int32_t> FEntries;
};
