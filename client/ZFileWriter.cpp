/*
 * Inflates the zlib stream of a .z file into a TAtomicFileStream while TInflateDigest hashes the
 * inflated bytes, and calls Commit only after every check has passed. Each failure throws through
 * Refuse before Commit is reached.
 */
#include "client/ZFileWriter.h"

#include "parts/ZFileHeader.h"
#include "support/EOrvoError.h"
#include "support/InflateDigest.h"
#include "support/Streams.h"


void WriteZFileContents(std::string_view ZFile, const std::string& ExpectedMD5, const std::string& Destination,
                        int64_t MaxBytes, const std::string& What) {
  const auto Refuse = [&](const std::string& Why) { throw EOrvoError(What + ": " + Why); };
  const std::optional<TZFileHeader> Header = ParseZFileHeader(ZFile);
  if (!Header || !Header->MagicOk) Refuse("not a .z file (" + std::to_string(ZFile.size()) + " bytes)");
  // The recorded MD5 is compared first, so a file from another build is refused before anything is
  // inflated.
  if (Header->MD5 != ExpectedMD5) Refuse("records another MD5 than the package (another build?)");

  TAtomicFileStream Out(Destination);
  int64_t Inflated = 0;
  TInflateDigest Inflater([&](const char* Data, std::size_t Size) {
    Inflated += static_cast<int64_t>(Size);
    // The cap is checked as each block arrives, so an oversized stream is stopped part way through
    // rather than after all of it has been written.
    if (Inflated > MaxBytes) Refuse("inflates to more than " + std::to_string(MaxBytes) + " bytes");
    Out.WriteBuffer(Data, static_cast<int64_t>(Size));
  });
  // Feed gets everything after the fixed-size header in one call. frMore means the input ran out
  // before the zlib stream ended.
  const TInflateDigest::TFeedResult Result = Inflater.Feed(ZFile.substr(ZFileHeaderSize));
  if (Result == TInflateDigest::frMore) Refuse("the zlib stream is cut short");
  if (Result == TInflateDigest::frDamaged) Refuse("the zlib stream is damaged");
  if (Inflater.Unread() != 0) Refuse(std::to_string(Inflater.Unread()) + " bytes follow the zlib stream");
  if (Inflater.MD5() != ExpectedMD5) Refuse("does not hold the contents the package describes");
  Out.Commit();
}
