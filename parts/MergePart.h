#pragma once
// MergePart puts one part file back into a library file: a .wzl with its .wzx
// index beside it, or a .data library. A missing library is created (a .wzl
// with its title header and an index of -1 entries; a .data library with the
// header block handed in). The part's images are appended to the library and
// their index entries updated; a part whose images the library already holds
// (an entry above 0) is left alone.
//
// The part is checked whole before any file is created or changed, so a
// damaged part changes nothing; a merge that fails while writing cuts the
// library back to its length before the part. A journal beside the library
// (a work file, see Platform.h) records that length while the part goes in;
// it is on the disk before the library changes and removed only once the part
// is on the disk. The next merge after a killed one (or a power cut) cuts the
// library back to it and forgets index entries beyond it, so the completed
// library has the same bytes as one merged without interruption.
#include "parts/MiniDataFormat.h"
#include "support/Streams.h"

#include <cstdint>
#include <string>
#include <string_view>

// Title written into the header of a .wzl library made from parts.
inline constexpr std::string_view MiniResourceTitle = "OrvoGameEngineMiniResource";

// Merges the images StartIndex..EndIndex held by Part (a whole part file) into
// FileName, a library of ImageCount images. Header holds the library's 80-byte
// encrypted header block at its start (used for a new .data library).
// Returns true when the part is in the library, also when it was before.
// Raises EOrvoError: "校验失败 Part !" for a part without the part magic, the
// part file's messages of ReadPartFile for a part cut short, a range outside
// 0..ImageCount-1, a library that would outgrow 32-bit offsets, and the file
// system's errors.
bool MergePart(const std::string& FileName, int32_t StartIndex, int32_t EndIndex, int32_t ImageCount,
               TWZLDATAFormat Format, std::string_view Part, TStream& Header);
