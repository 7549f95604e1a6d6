#include "parts/WzlSpliter.h"

#include "imagelib/PackageImages.h"
#include "imagelib/WZLImages.h"
#include "parts/CutRule.h"
#include "support/EOrvoError.h"
#include "support/MD5Text.h"
#include "support/Platform.h"
#include "support/Streams.h"

#include <algorithm>
#include <exception>
#include <stop_token>
#include <thread>

namespace {

TWZLDATAFormat FormatOf(TWMImages& Image) {
  if (dynamic_cast<TWZLImages*>(&Image) != nullptr) return wWZL;
  if (dynamic_cast<TWMPackageImages*>(&Image) != nullptr) return wDATA;
  throw EOrvoError("[异常] : 无法转换data wzl 格式之外的图片");
}

void AppendInt32(std::string& Buffer, int32_t Value) { Buffer.append(reinterpret_cast<const char*>(&Value), sizeof Value); }

// Writes a part file under a temporary name and renames it into place, its
// writing to the disk started but not waited for: the description, committed
// after every part, flushes them all at once. An older file of that name is
// removed just before: renaming over it would make the file system write the
// new file out to disk at once, part by part.
void WritePartFile(const std::string& FileName, const std::string& Bytes) {
  TAtomicFileStream Out(FileName);
  Out.WriteBuffer(Bytes);
  DeleteFileAt(FileName);
  Out.Commit(TCommitOrder::coBatched);
}

// Records of a part are read in one piece when the gaps between them are small.
const int64_t MaxSpanGap = 1 << 20;
// Libraries smaller than this are hashed on the cutting thread: their hash
// takes about as long as starting and joining a thread.
const int64_t SmallLibrarySize = 1 << 14;

// The MD5 text of a file, taken on a thread of its own while the caller goes
// on. Leaving the scope without Get stops the thread at its next block and
// joins it.
class TBackgroundMD5 {
public:
  using TDigest = std::function<std::string(const std::function<void(int64_t)>& Progress)>;
  TBackgroundMD5(TDigest Digest, const std::function<void()>& CheckStop)
      : FThread([this, Digest = std::move(Digest), CheckStop](std::stop_token Stop) {
          try {
            FMD5 = Digest([&](int64_t) {
              if (Stop.stop_requested()) throw EOrvoAbort();
              if (CheckStop) CheckStop();
            });
          } catch (...) {
            FError = std::current_exception();
          }
        }) {}
  std::string Get() {
    FThread.join();
    if (FError) std::rethrow_exception(FError);
    return FMD5;
  }

private:
  std::string FMD5;
  std::exception_ptr FError;
  std::jthread FThread;  // last: started once the rest exists
};

}  // namespace

TWzlSpliter::TWzlSpliter(TWMImages& Image, TSpliterHooks Hooks)
    : m_Foramt(FormatOf(Image)), m_GameImage(Image), FHooks(std::move(Hooks)) {}

void TWzlSpliter::CalcPart() {
  // The sizes are kept for the cut: sizing a record of a .data library decrypts it.
  FSizes.clear();
  const std::function<int32_t(int32_t)> SizeOf = m_GameImage.RecordSizer();
  m_PartIndex = CalcPartEnds(m_GameImage.ImageCount(), [this, &SizeOf](int32_t I) {
    FSizes.push_back(SizeOf(I));
    return FSizes.back();
  });
}

TSplitResult TWzlSpliter::SaveToDir(const std::string& sPath) {
  if (sPath.empty()) return srNoImages;
  // The part files are new names in one folder: list it once, not once per part.
  const TNameCacheScope Names;
  const std::string Name = LibraryName(m_GameImage.FileName());
  const std::string Folder = LibraryFolderPath(sPath, Name);
  const std::string MiniDataPath = MiniDataFilePath(Folder, Name);
  const std::string Recorded = RecordedMD5(MiniDataPath);
  std::string MD5;
  if (!Recorded.empty()) {
    MD5 = LibraryMD5([this](int64_t) {
      if (FHooks.CheckStop) FHooks.CheckStop();
    });
    if (MD5 == Recorded) return srUpToDate;
  }
  if (m_GameImage.ImageCount() > MaxMiniDataImageCount)
    throw EOrvoError("图片数量 " + std::to_string(m_GameImage.ImageCount()) + " 超出可以分割的范围 : " +
                     m_GameImage.FileName());
  CalcPart();
  if (!DirectoryExists(Folder)) ForceDirectories(Folder);
  if (m_GameImage.ImageCount() <= 0) return srNoImages;
  if (MD5.empty() && SmallLibrary()) {
    // Nothing recorded, and hashing takes less than starting a thread: in turn.
    CutParts(Folder, Name);
    MD5 = LibraryMD5([this](int64_t) {
      if (FHooks.CheckStop) FHooks.CheckStop();
    });
  } else if (MD5.empty()) {
    // Nothing recorded: the library is cut whatever its MD5, which is taken meanwhile.
    TBackgroundMD5 Hash([this](const auto& Progress) { return LibraryMD5(Progress); }, FHooks.CheckStop);
    CutParts(Folder, Name);
    MD5 = Hash.Get();
  } else {
    CutParts(Folder, Name);
  }
  SaveMiniData(MiniDataPath, MD5);
  return srCut;
}

bool TWzlSpliter::SmallLibrary() const {
  TStream* File = m_GameImage.FileStream();
  return File != nullptr && File->Size() < SmallLibrarySize;
}

std::string TWzlSpliter::LibraryMD5(const std::function<void(int64_t)>& Progress) const {
  return FHooks.SourceMD5 ? FHooks.SourceMD5(m_GameImage.FileName(), Progress)
                          : GetFileMD5(m_GameImage.FileName(), Progress);
}

std::string TWzlSpliter::RecordedMD5(const std::string& MiniDataPath) {
  if (!FileExists(MiniDataPath)) return {};
  try {
    TFileStream File(MiniDataPath, TFileMode::fmOpenRead);
    const int64_t HeaderSize = MiniDataHeaderSize(m_Foramt);
    std::string Header(static_cast<std::size_t>(HeaderSize), '\0');
    if (File.Read(Header.data(), HeaderSize) < HeaderSize) return {};
    return Header.substr(MiniDataMD5Offset, MiniDataMD5Size);
  } catch (const EOrvoError&) {
    return {};
  }
}

void TWzlSpliter::CutParts(const std::string& Folder, const std::string& Name) {
  std::string Buffer;
  for (int32_t Part = 0; Part < static_cast<int32_t>(m_PartIndex.size()); ++Part) {
    Buffer.clear();
    AppendInt32(Buffer, static_cast<int32_t>(MiniFileMagic));
    BuildPart(Part, Buffer);
    WritePartFile(PartFilePath(Folder, Name, m_Foramt, Part), Buffer);
    if (FHooks.Progress) FHooks.Progress(static_cast<int64_t>(Buffer.size()));
    if (FHooks.ProcessMessages) FHooks.ProcessMessages();
  }
}

// A part that cannot be built has one way out: the message box names the
// image, the error names the part, and the part file is not written.
void TWzlSpliter::BuildPart(int32_t Part, std::string& Buffer) {
  const int32_t StartIndex = Part == 0 ? 0 : m_PartIndex[Part - 1] + 1;
  try {
    WriteImages(StartIndex, m_PartIndex[Part], Buffer);
  } catch (const EOrvoAbort&) {
    throw;
  } catch (const EOrvoError& E) {
    if (FHooks.ShowErrorMessage) FHooks.ShowErrorMessage(E.what());
    throw EOrvoError("BuildPart Error !Part : " + std::to_string(Part));
  }
}

// Appends the Length field and stored bytes of images First..Last. The records
// are checked in index order; the first one that cannot be read is named in
// the error raised.
void TWzlSpliter::WriteImages(int32_t First, int32_t Last, std::string& Buffer) {
  struct TRecord {
    int32_t Offset, Size;
  };
  std::vector<TRecord> Records;
  int64_t SpanStart = INT64_MAX, SpanEnd = 0, Bytes = 0;
  int32_t Index = First;
  try {
    TStream* File = m_GameImage.FileStream();
    const int64_t FileSize = File != nullptr ? File->Size() : 0;
    for (; Index <= Last; ++Index) {
      if (Index < 0 || Index >= m_GameImage.ImageCount()) throw EOrvoError("List index out of bounds");
      const int32_t Offset = m_GameImage.GetIndex(Index);
      const int32_t Size = Offset < 1 ? 0 : Index < static_cast<int32_t>(FSizes.size()) ? FSizes[Index]
                                                                                         : m_GameImage.GetImgDataSize(Index);
      // The record must lie inside the library before room is made for it.
      if (Offset >= 1 && Size != 0 && (File == nullptr || Size < 0 || Offset + int64_t{Size} > FileSize))
        throw EOrvoError("Stream read error");
      Records.push_back({Offset, Size});
      if (Size > 0) {
        SpanStart = std::min<int64_t>(SpanStart, Offset);
        SpanEnd = std::max<int64_t>(SpanEnd, Offset + int64_t{Size});
        Bytes += Size;
      }
    }
    Index = First;
    // One read for the whole part when its records lie close together.
    const bool OneRead = Bytes > 0 && SpanEnd - SpanStart <= Bytes + MaxSpanGap;
    if (OneRead) {
      FSpan.resize(static_cast<std::size_t>(SpanEnd - SpanStart));
      File->SetPosition(SpanStart);
      File->ReadBuffer(FSpan.data(), SpanEnd - SpanStart);
    }
    Buffer.reserve(Buffer.size() + Records.size() * 4 + static_cast<std::size_t>(Bytes));
    for (const TRecord& R : Records) {
      AppendInt32(Buffer, R.Size);
      if (R.Size > 0) {
        if (OneRead) {
          Buffer.append(FSpan, static_cast<std::size_t>(R.Offset - SpanStart), static_cast<std::size_t>(R.Size));
        } else {
          File->SetPosition(R.Offset);
          Buffer.resize(Buffer.size() + static_cast<std::size_t>(R.Size));
          File->ReadBuffer(Buffer.data() + Buffer.size() - R.Size, R.Size);
        }
      }
      ++Index;
    }
  } catch (const EOrvoError& E) {
    throw EOrvoError(std::string(E.what()) + " : nIndex : " + std::to_string(Index));
  }
}

void TWzlSpliter::SaveMiniData(const std::string& MiniDataPath, const std::string& MD5) {
  TMiniDataDescription D;
  D.Format = m_Foramt;
  D.MD5 = MD5;
  D.ImageCount = m_GameImage.ImageCount();
  D.PartEnds = m_PartIndex;
  if (m_Foramt == wDATA) {
    // Bytes the library file does not hold stay zero.
    TStream& File = *m_GameImage.FileStream();
    File.SetPosition(0);
    File.Read(D.DataHeader.data(), DataHeaderBlockSize);
  }
  // The part files it describes reach the disk first.
  WriteFileAtomic(MiniDataPath, MiniDataBytes(D), TCommitOrder::coNamesOthers);
}
