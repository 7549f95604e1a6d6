#pragma once
// The micro-client's check of a downloaded part file before it is merged: a
// part is accepted only when it is complete and every image record in it is
// sound for its library, so a truncated, damaged or foreign part never reaches
// the library's index.
#include "parts/MiniDataFormat.h"

#include <cstdint>
#include <string_view>

// What the check needs to know of the part's library.
struct TExpectedPart {
  TWZLDATAFormat Format = wNone;
  int32_t StartIndex = 0;
  int32_t EndIndex = -1;
  uint16_t XVersion = 0;  // record version of a .data library (from its header block)
};

// Raises EOrvoError naming the fault unless Part holds exactly the images
// StartIndex..EndIndex (the part magic, one Length field and that many bytes
// per image, nothing after the last one) and every non-empty record's own
// sizes add up to its Length, with zlib payloads that inflate whole (their
// Adler-32 checks the bytes) and PNG payloads that start with the PNG signature.
void CheckPartBytes(std::string_view Part, const TExpectedPart& Spec);
