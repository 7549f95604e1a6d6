#pragma once
// TWMPackageImages: the single-file .data library. An 80-byte block at offset 0
// holds the TPackDataHeader encrypted under DataHeaderPassword; the offset
// table (one 32-bit entry per image) lies at IndexOffSet. Each image record is a
// TDataImageInfo (14 plain bytes in version 0, 22 encrypted bytes in versions 1
// and 2) followed by the payload: a zlib stream of the rows, top row first, or
// a PNG file.
#include "imagelib/ImageRecords.h"
#include "imagelib/WMImages.h"
#include "support/PasswordCodec.h"

#include <memory>

#include <string_view>

inline constexpr std::string_view DataHeaderPassword = "D51E07A9-C3B8-4E1D-A960-2B7C05E31F48";
inline constexpr std::string_view DataRecordPasswordV1 = "3A9C64E2-0F5D-4B87-8E21-9D06C7B4A51E";
inline constexpr std::string_view DataRecordPasswordV2 = "E07B12D5-94C6-4A3F-B18D-6C25F0A9E734";
inline constexpr int64_t DataHeaderBlockSize = 80;
inline constexpr uint8_t DataPayloadZlib = 1;
inline constexpr uint8_t DataPayloadPng = 2;

class TReadWindow;

class TWMPackageImages : public TWMImages {
public:
  // Reads the 80-byte header block at offset 0 and decrypts it; the stream is
  // left after the block. Raises EOrvoError when fewer than 80 bytes are there.
  static TPackDataHeader ReadFileHeader(TStream& AStream);
  // Encrypts the header and writes the 80-byte block at offset 0; the stream
  // is left after it. Nothing else in the stream changes.
  static void WriteHeader(TStream& AStream, const TPackDataHeader& AHeader);
  // Writes a .data library without images (index at offset 80).
  static void CreateNewFile(const std::string& FileName, int32_t BitCount);
  // Stored size of an info record in a record version: 14, 22, or 0 for an unknown version.
  static int32_t StoredInfoSize(uint16_t XVersion);

  // Opens the file and reads header and offset table. A missing file leaves the
  // library uninitialised (after a download request for image 0 when it was
  // made for the micro-client). Raises EOrvoError for a file shorter than its
  // header block or an offset table that starts beyond the end of the file.
  void Initialize() override;
  // Reopens the file and reads header and offset table again (ImageCount may
  // change); raises EOrvoError when the file can no longer be read.
  void ReLoad() override;
  // Stored info record plus payload length, when the info record lies inside
  // the file; 0 otherwise, for an unknown record version and for any Index
  // outside the table.
  int32_t GetImgDataSize(int32_t Index) override;
  // Reads the record headers through a window of the file that grows while
  // the records come in file order.
  std::function<int32_t(int32_t)> RecordSizer() override;

  const TPackDataHeader& DataHeader() const { return FDataHeader; }
  const std::string& PassWord() const { return m_PassWord; }
  void SetPassWord(const std::string& Value) { m_PassWord = Value; }
  bool IsEncrypt() const { return false; }

protected:
  void LoadImageTexture(int32_t Index, int32_t Position, TDXImage& Entry) override;
  void ReadImageSizeAndOffset(int32_t Position, int32_t& Width, int32_t& Height, int32_t& Px, int32_t& Py) override;

private:
  // Reads header and table from the open file and installs them.
  void LoadHeaderAndTable();
  bool IsRecordInFile(int64_t Position);
  // Reads the info record at Position in one positional read, or through
  // Window when one is given (the stream's position is kept); false for an
  // unknown record version.
  bool ReadDataImageInfo(int64_t Position, TDataImageInfo& Info, TReadWindow* Window = nullptr);
  int32_t StoredSize(int32_t Index, TReadWindow* Window);

  TPackDataHeader FDataHeader{};
  std::string m_PassWord;
  // Key of the record version's password (none for version 0), set up once per
  // header read so that sizing and decoding set up no key per record.
  std::shared_ptr<const TPasswordKey> FRecordKey;
};
