/*
 * Builds a placeholder .data file. It decodes the given header block, replaces its image count and
 * index offset, writes the header again and appends ImageCount + 1 entries of -1.
 */
#include "package/DataPlaceholder.h"

#include "imagelib/PackageImages.h"

#include <vector>

std::string DataPlaceholderBytes(const uint8_t* HeaderBlock, int32_t ImageCount) {
  TMemoryStream Block(std::string(reinterpret_cast<const char*>(HeaderBlock), DataHeaderBlockSize));
  TPackDataHeader Header = TWMPackageImages::ReadFileHeader(Block);
  Header.ImageCount = ImageCount;
  Header.IndexOffSet = static_cast<int32_t>(DataHeaderBlockSize + 4);
  TMemoryStream Out;
  TWMPackageImages::WriteHeader(Out, Header);
  const std::vector<int32_t> Absent(static_cast<std::size_t>(ImageCount) + 1, -1);
  Out.WriteBuffer(Absent.data(), static_cast<int64_t>(Absent.size() * sizeof(int32_t)));
  return std::move(Out.Bytes());
}
