/*
 * Converts a .data library between its open form and its file. Sealing writes the plain header
 * through the library writer, which encrypts it, and encrypts each record named by the first
 * offset-table entries with its version's record password. Opening decrypts both back. Both
 * directions find the records through EachRecord, reading the table from the sealed file.
 */
#include "tests/fuzz/DataForm.h"

#include "imagelib/ImageRecords.h"
#include "imagelib/PackageImages.h"
#include "support/PasswordCodec.h"
#include "support/Streams.h"

#include <cstring>
#include <functional>

namespace {

std::string_view RecordPassword(uint16_t XVersion) {
  return XVersion == 1 ? DataRecordPasswordV1 : DataRecordPasswordV2;
}

// Calls Visit with the file offset of every record the first entries of the
// offset table point at, when 22 bytes of the file lie there.
void EachRecord(const std::string& File, const TPackDataHeader& Header,
                const std::function<void(std::size_t)>& Visit) {
  const int64_t Table = Header.IndexOffSet == 0 ? 72 : Header.IndexOffSet;
  if (Table < 0) return;
  const auto Size = static_cast<int64_t>(File.size());
  for (int64_t I = 0; I < DataFormRecords && I < Header.ImageCount; ++I) {
    const int64_t At = Table + 4 * I;
    if (At + 4 > Size) return;
    int32_t Entry = 0;
    std::memcpy(&Entry, File.data() + At, 4);
    // The sum is taken in 64 bits, so a large entry cannot overflow past the size check.
    if (Entry > 0 && Entry + int64_t{22} <= Size) Visit(static_cast<std::size_t>(Entry));
  }
}

}  // namespace

std::string SealDataLibrary(std::string_view Open) {
  TPackDataHeader Header;
  if (Open.size() < sizeof Header) return {};
  std::memcpy(&Header, Open.data(), sizeof Header);
  TMemoryStream Block;
  TWMPackageImages::WriteHeader(Block, Header);
  std::string File = Block.Bytes();
  File.append(Open.substr(sizeof Header));
  if (Header.XVersion == 1 || Header.XVersion == 2)
    EachRecord(File, Header, [&](std::size_t At) {
      // Encryption adds 8 bytes, so 14 plain bytes become exactly 22 and every later offset stays
      // valid.
      File.replace(At, 22, EncryptBuffer(File.data() + At, 14, RecordPassword(Header.XVersion)));
    });
  return File;
}

std::string OpenDataLibrary(const std::string& File) {
  TMemoryStream Stream(File);
  const TPackDataHeader Header = TWMPackageImages::ReadFileHeader(Stream);
  std::string Open = File;
  if (Header.XVersion == 1 || Header.XVersion == 2)
    EachRecord(File, Header, [&](std::size_t At) {
      std::string Plain = DecryptBuffer(File.data() + At, 22, RecordPassword(Header.XVersion));
      // Decrypting 22 bytes yields 14; zero padding restores the record's width.
      Plain.resize(22, '\0');
      Open.replace(At, 22, Plain);
    });
  // Replacing the whole encrypted block with the shorter plain header gives the open form's
  // layout: the 72-byte header, then the file from offset 80.
  Open.replace(0, DataHeaderBlockSize, reinterpret_cast<const char*>(&Header), sizeof Header);
  return Open;
}
