// A .z file: the header check of an incremental build and inspect's whole
// read (header, inflate in blocks, digest). The stream after the header is
// also inflated whole as an image payload is; the two inflates must agree:
// both refuse the stream, or both give the same bytes. What they give is then
// written again as the build writes a .z file, from memory and from a file:
// both writers give the same bytes, whose stream inflates to that source and
// whose header the build takes as up to date.
#include "app/ZFile.h"
#include "cli/InspectPackageKinds.h"
#include "imagelib/InflateBuffer.h"
#include "parts/ZFileHeader.h"
#include "support/EOrvoError.h"
#include "support/MD5Text.h"
#include "tests/fuzz/FuzzCommon.h"

#include "support/Platform.h"

#include <cstring>
#include <optional>
#include <sstream>

namespace {

// Sources rewritten at most this large: deflating at level 9 is slow, and a
// larger source reaches no other code.
constexpr std::size_t RewrittenSource = 64 * 1024;

void Rewrite(const std::string& Source, const std::string& MD5) {
  const std::string Built =
      BuildZFileBytes(reinterpret_cast<const unsigned char*>(Source.data()), Source.size(), MD5);
  const std::string SourcePath = PutScratchFile("Source.map", Source);
  const std::string ZPath = ScratchDir() + "Source.map.z";
  WriteZFile(SourcePath, ZPath, MD5);
  if (ReadWholeFile(ZPath) != Built) Fail("the two .z writers give other bytes");
  if (!ZFileUpToDate(ZPath, MD5)) Fail("a written .z file is not up to date with its source");
  std::optional<std::string> Again;
  try {
    Again = InflateBuffer(Built.data() + ZFileHeaderSize, static_cast<int64_t>(Built.size() - ZFileHeaderSize));
  } catch (const EOrvoError& E) {
    Fail(std::string("a written .z file does not inflate: ") + E.what());
  }
  if (*Again != Source) Fail("a written .z file inflates to other bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
  const std::string Path = PutScratchFile("File.map.z", Bytes);
  const bool Whole = Size >= ZFileHeaderSize;
  const std::string Recorded = Whole ? std::string(Bytes.substr(4, 32)) : std::string();
  const bool MagicOk = Whole && std::memcmp(Data, "\xDD\xEE\xFF\xCC", 4) == 0;
  if (ZFileUpToDate(Path, Recorded) != MagicOk) Fail("the header check misreads the header");

  std::optional<TZFileContent> Content;
  try {
    Content = ReadZFileContent(Path);
  } catch (const EOrvoError&) {
  }
  std::optional<std::string> Payload;
  if (Whole) {
    try {
      Payload = InflateBuffer(Data + ZFileHeaderSize, static_cast<int64_t>(Size - ZFileHeaderSize));
    } catch (const EOrvoError&) {
    }
  }
  if (Content.has_value() != Payload.has_value()) Fail("one inflate refuses a stream the other takes");
  if (Content) {
    if (Content->MagicOk != MagicOk || Content->RecordedMD5 != Recorded) Fail("inspect misreads the header");
    if (Content->InflatedSize != static_cast<int64_t>(Payload->size()) ||
        Content->InflatedMD5 != MD5OfBytes(Payload->data(), Payload->size()))
      Fail("the two inflates give other bytes");
    // Both forms of the report, taken in turn.
    std::ostringstream Report;
    InspectZFile(TInspectRequest{Path, Size % 2 == 0, std::nullopt}, Report);
    if (Report.str().find(Content->InflatedMD5) == std::string::npos) Fail("inspect's report lacks the MD5");
    if (Payload->size() <= RewrittenSource) Rewrite(*Payload, Content->InflatedMD5);
  }
  return 0;
}
