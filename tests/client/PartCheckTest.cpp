// The micro-client's check of downloaded part bytes: records whose rows carry
// any padding are sound; damaged or cut streams are refused.
#include "client/MicroClientPartCheck.h"
#include "imagelib/ImageRecords.h"
#include "support/EOrvoError.h"
#include "tests/client/Deflate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string WzlRecord(int16_t Width, int16_t Height, const std::string& Payload) {
  TWZLImageInfo Info{};
  Info.Format = 3;
  Info.Width = Width;
  Info.Height = Height;
  Info.Length = static_cast<uint32_t>(Payload.size());
  std::string Record(sizeof Info, '\0');
  std::memcpy(Record.data(), &Info, sizeof Info);
  return Record + Payload;
}

// A part of one image (index 0): the magic, the record's length and the record.
std::string OneImagePart(const std::string& Record) {
  std::string Part("\xDD\xEE\xFF\xCC", 4);
  const uint32_t Length = static_cast<uint32_t>(Record.size());
  Part.append(reinterpret_cast<const char*>(&Length), 4);
  return Part + Record;
}

const TExpectedPart OneWzlImage{wWZL, 0, 0, 0};

}  // namespace

TEST(TPartCheckTest, RowsWithAnyPaddingAreSound) {
  // 5 pixels a row at 8 bits: 8 bytes with the usual padding, here up to 300.
  for (int Row : {5, 8, 13, 305}) {
    SCOPED_TRACE(Row);
    const std::string Part = OneImagePart(WzlRecord(5, 4, Deflate(std::string(Row * 4, '\x07'))));
    EXPECT_NO_THROW(CheckPartBytes(Part, OneWzlImage));
  }
}

TEST(TPartCheckTest, DamagedOrCutStreamsAreRefused) {
  const std::string Sound = Deflate(std::string(400, '\x07'));
  std::string Damaged = Sound;
  Damaged[Damaged.size() - 1] ^= 0x55;  // Adler-32
  for (const std::string& Payload : {Damaged, Sound.substr(0, Sound.size() - 3)}) {
    EXPECT_THROW(CheckPartBytes(OneImagePart(WzlRecord(5, 4, Payload)), OneWzlImage), EOrvoError);
  }
}
