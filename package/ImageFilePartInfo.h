#pragma once
// TImageFilePartInfo: the part table of one library, loaded from its .MiniData
// description. It knows which part holds each image, the first and last image
// of each part, the library's MD5 and, for a .data library, its encrypted
// header block. It also keeps, per part, a download state and the tick of the
// last request; callers set them, the table imposes no transitions.
//
// Queries never raise: out-of-range numbers answer 0, false, psError or the
// current tick. The object owns its tables and nothing else.
//
// On the micro-client a placeholder library keeps beside it the description
// it was made from (FileName + ".MiniData"), so a later run can tell whether
// the local library still belongs to the package's description.
#include "parts/MiniDataFormat.h"
#include "support/Streams.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

enum TPartState : uint8_t { psEmpty, psDowing, PsMerge, PsOk, psError };

struct TPartStartEnd {
  int32_t StartIndex;
  int32_t EndIndex;
};

class TImageFilePartInfo {
public:
  // Reads a description from the start of the stream. A stream that does not
  // start with a description magic loads nothing and raises nothing; a
  // description that is cut short or whose part ends do not cover the images
  // in increasing runs raises EOrvoError and leaves the object unchanged.
  void LoadFromStream(TStream& Stream);

  // The part holding image Index; 0 when Index is outside 0..N-1.
  int32_t GetIndexPart(int32_t Index) const;
  // False (outputs untouched) when Part is outside 0..P-1.
  bool GetPartIndex(int32_t Part, int32_t& StartIndex, int32_t& EndIndex) const;
  TPartState GetPartState(int32_t Index) const;
  void SetPartStat(int32_t Index, TPartState Value);
  // The stored tick; the current tick when PartIndex is not below P.
  uint32_t GetPartRequestTime(uint16_t PartIndex) const;
  void SetPartRequestTime(uint16_t PartIndex, uint32_t Time);

  // Writes the 80-byte header block at position 0 of the stream.
  void writeDataHeader(TStream& Stream) const;
  // Creates the empty placeholder library FileName + ".wzl" (with its .wzx)
  // or FileName + ".data", relative to the current folder, unless the library
  // file exists already (letter case not regarded), and keeps the description
  // beside it. Raises EOrvoError for a name that could leave the current
  // folder, and when a file cannot be written.
  void BuildEmptyFile() const;

  // The description this table was loaded from.
  TMiniDataDescription Description() const;
  // FileName + ".MiniData": where the local library keeps its description.
  std::string KeptDescriptionPath() const;
  // True when the description kept beside the local library has this table's
  // format, MD5, image count and part ends.
  bool LocalLibraryMatches() const;
  // Removes the local library (kept description first, then the library and
  // its index) when it was made from another description, has none beside it
  // (unless it is the described library itself, whose MD5 matches: then the
  // description is kept beside it), or is a .wzl without its .wzx; the next
  // BuildEmptyFile makes a fresh placeholder. Answers why it removed the
  // library, empty when it kept it or there was none. Raises EOrvoError for a
  // name that could leave the current folder or a file that cannot be removed.
  std::string DropStaleLocalLibrary() const;

  const std::string& MD5() const { return FMD5; }
  TWZLDATAFormat Format() const { return FFormat; }
  int32_t ImageCount() const { return FImageCount; }
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& Value) { FFileName = Value; }
  int32_t PartCount() const { return FPartCount; }
  // Changes the count alone, kept within the per-part tables' length.
  void SetPartCount(int32_t Value);
  const std::array<uint8_t, DataHeaderBlockSize>& DataHeader() const { return FDataHeader; }

private:
  std::vector<int32_t> FImageIndexPart;
  std::vector<TPartStartEnd> FPartStartEnd;
  int32_t FPartCount = 0;
  std::vector<TPartState> FPartDownState;
  int32_t FImageCount = 0;
  std::string FMD5;
  TWZLDATAFormat FFormat = wNone;
  std::array<uint8_t, DataHeaderBlockSize> FDataHeader{};
  std::string FFileName;
  std::vector<uint32_t> FPartRequestTime;
};
