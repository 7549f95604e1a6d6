#pragma once
// Writes a WZL library (.wzl and .wzx) image by image. Records go straight to
// a temporary file; Commit writes the header and the index and puts both files
// in place. Without Commit nothing appears under the target names.
#include "imagelib/ImageRecords.h"
#include "imagelib/SourceImage.h"
#include "support/Streams.h"

#include <string>
#include <string_view>
#include <vector>

enum class TWzlStorage {
  wsCompressed,  // zlib stream of the rows, each padded to 4 bytes
  wsRaw,         // the rows unpadded, Length 0
  wsAlpha16      // 16-bit colour plane plus 4-bit alpha plane, compressed, colour variant 9
};

class TWzlWriter {
public:
  // FileName is the .wzl; the .wzx goes beside it.
  explicit TWzlWriter(const std::string& FileName, std::string_view Title = "Orvo image library");

  // Stores an image (rows bottom first) and returns its number.
  int32_t AddImage(const TSourceImage& Image, TWzlStorage Storage);
  // Stores a record and payload exactly as given (Length included).
  int32_t AddRecord(const TWZLImageInfo& Info, std::string_view Payload);
  // An index entry without a record: 0 = no image, -1 = not yet downloaded.
  int32_t AddEntry(int32_t Entry);
  int32_t ImageCount() const { return static_cast<int32_t>(FEntries.size()); }
  // Bytes of the .wzl written so far.
  int64_t Size() { return FWzl.Size(); }

  void Commit();

private:
  std::string FFileName;
  TAtomicFileStream FWzl;
  std::vector<int32_t> FEntries;
  std::string FTitle;
};
