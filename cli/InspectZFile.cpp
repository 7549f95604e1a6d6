/*
 * Reads a .z file as a fixed header followed by a zlib stream. The stream is inflated in blocks of
 * at most 1 MiB through TInflateDigest, which counts and hashes the inflated bytes. InspectZFile
 * compares that MD5 with the one recorded in the header. It prints the magic check, both digests
 * and both sizes as text or JSON.
 */
#include "cli/InspectPackageKinds.h"

#include "parts/ZFileHeader.h"
#include "support/InflateDigest.h"
#include "support/EOrvoError.h"
#include "support/Platform.h"
#include "support/Streams.h"

#include <algorithm>
#include <vector>

namespace {

const int64_t BlockSize = 1 << 20;

}  // namespace

TZFileContent ReadZFileContent(const std::string& Path) {
  TFileStream In(Path, TFileMode::fmOpenRead);
  TZFileContent Z;
  char Bytes[ZFileHeaderSize];
  // The header is parsed from as many bytes as the read returned, so a file shorter than the
  // header gives no header.
  const std::optional<TZFileHeader> Header =
      ParseZFileHeader(std::string_view(Bytes, static_cast<std::size_t>(In.Read(Bytes, ZFileHeaderSize))));
  if (!Header) throw EOrvoError(".z 文件头不完整");
  Z.MagicOk = Header->MagicOk;
  Z.RecordedMD5 = Header->MD5;
  TInflateDigest Inflater;
  // The block size is the body length clamped to between 1 byte and 1 MiB. A 300-byte body uses
  // 300 bytes, and an empty body still gets 1 byte so the first read finds the cut.
  std::vector<char> Block(static_cast<std::size_t>(std::clamp<int64_t>(In.Size() - ZFileHeaderSize, 1, BlockSize)));
  for (bool Open = true; Open;) {
    const int64_t Got = In.Read(Block.data(), static_cast<int64_t>(Block.size()));
    // Reaching the end of the file while the inflater still wants more means the stream is cut
    // short.
    if (Got == 0) throw EOrvoError("zlib stream is cut short");
    Z.PackedSize += Got;
    const TInflateDigest::TFeedResult Result = Inflater.Feed({Block.data(), static_cast<std::size_t>(Got)});
    if (Result == TInflateDigest::frDamaged) throw EOrvoError("zlib stream is damaged");
    // Any result other than frMore ends the loop. Bytes read in the final block are all counted in
    // PackedSize, including any that follow the stream's end.
    Open = Result == TInflateDigest::frMore;
  }
  Z.InflatedSize = Inflater.Inflated();
  Z.InflatedMD5 = Inflater.MD5();
  return Z;
}

void InspectZFile(const TInspectRequest& Request, std::ostream& Out) {
  const TZFileContent Z = ReadZFileContent(Request.Path);
  // Plain string comparison, so the two MD5 texts must match byte for byte.
  const bool Matches = Z.InflatedMD5 == Z.RecordedMD5;
  if (Request.Json) {
    Out << "{\"kind\":\"z\",\"path\":" << JsonString(Request.Path) << ",\"magicOk\":" << (Z.MagicOk ? "true" : "false")
        << ",\"recordedMD5\":" << JsonString(Z.RecordedMD5) << ",\"packedSize\":" << Z.PackedSize
        << ",\"inflatedSize\":" << Z.InflatedSize << ",\"inflatedMD5\":" << JsonString(Z.InflatedMD5)
        << ",\"md5Matches\":" << (Matches ? "true" : "false") << "}\n";
    return;
  }
  Out << ".z file:      " << DisplayPath(Request.Path) << "\n"
      << "Magic:        " << (Z.MagicOk ? "DD EE FF CC" : "wrong (not DD EE FF CC)") << "\n"
      << "Recorded MD5: " << Z.RecordedMD5 << "\n"
      << "zlib stream:  " << Z.PackedSize << " bytes\n"
      << "Inflated:     " << Z.InflatedSize << " bytes, MD5 " << Z.InflatedMD5
      << (Matches ? " (matches)" : " (DIFFERS from the recorded MD5)") << "\n";
}

