/*
 * Walks a part file's Length fields to find where each image's stored bytes lie, without copying
 * them.
 */
#include "parts/PartFile.h"

#include "parts/MiniDataFormat.h"
#include "support/EOrvoError.h"

#include <cstring>

std::vector<TPartImage> ReadPartFile(std::string_view Part, int32_t StartIndex, int32_t EndIndex) {
  uint32_t Magic = 0;
  if (Part.size() < sizeof Magic) throw EOrvoError("校验失败 Part !");
  std::memcpy(&Magic, Part.data(), sizeof Magic);
  if (Magic != MiniFileMagic) throw EOrvoError("校验失败 Part !");

  const auto Size = static_cast<int64_t>(Part.size());
  std::vector<TPartImage> Images;
  int64_t Position = sizeof Magic;
  // Reads one Length and payload per index; an EndIndex below StartIndex yields no images.
  for (int32_t I = StartIndex; I <= EndIndex; ++I) {
    if (Size - Position < 4)
      throw EOrvoError(" 图片 " + std::to_string(I) + " 无真实长度字段 总共流长度:" + std::to_string(Size));
    TPartImage Image;
    std::memcpy(&Image.Length, Part.data() + Position, 4);
    Image.Offset = Position + 4;
    // A 12-byte file with Length 4 at position 4 gives Offset 8; 4 fits the 4 bytes left, so
    // Position becomes 12.
    if (Image.Length < 0 || Image.Length > Size - Image.Offset) throw EOrvoError("Stream read error");
    Position = Image.Offset + Image.Length;
    Images.push_back(Image);
  }
  return Images;
}
