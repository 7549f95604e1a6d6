#pragma once
// TWZLImages: a library stored as <name>.wzl (64-byte header, then image
// records) with the index <name>.wzx beside it (48-byte header, then one
// 32-bit entry per image). A record is a TWZLImageInfo followed by a zlib
// stream of Length bytes, or by raw pixels when Length is 0; rows are stored
// bottom row first.
#include "imagelib/ImageRecords.h"
#include "imagelib/WMImages.h"

class TWZLImages : public TWMImages {
public:
  // Opens the .wzl and reads its header and the .wzx index. A missing .wzl
  // leaves the library uninitialised (after a download request for image 0
  // when it was made for the micro-client); a missing .wzx leaves the index
  // unread. Raises EOrvoError for a .wzl shorter than its header or a .wzx
  // shorter than its header.
  void Initialize() override;
  // Re-reads the index for the first ImageCount images and reopens the .wzl.
  void ReLoad() override;
  // 16 + Length for a compressed record, 16 + the raw pixel bytes when they
  // lie inside the file, 0 otherwise. Raises EOrvoError "Argument out of range"
  // for an Index outside 0..ImageCount-1 or when the index was never read.
  int32_t GetImgDataSize(int32_t Index) override;
  // Reads the record headers through a window of the file that grows while
  // the records come in file order.
  std::function<int32_t(int32_t)> RecordSizer() override;
  // The inflated payload of a compressed image; empty for a raw one.
  std::string Extract(int32_t Index, int32_t& AWidth, int32_t& AHeight) override;

protected:
  void LoadImageTexture(int32_t Index, int32_t Position, TDXImage& Entry) override;
  void ReadImageSizeAndOffset(int32_t Position, int32_t& Width, int32_t& Height, int32_t& Px, int32_t& Py) override;

private:
  std::string IndexFileName() const;
  int32_t EntryForRecord(int32_t Index) const;
  // Reads the record at Position; false when it does not lie inside the file.
  bool ReadRecord(int64_t Position, TWZLImageInfo& Info);
};
