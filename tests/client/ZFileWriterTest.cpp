/*
 * Tests WriteZFileContents on .z files built in memory. Each case either writes exactly the source
 * contents to Map/0.map, or throws an EOrvoError whose text starts with the URL and names the
 * fault. Either way, no other file is left in the folder.
 */
#include "client/ZFileWriter.h"

#include "support/EOrvoError.h"
#include "support/MD5Text.h"
#include "tests/TestUtil.h"
#include "tests/client/Deflate.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// A .z file is four magic bytes, the MD5 text and then the stream, with no length field between
// them.
std::string ZFile(const std::string& MD5, const std::string& Stream) { return "\xDD\xEE\xFF\xCC" + MD5 + Stream; }

TEST(ZFileWriter, WritesOnlyWholeStreamsWithTheDescribedContents) {
  TTempDir T;
  // 3 << 20 plus "end" is 3145731 bytes, so the stream spans several deflate blocks and the cap
  // case below sits exactly at that size.
  const std::string Contents = std::string(3 << 20, 'm') + "end";  // several blocks
  const std::string MD5 = MD5OfBytes(Contents.data(), Contents.size());
  const std::string Stream = Deflate(Contents);
  // Eight MiB of zeros deflates to little but inflates to 8388608 bytes, far past that case's cap
  // of 1 << 20 = 1048576.
  const std::string Zeros = Deflate(std::string(8 << 20, '\0'));
  struct TCase {
    const char* Name;
    std::string File;
    int64_t Max;
    const char* Says;  // empty: written
  };
  const TCase Cases[] = {
      {"whole", ZFile(MD5, Stream), int64_t{1} << 30, ""},
      {"exactly at the cap", ZFile(MD5, Stream), static_cast<int64_t>(Contents.size()), ""},
      {"cut short", ZFile(MD5, Stream.substr(0, Stream.size() / 2)), int64_t{1} << 30, "the zlib stream is cut short"},
      {"damaged", ZFile(MD5, Stream.substr(0, 2) + std::string(40, '\x55') + Stream.substr(42)), int64_t{1} << 30,
       "the zlib stream is damaged"},
      {"bytes after the stream", ZFile(MD5, Stream + "xx"), int64_t{1} << 30, "2 bytes follow the zlib stream"},
      {"no magic", "XXXX" + MD5 + Stream, int64_t{1} << 30, "not a .z file"},
      {"shorter than a header", "\xDD\xEE\xFF\xCC", int64_t{1} << 30, "not a .z file (4 bytes)"},
      {"another recorded MD5", ZFile(std::string(32, 'A'), Stream), int64_t{1} << 30, "records another MD5"},
      {"other contents", ZFile(MD5, Deflate(Contents + "!")), int64_t{1} << 30, "does not hold the contents"},
      {"inflates past the cap", ZFile(MD5, Zeros), int64_t{1} << 20, "inflates to more than 1048576 bytes"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Out = T / "Map/0.map";
    std::filesystem::create_directories(T / "Map");
    // Removing the output first stops a file from an earlier case from passing or failing this
    // case's checks.
    std::filesystem::remove(Out);
    // An empty Says marks a case that must be written.
    if (*Case.Says == '\0') {
      WriteZFileContents(Case.File, MD5, Out, Case.Max, "http://x/Map/0.map.z");
      EXPECT_EQ(GetFile(Out), Contents);
    } else {
      try {
        WriteZFileContents(Case.File, MD5, Out, Case.Max, "http://x/Map/0.map.z");
        ADD_FAILURE() << "written";
      } catch (const EOrvoError& E) {
        EXPECT_TRUE(std::string(E.what()).starts_with("http://x/Map/0.map.z: ")) << E.what();
        EXPECT_NE(std::string(E.what()).find(Case.Says), std::string::npos) << E.what();
      }
      // A refused file must leave no output behind, not even a partial one.
      EXPECT_FALSE(std::filesystem::exists(Out));
    }
    // Nothing else is left in the folder (no temporary file).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(T / "Map"), std::filesystem::directory_iterator()),
              *Case.Says == '\0' ? 1 : 0);
  }
}

}  // namespace
