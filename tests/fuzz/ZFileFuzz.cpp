// A .z file: the header check of an incremental build, inspect's whole read
// (header, inflate, digest) and the micro-client's inflate of the stream.
#include "app/ZFile.h"
#include "cli/InspectPackageKinds.h"
#include "imagelib/InflateBuffer.h"
#include "support/EOrvoError.h"
#include "tests/fuzz/FuzzCommon.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
  const std::string Path = PutScratchFile("File.map.z", Bytes);
  (void)ZFileUpToDate(Path, std::string(32, '0'));
  if (Size >= 36) (void)ZFileUpToDate(Path, std::string(Bytes.substr(4, 32)));
  for (const bool Json : {false, true}) {
    std::ostringstream Report;
    try {
      InspectZFile(TInspectRequest{Path, Json, std::nullopt}, Report);
    } catch (const EOrvoError&) {
    }
  }
  if (Size >= 36) {
    try {
      InflateBuffer(Data + 36, static_cast<int64_t>(Size) - 36);
    } catch (const EOrvoError&) {
    }
  }
  return 0;
}
