#pragma once
// A part file: MiniFileMagic, then for every image of the part, in index
// order, a signed 32-bit Length and that many stored bytes (Length 0 for an
// empty image). There is no count and no trailer: the part's first and last
// image tell how many pairs to read; bytes after them are ignored.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where one image's stored bytes lie inside the part file.
struct TPartImage {
  int64_t Offset = 0;
  int32_t Length = 0;
};

// Checks a whole part file of the images StartIndex..EndIndex and tells where
// each image's bytes lie. Raises EOrvoError: "校验失败 Part !" without the
// magic, " 图片 %d 无真实长度字段 总共流长度:%d" when the file ends before an
// image's Length, "Stream read error" when a Length is negative or runs past
// the end of the file.
std::vector<TPartImage> ReadPartFile(std::string_view Part, int32_t StartIndex, int32_t EndIndex);
