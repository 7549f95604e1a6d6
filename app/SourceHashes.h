#pragma once
// TSourceHashes remembers the MD5 of every source file a build digests, with
// the file's stamp (identity, size, modification and status-change times) at
// that moment, and answers it again while the stamp still matches, so a
// rebuild reads only what changed. The record lives in the user's cache
// folder under a name made from the client and target folders: the target
// holds nothing of it, and a record that is lost or damaged only costs one
// full hash.
//
// A file modified within the racy margin (2 s unless told) of the moment it was digested may change
// again without its stamp moving (file times are coarser than the clock), so
// that digest serves the running build only and is not remembered; the next
// build digests the file again. Lookups may come from several threads.
#include "support/FileStamp.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class TSourceHashes {
public:
  static constexpr int64_t DefaultRacyMarginNs = 2'000'000'000;

  // Loads RecordFile unless Rehash (then every file is digested again and the
  // record is rewritten). An empty RecordFile remembers nothing across builds.
  explicit TSourceHashes(std::string RecordFile, bool Rehash = false, int64_t RacyMarginNs = DefaultRacyMarginNs);

  // The record file of a client and target folder pair in the user's cache
  // folder; empty when there is no cache folder.
  static std::string RecordFileFor(const std::string& ClientPath, const std::string& TargetPath);

  // The MD5 text of the file at Path (GetFileMD5's answer), from the record
  // while the file's stamp matches, else digested with Progress hearing each
  // block. Raises what GetFileMD5 (or Progress) raises.
  std::string MD5Of(const std::string& Path, const std::function<void(int64_t)>& Progress = {});

  // Writes the record when a lookup changed it, dropping entries whose files
  // changed or went (a record left with none is removed); the record is
  // replaced whole or not at all. A record that cannot be written is left as
  // it was: it only costs time.
  void Save();

  // Entries that a lookup answered without reading the file, since loading.
  int Reused() const;

private:
  struct TEntry {
    TFileStamp Stamp;
    std::string MD5;
  };
  void Load();

  std::string FRecordFile;
  int64_t FRacyMarginNs;
  mutable std::mutex FLock;
  std::map<std::string, TEntry> FEntries;
  bool FChanged = false;
  int FReused = 0;
};
