/*
 * Tests WriteZFile and ZFileUpToDate. A .z file, as these tests expect it, is four fixed bytes,
 * then the source's MD5 as 32 upper-case hex characters, then the zlib stream of the source, so
 * the compressed data starts at offset 36. ZFileUpToDate reads only those first 36 bytes.
 * WriteZFile streams the source in blocks, reports progress through an optional callback, and must
 * still produce the bytes of one deflate call.
 */
#include "app/ZFile.h"
#include "support/EOrvoError.h"
#include "support/MD5Text.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>
#include <zlib.h>

TEST(ZFile, ExactBytesForSmallSources) {
  struct Case {
    std::string Contents, MD5, Zlib;
  };
  const Case Cases[] = {
      {"abc", "900150983CD24FB0D6963F7D28E17F72", std::string("\x78\xDA\x4B\x4C\x4A\x06\x00\x02\x4D\x01\x27", 11)},
      {"", "D41D8CD98F00B204E9800998ECF8427E", std::string("\x78\xDA\x03\x00\x00\x00\x00\x01", 8)},
  };
  for (const Case& C : Cases) {
    TTempDir T;
    PutFile(T / "src", C.Contents);
    WriteZFile(T / "src", T / "src.z", GetFileMD5(T / "src"));
    // Every byte is fixed for these inputs, the empty source included.
    EXPECT_EQ(GetFile(T / "src.z"), std::string("\xDD\xEE\xFF\xCC") + C.MD5 + C.Zlib);
  }
}

TEST(ZFile, UpToDateDependsOnTheHeaderAlone) {
  TTempDir T;
  PutFile(T / "src", "abc");
  const std::string MD5 = GetFileMD5(T / "src");
  WriteZFile(T / "src", T / "a.z", MD5);
  const std::string Good = GetFile(T / "a.z");
  struct Case {
    const char* Name;
    std::string Bytes;
    bool UpToDate;
  };
  std::string Lower = Good;
  // Lower-cases the 32 MD5 characters at offsets 4 to 35; ZFileUpToDate treats that as a mismatch.
  for (std::size_t I = 4; I < 36; ++I) Lower[I] = static_cast<char>(std::tolower(Lower[I]));
  std::string DamagedData = Good;
  // Offset 40 lies past the 36-byte header, so damaged data still counts as up to date.
  DamagedData[40] ^= 0x55;
  std::string OtherMagic = Good;
  OtherMagic[0] = 'X';
  const Case Cases[] = {
      {"intact", Good, true},
      {"damaged data", DamagedData, true},
      {"cut to 3 bytes", Good.substr(0, 3), false},
      {"cut inside the MD5", Good.substr(0, 20), false},
      {"lower-case MD5", Lower, false},
      {"foreign magic", OtherMagic, false},
  };
  for (const Case& C : Cases) {
    PutFile(T / "b.z", C.Bytes);
    EXPECT_EQ(ZFileUpToDate(T / "b.z", MD5), C.UpToDate) << C.Name;
  }
  EXPECT_FALSE(ZFileUpToDate(T / "missing.z", MD5));
}

TEST(ZFile, FailuresLeaveTheOldFile) {
  TTempDir T;
  PutFile(T / "old.z", "previous");
  // A missing source throws before old.z is replaced.
  EXPECT_THROW(WriteZFile(T / "missing", T / "old.z", "D41D8CD98F00B204E9800998ECF8427E"), EOrvoError);
  EXPECT_EQ(GetFile(T / "old.z"), "previous");
  PutFile(T / "src", "abc");
  EXPECT_THROW(WriteZFile(T / "src", T / "no/such/folder/x.z", GetFileMD5(T / "src")), EOrvoError);
}

TEST(ZFile, LargeSourceRoundTripsThroughZlib) {
  TTempDir T;
  // 3 MiB plus 17 bytes of a repeating pattern, larger than the block size the streaming test
  // names.
  std::string Big(3 * 1048576 + 17, '\0');
  for (std::size_t I = 0; I < Big.size(); ++I) Big[I] = static_cast<char>((I * 7919) >> 5);
  PutFile(T / "big", Big);
  WriteZFile(T / "big", T / "big.z", GetFileMD5(T / "big"));
  const std::string Z = GetFile(T / "big.z");
  ASSERT_GT(Z.size(), 36u);
  EXPECT_EQ(Z.substr(36, 2), "\x78\xDA");
  std::string Out(Big.size(), '\0');
  // Starts at the full size; uncompress sets it to the bytes actually written.
  uLongf OutLen = Out.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(Out.data()), &OutLen,
                       reinterpret_cast<const Bytef*>(Z.data() + 36), Z.size() - 36),
            Z_OK);
  EXPECT_EQ(Out, Big);
}

TEST(ZFile, StreamedFileHoldsTheOneShotZlibStream) {
  // Sizes around the 1 MiB block and the output chunk: the stream written
  // block by block must equal one deflate call over the whole source.
  for (const std::size_t Size : {std::size_t{1}, std::size_t{1048576}, std::size_t{1048577}, std::size_t{5 << 20}}) {
    SCOPED_TRACE(Size);
    TTempDir T;
    std::string Source(Size, '\0');
    // A linear congruential generator seeded with the size. About 3 bytes in 16 are noise, and the
    // rest repeat over runs of 512, so the data compresses only in part.
    uint32_t State = static_cast<uint32_t>(Size);
    for (std::size_t I = 0; I < Size; ++I) {
      State = State * 1664525u + 1013904223u;
      Source[I] = static_cast<char>((State >> 28) < 3 ? State >> 20 : I / 512);
    }
    PutFile(T / "src", Source);
    z_stream Z{};
    // Level 9, a 15-bit window, memory level 8 and the default strategy: the stream WriteZFile's
    // output must match.
    ASSERT_EQ(deflateInit2(&Z, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound leaves room for the whole stream in one Z_FINISH call.
    std::string OneShot(deflateBound(&Z, Size), '\0');
    Z.next_in = reinterpret_cast<Bytef*>(Source.data());
    Z.avail_in = static_cast<uInt>(Size);
    Z.next_out = reinterpret_cast<Bytef*>(OneShot.data());
    Z.avail_out = static_cast<uInt>(OneShot.size());
    ASSERT_EQ(deflate(&Z, Z_FINISH), Z_STREAM_END);
    OneShot.resize(Z.total_out);
    deflateEnd(&Z);
    const std::string MD5 = GetFileMD5(T / "src");
    std::size_t Heard = 0;
    // The callback's counts must add up to the source size.
    WriteZFile(T / "src", T / "src.z", MD5, [&Heard](int64_t N) { Heard += static_cast<std::size_t>(N); });
    EXPECT_EQ(Heard, Size);
    EXPECT_TRUE(GetFile(T / "src.z") == std::string("\xDD\xEE\xFF\xCC") + MD5 + OneShot);
  }
}

TEST(ZFile, AFolderAsSourceIsNamedAsOne) {
  TTempDir T;
  std::filesystem::create_directories(T / "folder.ini");
  try {
    WriteZFile(T / "folder.ini", T / "folder.ini.z", GetFileMD5(T / "folder.ini"));
    ADD_FAILURE() << "a folder was compressed";
  } catch (const EOrvoError& E) {
    // The error names the folder followed by ". Is a directory", and no .z file is left behind.
    EXPECT_NE(std::string(E.what()).find("folder.ini\". Is a directory"), std::string::npos) << E.what();
  }
  EXPECT_FALSE(std::filesystem::exists(T / "folder.ini.z"));
}
