#pragma once
// TWzlSpliter cuts one open image library (a TWZLImages or a TWMPackageImages)
// into part files and a .MiniData description under an output folder. The
// library is the caller's: it must be initialised, and the splitter never
// closes or frees it. A library whose description already records the
// library file's MD5 is not cut again.
//
// Every part file and the description are written under a temporary name and
// renamed into place (an older part file of the same name is removed just
// before); the description goes last, once every part file is on the disk, so
// it only ever describes part files that are complete, even after a power
// cut. Older part files with higher numbers are left where they are.
//
// Each part is read with one read where its records lie together, and memory
// stays at about one part whatever the library's size. When no description
// records an earlier MD5, the library is hashed on a second thread while it
// is cut, so the hash costs no extra time; a cut that fails or is stopped ends
// that thread at its next block.
#include "imagelib/WMImages.h"
#include "parts/MiniDataFormat.h"
#include "support/MD5Text.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What the splitter needs of the window.
struct TSpliterHooks {
  // Runs between two part files so the window stays responsive (may raise EOrvoAbort).
  std::function<void()> ProcessMessages;
  // The message box that names an image whose bytes could not be read.
  std::function<void(const std::string&)> ShowErrorMessage;
  // Hears the bytes of image records written with each part file.
  std::function<void(int64_t)> Progress;
  // The MD5 text of the library file (GetFileMD5 when empty).
  TFileMD5Source SourceMD5;
  // Raises EOrvoAbort once the cut is given up; asked between the blocks the
  // library's MD5 is taken from, on whichever thread takes it.
  std::function<void()> CheckStop;
};

// What SaveToDir did, with the numbers the build's log has always used.
enum TSplitResult {
  srCut = 0,       // part files and description written
  srUpToDate = 1,  // the description records the library's MD5: nothing written
  srNoImages = 2   // sPath empty, or a library without images: only its folder created
};

class TWzlSpliter {
public:
  // Raises EOrvoError "[异常] : 无法转换data wzl 格式之外的图片" for a library
  // of any other class.
  explicit TWzlSpliter(TWMImages& Image, TSpliterHooks Hooks = {});

  // Fills PartIndex by the cut rule.
  void CalcPart();
  // Cuts the library under sPath (a folder path ending with a backslash).
  // Raises EOrvoError "BuildPart Error !Part : %d" when an image of a part
  // cannot be read (that part and the description are not written), and the
  // file system's errors.
  TSplitResult SaveToDir(const std::string& sPath);

  TWZLDATAFormat Format() const { return m_Foramt; }
  const std::vector<int32_t>& PartIndex() const { return m_PartIndex; }

private:
  // The MD5 text an existing description records; empty when there is none
  // or it cannot be read whole.
  std::string RecordedMD5(const std::string& MiniDataPath);
  void CutParts(const std::string& Folder, const std::string& Name);
  void BuildPart(int32_t Part, std::string& Buffer);
  void WriteImages(int32_t First, int32_t Last, std::string& Buffer);
  void SaveMiniData(const std::string& MiniDataPath, const std::string& MD5);
  // True when the library is small enough to hash on the cutting thread.
  bool SmallLibrary() const;
  // The library file's MD5 text, through the SourceMD5 hook when there is one.
  std::string LibraryMD5(const std::function<void(int64_t)>& Progress) const;

  TWZLDATAFormat m_Foramt;
  TWMImages& m_GameImage;
  std::vector<int32_t> m_PartIndex;
  std::vector<int32_t> FSizes;  // GetImgDataSize of every image, from CalcPart
  std::string FSpan;            // the library bytes of the part being built
  TSpliterHooks FHooks;
};
