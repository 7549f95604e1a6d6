/*
 * Keeps digests of files keyed by path in a tab-separated text record whose first line must be
 * RecordHeader. Load fills FEntries, skipping any line that fails to parse. MD5Of answers from an
 * entry while the file's stamp equals the stored one, and otherwise digests the file and keeps or
 * drops the entry. Save writes the surviving entries back whole. One mutex guards FEntries,
 * FChanged and FReused, but the digest itself runs outside it, so threads do not wait on each
 * other's reads.
 */
#include "app/SourceHashes.h"

#include "support/EOrvoError.h"
#include "support/MD5Text.h"
#include "support/Platform.h"
#include "support/Streams.h"

#include <charconv>
#include <string_view>
#include <vector>

namespace {

const std::string_view RecordHeader = "microres source hashes 1";
// A record larger than this is not one this program wrote.
const int64_t MaxRecordSize = 256LL << 20;

bool IsMD5Text(std::string_view Text) {
  // Only upper-case hexadecimal digits pass, so a line with lower-case digits is skipped.
  if (Text.size() != 32) return false;
  for (char C : Text)
    if (!((C >= '0' && C <= '9') || (C >= 'A' && C <= 'F'))) return false;
  return true;
}

template <typename T>
bool ParseNumber(std::string_view Text, T& Value) {
  // from_chars refuses a leading sign or space, and the check on End refuses trailing text, so
  // "12x" fails.
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return Error == std::errc() && End == Text.data() + Text.size();
}

// One line: MD5, device, inode, size, modified, changed and the path, split by tabs.
std::vector<std::string_view> Fields(std::string_view Line) {
  std::vector<std::string_view> Out;
  // Six tabs must be found and the seventh field takes the rest of the line. With fewer tabs the
  // result is empty, and Load skips the line.
  for (int I = 0; I < 6; ++I) {
    const std::size_t Tab = Line.find('\t');
    if (Tab == std::string_view::npos) return {};
    Out.push_back(Line.substr(0, Tab));
    Line.remove_prefix(Tab + 1);
  }
  Out.push_back(Line);
  return Out;
}

// A path holding a tab or a line end would break the field and line split on reading, so it is
// never recorded.
bool Recordable(const std::string& Path) { return Path.find_first_of("\t\r\n") == std::string::npos && !Path.empty(); }

// One text for every spelling of a folder that differs only in separators,
// letter case or a trailing separator: absolute, existing names as spelt on
// disk, "." and ".." resolved.
std::string FolderKey(const std::string& Path) {
  std::string Text = NativePath(AbsolutePath(Path));
  while (Text.size() > 1 && IsPathDelimiter(Text.back()) && Text[Text.size() - 2] != ':') Text.pop_back();
  return Text;
}


}  // namespace

TSourceHashes::TSourceHashes(std::string RecordFile, bool Rehash, int64_t RacyMarginNs)
    : FRecordFile(std::move(RecordFile)), FRacyMarginNs(RacyMarginNs) {
  if (Rehash)
    FChanged = true;  // written again even when nothing is digested
  else
    Load();
}

std::string TSourceHashes::RecordFileFor(const std::string& ClientPath, const std::string& TargetPath) {
  const std::string Cache = UserCacheFolder();
  if (Cache.empty()) return {};
  const std::string Key = FolderKey(ClientPath) + "\n" + FolderKey(TargetPath);
  return Cache + "sources\\" + MD5OfBytes(Key.data(), Key.size()) + ".txt";
}

void TSourceHashes::Load() {
  if (FRecordFile.empty()) return;
  const int64_t Size = FileSizeOf(FRecordFile);
  // An empty, unreadable or oversized record is ignored, and every file is digested again.
  if (Size <= 0 || Size > MaxRecordSize) return;
  std::string Text;
  try {
    Text = ReadWholeFile(FRecordFile);
  } catch (const EOrvoError&) {
    return;
  }
  std::string_view Rest = Text;
  bool First = true;
  while (!Rest.empty()) {
    const std::size_t End = Rest.find('\n');
    if (End == std::string_view::npos) break;  // a last line without its end was cut short
    const std::string_view Line = Rest.substr(0, End);
    Rest.remove_prefix(End + 1);
    if (First) {
      if (Line != RecordHeader) return;
      First = false;
      continue;
    }
    const std::vector<std::string_view> F = Fields(Line);
    TEntry Entry;
    if (F.size() != 7 || !IsMD5Text(F[0]) || !ParseNumber(F[1], Entry.Stamp.Device) ||
        !ParseNumber(F[2], Entry.Stamp.Inode) || !ParseNumber(F[3], Entry.Stamp.Size) ||
        !ParseNumber(F[4], Entry.Stamp.ModifiedNs) || !ParseNumber(F[5], Entry.Stamp.ChangedNs) || F[6].empty())
      continue;
    Entry.MD5 = F[0];
    FEntries[std::string(F[6])] = std::move(Entry);
  }
}

std::string TSourceHashes::MD5Of(const std::string& Path, const std::function<void(int64_t)>& Progress) {
  TFileStamp Before;
  // A file whose stamp cannot be read is digested but neither looked up nor recorded.
  if (!FileStampOf(Path, Before)) return GetFileMD5(Path, Progress);
  {
    const std::lock_guard<std::mutex> Guard(FLock);
    const auto Found = FEntries.find(Path);
    if (Found != FEntries.end() && Found->second.Stamp == Before) {
      ++FReused;
      return Found->second.MD5;
    }
  }
  const int64_t Start = WallClockNs();
  std::string MD5 = GetFileMD5(Path, Progress);
  TFileStamp After;
  // The digest is kept only when the stamp did not move while the file was read and both file
  // times lie more than the margin before the start. With a 2 s margin and a start at 100 s, a
  // file modified at 99 s fails 99 < 98 and is not kept.
  const bool Keep = FileStampOf(Path, After) && After == Before &&
                    Before.ModifiedNs < Start - FRacyMarginNs && Before.ChangedNs < Start - FRacyMarginNs &&
                    Recordable(Path);
  const std::lock_guard<std::mutex> Guard(FLock);
  if (Keep)
    FEntries[Path] = {Before, MD5};
  else
    FEntries.erase(Path);
  // Set even when the entry was erased, so that Save rewrites the record without it.
  FChanged = true;
  return MD5;
}

void TSourceHashes::Save() {
  const std::lock_guard<std::mutex> Guard(FLock);
  if (FRecordFile.empty() || !FChanged) return;
  std::string Text(RecordHeader);
  Text += '\n';
  const std::size_t Empty = Text.size();
  for (const auto& [Path, Entry] : FEntries) {
    TFileStamp Now;
    // Entries whose file went away or changed since they were recorded are left out here.
    if (!FileStampOf(Path, Now) || !(Now == Entry.Stamp)) continue;
    const TFileStamp& S = Entry.Stamp;
    Text += Entry.MD5 + "\t" + std::to_string(S.Device) + "\t" + std::to_string(S.Inode) + "\t" +
            std::to_string(S.Size) + "\t" + std::to_string(S.ModifiedNs) + "\t" + std::to_string(S.ChangedNs) + "\t" +
            Path + "\n";
  }
  try {
    if (Text.size() == Empty) {
      DeleteFileAt(FRecordFile);
    } else {
      ForceDirectories(ExtractFilePath(FRecordFile));
      WriteFileAtomic(FRecordFile, Text);
    }
    // On failure FChanged stays set, so a later Save tries again.
    FChanged = false;
  } catch (const EOrvoError&) {
  }
}

int TSourceHashes::Reused() const {
  const std::lock_guard<std::mutex> Guard(FLock);
  return FReused;
}
