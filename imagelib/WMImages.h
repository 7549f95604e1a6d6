#pragma once
// TWMImages: the common base of the image library classes. A library owns its
// open library file, the index that maps image numbers to file positions, and
// a cache of decoded textures filled on first use. Assigning FileName enters it
// into the registry (ImageLibManager); destroying it removes those entries.
//
// Index entries: > 0 is the file offset of the image's stored record, 0 means
// no image, -1 means the image's part has not been downloaded yet. The index
// holds the entries the index data really contains (at most ImageCount); images
// past them have entry 0. Cache slots follow the index, one per entry.
#include "imagelib/ImageLibManager.h"
#include "imagelib/Texture.h"
#include "support/Streams.h"

#include "support/EOrvoError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One cache entry: drawing offset, decoded texture, tick of its last use.
struct TDXImage {
  int16_t nPx = 0;
  int16_t nPy = 0;
  std::unique_ptr<TTexture> Surface;
  uint32_t dwLatestTime = 0;
};

class TWMImages {
public:
  TWMImages();
  virtual ~TWMImages();
  TWMImages(const TWMImages&) = delete;
  TWMImages& operator=(const TWMImages&) = delete;

  const std::string& FileName() const { return FFileName; }
  // Stores the name with doubled backslashes collapsed and registers the
  // library: the key is the upper-case name, without its extension when that
  // is ".DATA".
  void SetFileName(const std::string& Value);

  int32_t ImageCount() const { return FImageCount; }
  bool Empty() const { return FImageCount < 1; }
  bool VT() const { return FVT; }
  bool Important() const { return m_boImportantDown; }
  void SetImportant(bool Value) { m_boImportantDown = Value; }
  bool MiniCreate() const { return m_boMiniCreate; }
  void SetMiniCreate(bool Value) { m_boMiniCreate = Value; }
  uint32_t LastCheckFreeTick() const { return FLastCheckFreeTick; }
  void SetLastCheckFreeTick(uint32_t Value) { FLastCheckFreeTick = Value; }
  bool HasData() const { return FHasData; }
  // The open library file, or none.
  TStream* FileStream() const { return m_FileStream.get(); }

  // Opens the file and reads header and index (per format). Raises EOrvoError
  // "FileName not assigned..", "File not found:<name>" (formats that need the
  // file) or the micro-client description error; a second call does nothing.
  virtual void Initialize();
  // Releases textures, cache slots and index, and closes the file. ImageCount keeps its value.
  void Finalize();
  // Re-reads the index after the file changed on disk (per format).
  virtual void ReLoad() {}

  // True once index data has been read (false, for instance, when a .wzx is missing).
  bool IndexLoaded() const { return FIndexLoaded; }
  // Entries the index data really holds (images past them have entry 0).
  int32_t IndexEntryCount() const { return static_cast<int32_t>(m_IndexList.size()); }
  // Index entry of an image: 0 when Index < 0 or >= ImageCount. Raises
  // EOrvoError "Argument out of range" when the index data was never read.
  int32_t GetIndex(int32_t Index) const;
  // Bytes of the image's complete stored record starting at GetIndex(Index);
  // 0 when there is none. Leaves the file position unchanged.
  virtual int32_t GetImgDataSize(int32_t Index) { return 0; }
  // GetImgDataSize for a pass over many images: it answers the same while the
  // library's file stays open and unchanged, and may read the file ahead in
  // larger blocks. Use it right away; it must not outlive that file.
  virtual std::function<int32_t(int32_t)> RecordSizer() {
    return [this](int32_t Index) { return GetImgDataSize(Index); };
  }
  // The inflated payload of a compressed image, with its width and height;
  // empty when there is none. Raises EOrvoError when the payload is damaged.
  virtual std::string Extract(int32_t Index, int32_t& AWidth, int32_t& AHeight) { return {}; }

  // Width and height of an image: false with the outputs untouched when Index
  // is outside the stored index; false with zeros when the image has no record.
  bool GetImgSize(int32_t Index, int32_t& AWidth, int32_t& AHeight);
  // The same with the drawing offsets; Index is checked against ImageCount.
  bool GetImgSize(int32_t Index, int32_t& AWidth, int32_t& AHeight, int32_t& m_wPx, int32_t& m_wPy);

  // The texture of an image, decoded on first use, or none. The outputs get
  // the drawing offset when a texture is returned. An image whose part is
  // missing is requested from the registry (at most once per 10000 ms per part).
  // The texture belongs to the cache.
  TTexture* GetCachedImage(int32_t Index, int32_t& m_wPx, int32_t& m_wPy);
  TTexture* GetImageSurface(int32_t Index);
  // Frees every decoded texture of this library.
  void ClearCache();
  // Frees the textures unused for more than 16000 ms.
  void FreeOldTextures();

  // Tick of the last download request of the part holding an image. Raises
  // EOrvoError when the image has no part.
  uint32_t GetLastRequestTime(int32_t Index) const;
  void SetLastRequestTime(int32_t Index, uint32_t Tick);

protected:
  // Fills a cache entry: drawing offset and texture (left empty when decoding fails).
  virtual void LoadImageTexture(int32_t Index, int32_t Position, TDXImage& Entry) {}
  // Width and height (and offsets) of the record at Position; zeros when it
  // cannot be read. Never raises.
  virtual void ReadImageSize(int32_t Position, int32_t& Width, int32_t& Height);
  virtual void ReadImageSizeAndOffset(int32_t Position, int32_t& Width, int32_t& Height, int32_t& Px, int32_t& Py);

  // The checks that start every format's Initialize; MissingFileAllowed for
  // the formats whose file may still have to be downloaded.
  void InitializeBase(bool MissingFileAllowed);
  // Opens a library file read-only: none when it does not exist or cannot be
  // opened (then the file access hook is told).
  static std::unique_ptr<TStream> OpenLibraryFile(const std::string& FileName);
  // Opens the library's own file when no stream is open yet. Without one, a
  // library made from a micro-client description asks for its first image.
  // True when the stream is open.
  bool OpenDownloadableFile();
  // Width, height and offsets from a record that Read fills; zeros when it
  // cannot be read.
  template <class TInfo, class TRead>
  static void SizeAndOffsetOf(TRead Read, int32_t& Width, int32_t& Height, int32_t& Px, int32_t& Py) {
    Width = Height = Px = Py = 0;
    try {
      TInfo Info;
      if (!Read(Info)) return;
      Width = Info.Width;
      Height = Info.Height;
      Px = Info.Px;
      Py = Info.Py;
    } catch (const EOrvoError&) {
      Width = Height = Px = Py = 0;
    }
  }
  // Reads an index file: a header of HeaderSize bytes, then one 32-bit entry
  // per image; at most Count entries, and only those the file holds. None when
  // the file is missing or cannot be opened; raises EOrvoError when it is
  // shorter than its header.
  static std::optional<std::vector<int32_t>> LoadIndexFile(const std::string& IndexFileName, int64_t HeaderSize,
                                                           int32_t Count);
  // At most Count 32-bit entries from Start on, only those the stream holds.
  static std::vector<int32_t> ReadIndexEntries(TStream& Stream, int64_t Start, int32_t Count);
  // Installs a newly read index; Loaded is false when there was no index data.
  // Cache slots follow the index.
  void SetIndexList(std::vector<int32_t> Entries, bool Loaded);
  // Entry of an image below ImageCount, 0 past the stored entries.
  int32_t StoredEntry(int32_t Index) const;
  static void RaiseArgumentOutOfRange();

  std::string FFileName;
  int32_t FImageCount = -1;
  uint32_t FLastCheckFreeTick = 0;
  bool FHasData = false;
  std::vector<std::unique_ptr<TDXImage>> m_ImgArr;
  std::vector<int32_t> m_IndexList;
  std::unique_ptr<TStream> m_FileStream;
  bool FVT = false;
  bool m_boMiniCreate = false;
  PTImageFilePartInfoLite m_PartInfo;
  bool m_boImportantDown = false;

private:
  // The registry's LoadImage sets index entries of a library.
  friend class TWMImageLibManager;
  void FreeEntry(std::unique_ptr<TDXImage>& Slot);
  void ResizeCacheSlots(std::size_t Count);
  // Part of an image, or -1.
  int32_t PartOf(int32_t Index) const;
  bool FIndexLoaded = false;
};

// The image's stored record: the GetImgDataSize bytes at its index entry, as
// the library file holds them; empty when the image has no record. Raises
// EOrvoError when the file holds fewer bytes.
std::string ReadStoredRecord(TWMImages& Library, int32_t Index);
