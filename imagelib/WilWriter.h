#pragma once
// Writes a WIL library (.wil and .wix) of one depth in the current or the old
// layout. The .wil starts with its header and the fixed palette (whose first
// entry, 0, is the old layout's version flag); records follow. Commit puts both
// files in place; without it nothing appears under the target names.
#include "imagelib/ImageRecords.h"
#include "imagelib/SourceImage.h"
#include "support/Streams.h"

#include <string>
#include <vector>

class TWilWriter {
public:
  TWilWriter(const std::string& FileName, int32_t Bits, bool OldLayout);

  // Stores an image of the library's depth (rows bottom first, padded to 4 bytes).
  int32_t AddImage(const TSourceImage& Image);
  // An entry without a record (0 = no image).
  int32_t AddEntry(int32_t Entry);
  int32_t ImageCount() const { return static_cast<int32_t>(FEntries.size()); }

  void Commit();

private:
  std::string FFileName;
  int32_t FBits;
  bool FOldLayout;
  TAtomicFileStream FFile;
  std::vector<int32_t> FEntries;
};
