#pragma once
// MergePart puts one part file back into a library file: a .wzl with its .wzx
// index beside it, or a .data library. A missing library is created (a .wzl
// with its title header and an index of -1 entries; a .data library with the
// header block handed in). The part's images are appended to the library and
// their index entries updated; a part whose images the library already holds
// (an entry above 0) is left alone.
//
// The part is checked whole before any file is created or changed, so a
// damaged part changes nothing; a merge that fails while writing cuts the
// library back to its length before the part. A journal beside the library
// (a work file, see Platform.h) records the length before a run of parts
// while they go in; it is on the disk before the library changes and removed
// only once the run is on the disk. The next merge after a killed one (or a
// power cut) cuts the library back to it and forgets index entries beyond
// it, so the completed library has the same bytes as one merged without
// interruption (a .data library's sealed header block aside: it is sealed
// with a new random nonce each time it is written, and opens to the same
// header).
#include "parts/MiniDataFormat.h"
#include "support/Streams.h"

#include <cstdint>
#include <string>
#include <string_view>

// Title written into the header of a .wzl library made from parts.
inline constexpr std::string_view MiniResourceTitle = "OrvoGameEngineMiniResource";

// Merges parts into the library FileName as one run: the journal records the
// library's size before the run's first part, is on the disk before the
// library changes, and goes only once every part of the run is on the disk,
// so a run costs one flush however many parts it holds. A run cut off
// part-way (killed, a power cut, a write that failed) is undone whole by the
// next merge; a run left by any other error (a damaged part, a part file that
// cannot be read) is finished with the parts merged before it.
class TMergeRun {
public:
  // Nothing is touched before the first part.
  explicit TMergeRun(std::string FileName);
  ~TMergeRun();
  TMergeRun(const TMergeRun&) = delete;
  TMergeRun& operator=(const TMergeRun&) = delete;

  // Merges the images StartIndex..EndIndex held by Part (a whole part file)
  // into the library, of ImageCount images. Header holds the library's 80-byte
  // encrypted header block at its start (used for a new .data library).
  // Returns true when the part is in the library, also when it was before.
  // Raises EOrvoError: "校验失败 Part !" for a part without the part magic, the
  // part file's messages of ReadPartFile for a part cut short, a range outside
  // 0..ImageCount-1, a library that would outgrow 32-bit offsets, and the file
  // system's errors.
  bool Merge(int32_t StartIndex, int32_t EndIndex, int32_t ImageCount, TWZLDATAFormat Format, std::string_view Part,
             TStream& Header);
  // Flushes the library (and its index) to the disk and removes the journal.
  void Finish();

private:
  std::string FFileName;
  TWZLDATAFormat FFormat = wNone;
  int64_t FKilled = -1;     // the size a killed run recorded, until its entries are forgotten
  bool FJournaled = false;  // the journal of this run is on the disk
  bool FCreated = false;    // the library or its index got a new name
  bool FWhole = true;       // no part stopped half written
  bool FFinished = false;
};

// One part as a run of its own (see TMergeRun::Merge).
bool MergePart(const std::string& FileName, int32_t StartIndex, int32_t EndIndex, int32_t ImageCount,
               TWZLDATAFormat Format, std::string_view Part, TStream& Header);
