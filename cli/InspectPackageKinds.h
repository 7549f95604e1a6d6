#pragma once
// What `microres inspect` and `microres verify` tell about the micro-client's
// files: .MiniData descriptions, part files (read with the description beside
// them), .z files and packages. Reports are plain text, or one JSON object
// with Json set. A damaged file raises EOrvoError naming what is wrong.
#include "cli/CommandLine.h"
#include "cli/Json.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

struct TInspectRequest {
  std::string Path;
  bool Json = false;
  std::optional<std::string> Password;  // packages: whether it opens with it
};

// Whether Path is one of these kinds (by its name: .MiniData, .z, .OrvoVer,
// or a part file Name.wzlN / Name.dataN).
bool IsPackageKind(const std::string& Path);
// Prints the report of a file of one of these kinds.
void InspectPackageKind(const TInspectRequest& Request, std::ostream& Out);
// The same for `microres inspect FILE [--json] [--password TEXT]`.
void InspectPackageKindCommand(TCommandLine& Cmd, const std::string& Path);

void InspectMiniData(const TInspectRequest& Request, std::ostream& Out);
void InspectPartFile(const TInspectRequest& Request, std::ostream& Out);
void InspectZFile(const TInspectRequest& Request, std::ostream& Out);
void InspectPackage(const TInspectRequest& Request, std::ostream& Out);

// What a .z file holds, found by inflating it whole in blocks.
struct TZFileContent {
  bool MagicOk = false;
  std::string RecordedMD5;  // the 32 header bytes as stored
  int64_t PackedSize = 0;   // bytes of the zlib stream
  int64_t InflatedSize = 0;
  std::string InflatedMD5;  // MD5 text of the inflated bytes
};
// Raises EOrvoError when the file cannot be read, is shorter than its header,
// or its zlib stream is damaged or cut short.
TZFileContent ReadZFileContent(const std::string& Path);

