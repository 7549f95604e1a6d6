// One small library per format whose bytes are laid out here, field by field,
// from the formats' own tables (not by the project's writers), read back by the
// readers: WZL with its index, .data in each record version with the literal
// passwords, WIL with its index; and the whole fixed palette against its
// published listing.
#include "imagelib/ColorTables.h"
#include "imagelib/PackageImages.h"
#include "imagelib/WILImages.h"
#include "imagelib/WZLImages.h"
#include "support/PasswordCodec.h"
#include "tests/TestUtil.h"
#include "tests/imagelib/ImageTestUtil.h"

#include <zlib.h>

#include <sstream>

namespace {

// Little-endian byte builder.
class TBytes {
public:
  // Only the low byte of V is stored; U16 and U32 build on it low byte first.
  TBytes& U8(uint32_t V) {
    FBytes.push_back(static_cast<char>(V));
    return *this;
  }
  TBytes& U16(uint32_t V) { return U8(V).U8(V >> 8); }
  TBytes& U32(uint32_t V) { return U16(V).U16(V >> 16); }
  TBytes& Raw(const std::string& Bytes) {
    FBytes += Bytes;
    return *this;
  }
  // A short string field: length byte, characters, zeros up to Size bytes.
  TBytes& Short(const std::string& Text, std::size_t Size) {
    U8(static_cast<uint32_t>(Text.size())).Raw(Text);
    return Raw(std::string(Size - 1 - Text.size(), '\0'));
  }
  // resize also truncates when Size is below the current length.
  TBytes& PadTo(std::size_t Size) {
    FBytes.resize(Size, '\0');
    return *this;
  }
  std::size_t Size() const { return FBytes.size(); }
  const std::string& Str() const { return FBytes; }

private:
  std::string FBytes;
};

// Compresses at level 9 into a compressBound-sized buffer, then shrinks it to the real length; a
// failure is recorded without stopping the test.
std::string Zlib(const TBytes& Plain) {
  uLongf Size = compressBound(static_cast<uLong>(Plain.Size()));
  std::string Out(Size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(Out.data()), &Size, reinterpret_cast<const Bytef*>(Plain.Str().data()),
                      static_cast<uLong>(Plain.Size()), 9),
            Z_OK);
  Out.resize(Size);
  return Out;
}

// The expected colour of palette entry I.
uint32_t Pal(int I) { return Palette32[static_cast<std::size_t>(I)]; }

class TFormatFixtureTest : public TImageLibTest {
protected:
  TTempDir Dir;
};

}  // namespace

TEST(FixedPalette, EveryEntryMatchesItsListing) {
  const char* const Listing =
      "0: 000000 800000 008000 808000 000080 800080 008080 C0C0C0 558097 9DB9C8 7B7373 2D2929 5A5252 635A5A 423939 1D1818\n"
      "16: 181010 291818 100808 F27971 E1675F FF5A5A FF3131 D65A52 941000 942918 390800 731000 B51800 BD6352 421810 FFAA99\n"
      "32: 5A1000 733929 A54A31 947B73 BD5231 522110 7B3118 2D1810 8C4A31 942900 BD3100 C67352 6B3118 C66B42 CE4A00 A56339\n"
      "48: 5A3118 2A1000 150800 3A1800 080000 290000 4A0000 9D0000 DC0000 DE0000 FB0000 9C7352 946B4A 734A29 523118 8C4A18\n"
      "64: 884411 4A2100 211810 D6945A C66B21 EF6B00 FF7700 A59484 423121 181008 291808 211000 392918 8C6339 422910 6B4218\n"
      "80: 7B4A18 944A00 8C847B 6B635A 4A4239 292118 463929 B5A594 7B6B5A CEB194 A58C73 8C735A B59473 D6A573 EFA54A EFC68C\n"
      "96: 7B6342 6B5639 BD945A 633900 D6C6AD 524229 946318 EFD6AD A58C63 635A4A BDA57B 5A4218 BD8C31 353129 948463 7B6B4A\n"
      "112: A58C5A 5A4A29 9C7B39 423110 EFAD21 181000 292100 9C6B00 94845A 524218 6B5A29 7B6321 9C7B21 DEA500 5A5239 312910\n"
      "128: CEBD7B 635A39 94844A C6A529 109C18 428C4A 318C42 109429 081810 081818 082910 184229 A5B5AD 6B7373 182929 18424A\n"
      "144: 31424A 63C6DE 44DDFF 8CD6EF 736B39 F7DE39 F7EF8C F7E700 6B6B5A 5A8CA5 39B5EF 4A9CCE 3184B5 31526B DEDED6 BDBDB5\n"
      "160: 8C8C84 F7F7DE 000818 081839 081029 081800 082900 0052A5 007BDE 10294A 10396B 10528C 215AA5 10315A 104284 315284\n"
      "176: 182131 4A5A7B 526BA5 293963 104ADE 292921 4A4A39 292918 4A4A29 7B7B42 9C9C4A 5A5A29 424214 393900 595900 CA352C\n"
      "192: 6B7321 293100 313910 313918 424A00 526318 5A7329 314A18 182100 183100 183910 63844A 6BBD4A 63B54A 63BD4A 5A9C4A\n"
      "208: 4A8C39 63C64A 63D64A 52844A 317329 63C65A 52BD4A 10FF00 182918 4A884A 4AE74A 005A00 008800 009400 00DE00 00EE00\n"
      "224: 00FB00 4A5A94 6373B5 7B8CD6 6B7BD6 7788FF C6C6CE 94949C 9C94C6 313139 291884 180084 4A4252 52427B 635A73 CEB5F7\n"
      "240: 8C7B9C 7722CC DDAAFF F0B42A DF009F E317B3 FFFBF0 A0A0A4 808080 FF0000 00FF00 FFFF00 0000FF FF00FF 00FFFF FFFFFF\n";
  std::istringstream Lines(Listing);
  std::string Line;
  int Checked = 0;
  // Each line starts with the index of its first entry, and the ASSERT makes the lines cover the
  // table without gaps or overlaps.
  while (std::getline(Lines, Line)) {
    std::istringstream Fields(Line);
    std::string Start;
    Fields >> Start;
    int I = std::stoi(Start);
    ASSERT_EQ(I, Checked) << Line;
    for (std::string Colour; Fields >> Colour; ++I, ++Checked) {
      const uint32_t Rgb = static_cast<uint32_t>(std::stoul(Colour, nullptr, 16));
      // Palette32 holds each listed colour as opaque ARGB.
      EXPECT_EQ(Palette32[static_cast<std::size_t>(I)], 0xFF000000u | Rgb) << "entry " << I;
      // IndexTexel8 matches the palette except entry 0, which is fully transparent 0.
      EXPECT_EQ(IndexTexel8[static_cast<std::size_t>(I)], I == 0 ? 0u : 0xFF000000u | Rgb) << "entry " << I;
    }
  }
  // All 256 entries must have been checked.
  EXPECT_EQ(Checked, 256);
}

TEST_F(TFormatFixtureTest, WzlWithItsIndex) {
  // Image 0: 8 bits, raw, 2 x 2, rows bottom first: bottom 1 2, top 3 4.
  // Image 1: 16 bits, compressed rows padded to 4 bytes, 1 x 2: bottom 0xF800, top 0x001F.
  // Images 2 and 3: no image, not yet downloaded.
  // Image 4: 16 bits with an alpha plane, 2 x 1: colours 0x001F, 0; alpha byte 0x5A.
  const std::string Rows16 = Zlib(TBytes().U16(0xF800).U16(0).U16(0x001F).U16(0));
  const std::string Alpha16 = Zlib(TBytes().U16(0x001F).U16(0).U8(0x5A));
  TBytes Wzl;
  // Header: a 44-byte title, the count 5, then zeros up to 64, where the first record starts.
  Wzl.Short("Fixture", 44).U32(5).PadTo(64);
  const uint32_t At0 = static_cast<uint32_t>(Wzl.Size());
  // A 16-byte record header: format byte, a zero byte and word, width 2, height 2, Px -3, Py 4,
  // and payload length 0. A length of 0 means the 4 raw pixel bytes follow uncompressed, and they
  // still count toward the size (16 + 4).
  Wzl.U8(3).U8(0).U16(0).U16(2).U16(2).U16(static_cast<uint16_t>(-3)).U16(4).U32(0).U8(1).U8(2).U8(3).U8(4);
  const uint32_t At1 = static_cast<uint32_t>(Wzl.Size());
  // Width 1, height 2, Px 7, Py -8, then the compressed length; these come back unchanged below.
  Wzl.U8(5).U8(0).U16(0).U16(1).U16(2).U16(7).U16(static_cast<uint16_t>(-8)).U32(static_cast<uint32_t>(Rows16.size()));
  Wzl.Raw(Rows16);
  const uint32_t At4 = static_cast<uint32_t>(Wzl.Size());
  // The second byte here is 9, unlike the other records; the payload holds the colour plane
  // followed by one alpha byte.
  Wzl.U8(5).U8(9).U16(0).U16(2).U16(1).U16(0).U16(0).U32(static_cast<uint32_t>(Alpha16.size())).Raw(Alpha16);
  TBytes Wzx;
  // The index repeats title and count, then gives one offset per image: 0 for image 2, and
  // 0xFFFFFFFF for image 3, which reads back as -1.
  Wzx.Short("Fixture", 44).U32(5).U32(At0).U32(At1).U32(0).U32(0xFFFFFFFFu).U32(At4);
  PutFile(Dir / "Fix.wzl", Wzl.Str());
  PutFile(Dir / "Fix.wzx", Wzx.Str());

  TWZLImages Lib;
  Lib.SetFileName(Dir / "Fix.wzl");
  Lib.Initialize();
  ASSERT_EQ(Lib.ImageCount(), 5);
  EXPECT_EQ(Lib.GetIndex(0), 64);
  EXPECT_EQ(Lib.GetIndex(3), -1);
  EXPECT_EQ(Lib.GetImgDataSize(0), 16 + 4);
  EXPECT_EQ(Lib.GetImgDataSize(1), static_cast<int32_t>(16 + Rows16.size()));
  EXPECT_EQ(Lib.GetImgDataSize(2), 0);
  EXPECT_EQ(Lib.GetImgDataSize(4), static_cast<int32_t>(16 + Alpha16.size()));

  int32_t Px = 0, Py = 0;
  const TTexture* Raw = Lib.GetCachedImage(0, Px, Py);
  ASSERT_NE(Raw, nullptr);
  EXPECT_EQ(Px, -3);
  EXPECT_EQ(Py, 4);
  // Rows are stored bottom first, so texel row 0, the top, holds palette entries 3 and 4.
  EXPECT_EQ(Raw->Texel(0, 0), Pal(3));
  EXPECT_EQ(Raw->Texel(1, 0), Pal(4));
  EXPECT_EQ(Raw->Texel(0, 1), Pal(1));
  EXPECT_EQ(Raw->Texel(1, 1), Pal(2));
  const TTexture* Packed = Lib.GetCachedImage(1, Px, Py);
  ASSERT_NE(Packed, nullptr);
  EXPECT_EQ(Px, 7);
  EXPECT_EQ(Py, -8);
  // 5-bit channels are widened by shifting left 3: the top pixel 0x001F becomes 0x1F << 3 = 0xF8
  // in the blue byte, and the bottom pixel 0xF800 becomes 0xF8 in red.
  EXPECT_EQ(Packed->Texel(0, 0), 0xFF0000F8u);
  EXPECT_EQ(Packed->Texel(0, 1), 0xFFF80000u);
  EXPECT_EQ(Lib.GetCachedImage(2, Px, Py), nullptr);
  EXPECT_EQ(Lib.GetCachedImage(3, Px, Py), nullptr);
  const TTexture* Alpha = Lib.GetCachedImage(4, Px, Py);
  ASSERT_NE(Alpha, nullptr);
  // Alpha byte 0x5A gives each pixel one nibble scaled by 16: the low nibble A makes 0xA0 for
  // pixel 0, and the high nibble 5 makes 0x50 for pixel 1.
  EXPECT_EQ(Alpha->Texel(0, 0), 0xA00000F8u);
  EXPECT_EQ(Alpha->Texel(1, 0), 0x50000000u);
}

TEST_F(TFormatFixtureTest, DataInEachRecordVersion) {
  const char* const RecordPasswords[] = {nullptr, "3A9C64E2-0F5D-4B87-8E21-9D06C7B4A51E",
                                         "E07B12D5-94C6-4A3F-B18D-6C25F0A9E734"};
  // Image 0: 8 bits, type 1, 3 x 2, rows top first padded to 4: 1 2 3 / 4 5 6.
  // Image 1: 32 bits, type 1 (stored alpha kept), 2 x 1.
  const std::string Payload0 = Zlib(TBytes().U8(1).U8(2).U8(3).U8(0).U8(4).U8(5).U8(6).U8(0));
  const std::string Payload1 = Zlib(TBytes().U32(0x12345678).U32(0));
  for (uint16_t Version : {0, 1, 2}) {
    SCOPED_TRACE(Version);
    // Info records are 14 bytes; versions 1 and 2 store them encrypted with that version's record
    // password, and version 0 stores them plain.
    const auto Stored = [&](const TBytes& Info) {
      EXPECT_EQ(Info.Size(), 14u);
      if (Version == 0) return Info.Str();
      return EncryptBuffer(Info.Str().data(), 14, RecordPasswords[Version]);
    };
    // Width 3, height 2, 8 bits, Px 5, Py -6, the payload length, then payload type 1.
    const TBytes Info0 = TBytes().U16(3).U16(2).U8(8).U16(5).U16(static_cast<uint16_t>(-6))
                             .U32(static_cast<uint32_t>(Payload0.size())).U8(1);
    const TBytes Info1 = TBytes().U16(2).U16(1).U8(32).U16(0).U16(0).U32(static_cast<uint32_t>(Payload1.size())).U8(1);
    TBytes Body;
    // The first 80 bytes are reserved so the record offsets are absolute; they are replaced by the
    // encrypted header below.
    Body.PadTo(80);
    const uint32_t At0 = static_cast<uint32_t>(Body.Size());
    Body.Raw(Stored(Info0)).Raw(Payload0);
    const uint32_t At1 = static_cast<uint32_t>(Body.Size());
    Body.Raw(Stored(Info1)).Raw(Payload1);
    const uint32_t TableAt = static_cast<uint32_t>(Body.Size());
    // Three table entries, with 0 marking image 2 as empty.
    Body.U32(At0).U32(At1).U32(0);
    // Title, count 3, table offset, record version and an 18-byte password field together make 72
    // bytes.
    const TBytes Header = TBytes().Short("Data fixture", 44).U32(3).U32(TableAt).U16(Version).Short("pw", 18);
    ASSERT_EQ(Header.Size(), 72u);
    // The header is encrypted with one fixed password for every record version, which turns 72
    // bytes into 80.
    std::string File = EncryptBuffer(Header.Str().data(), 72, "D51E07A9-C3B8-4E1D-A960-2B7C05E31F48");
    ASSERT_EQ(File.size(), 80u);
    File += Body.Str().substr(80);
    const std::string Name = Dir / ("Fix" + std::to_string(Version) + ".data");
    PutFile(Name, File);

    TWMPackageImages Lib;
    Lib.SetFileName(Name);
    Lib.Initialize();
    ASSERT_EQ(Lib.ImageCount(), 3);
    EXPECT_EQ(Lib.DataHeader().XVersion, Version);
    EXPECT_EQ(Lib.DataHeader().IndexOffSet, static_cast<int32_t>(TableAt));
    EXPECT_EQ(ShortString(Lib.DataHeader().Title, 44), "Data fixture");
    EXPECT_EQ(ShortString(Lib.DataHeader().Password, 18), "pw");
    // Encryption grows an info record from 14 to 22 bytes.
    const int32_t InfoSize = Version == 0 ? 14 : 22;
    EXPECT_EQ(Lib.GetImgDataSize(0), static_cast<int32_t>(InfoSize + Payload0.size()));
    EXPECT_EQ(Lib.GetImgDataSize(1), static_cast<int32_t>(InfoSize + Payload1.size()));
    EXPECT_EQ(Lib.GetImgDataSize(2), 0);

    int32_t Px = 0, Py = 0;
    const TTexture* Indexed = Lib.GetCachedImage(0, Px, Py);
    ASSERT_NE(Indexed, nullptr);
    EXPECT_EQ(Px, 5);
    EXPECT_EQ(Py, -6);
    // Rows are top first here, and each row's zero pad byte is dropped: row 0 is 1 2 3 and row 1
    // is 4 5 6.
    for (int32_t X = 0; X < 3; ++X) {
      EXPECT_EQ(Indexed->Texel(X, 0), Pal(1 + X));
      EXPECT_EQ(Indexed->Texel(X, 1), Pal(4 + X));
    }
    const TTexture* Straight = Lib.GetCachedImage(1, Px, Py);
    ASSERT_NE(Straight, nullptr);
    // Type 1 at 32 bits keeps the stored alpha, so 0x12345678 comes back unchanged and a zero
    // pixel stays 0.
    EXPECT_EQ(Straight->Texel(0, 0), 0x12345678u);
    EXPECT_EQ(Straight->Texel(1, 0), 0u);
  }
}

TEST_F(TFormatFixtureTest, WilWithItsIndex) {
  // Current layout, 8 bits: a 3 x 2 image, rows bottom first padded to 4 bytes.
  TBytes Wil;
  // A 44-byte title, the count 2 and three further words end the header at 60 bytes, where the
  // first record begins.
  Wil.Short("WIL fixture", 44).U32(2).U32(256).U32(0).U32(1);
  ASSERT_EQ(Wil.Size(), 60u);
  // Width 3, height 2, Px -1, Py 2, then a zero word, followed by the pixel rows.
  Wil.U16(3).U16(2).U16(static_cast<uint16_t>(-1)).U16(2).U32(0);
  // Bottom row 4 5 6 first, then top row 1 2 3, each padded with one zero byte.
  Wil.U8(4).U8(5).U8(6).U8(0).U8(1).U8(2).U8(3).U8(0);
  TBytes Wix;
  // The index holds title and count, zeros up to 52, then offsets 60 and 0.
  Wix.Short("WIL fixture", 44).U32(2).PadTo(52).U32(60).U32(0);
  PutFile(Dir / "Fix.wil", Wil.Str());
  PutFile(Dir / "Fix.wix", Wix.Str());

  TWILImages Lib;
  Lib.SetFileName(Dir / "Fix.wil");
  Lib.Initialize();
  ASSERT_EQ(Lib.ImageCount(), 2);
  // BitCount and Version are taken from the WIL header.
  EXPECT_EQ(Lib.BitCount(), 8);
  EXPECT_EQ(Lib.Version(), 0);
  int32_t Px = 0, Py = 0;
  const TTexture* Texture = Lib.GetCachedImage(0, Px, Py);
  ASSERT_NE(Texture, nullptr);
  EXPECT_EQ(Px, -1);
  EXPECT_EQ(Py, 2);
  for (int32_t X = 0; X < 3; ++X) {
    EXPECT_EQ(Texture->Texel(X, 0), Pal(1 + X));
    EXPECT_EQ(Texture->Texel(X, 1), Pal(4 + X));
  }
  // An entry with offset 0 yields no texture.
  EXPECT_EQ(Lib.GetCachedImage(1, Px, Py), nullptr);
}
