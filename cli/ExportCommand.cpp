// microres export LIBRARY INDEX OUT.png: decodes one image of a library, as the
// client would draw it, and writes it as a PNG file with alpha.
#include "cli/Commands.h"
#include "imagelib/OpenImageLibrary.h"
#include "imagelib/PngCodec.h"
#include "support/EOrvoError.h"
#include "support/Platform.h"
#include "support/Streams.h"

#include <charconv>

// Reads exactly three positionals: the library path, the image index and the output file.
int RunExport(TCommandLine& Cmd) {
  Cmd.ExpectPositional(3, 3);
  const std::string& Path = Cmd.Positional()[0];
  const std::string& IndexText = Cmd.Positional()[1];
  const std::string& Output = Cmd.Positional()[2];
  int32_t Index = 0;
  // from_chars must consume the whole text. "12x" stops at the x and is refused, as are negative
  // numbers and values beyond int32.
  const auto [End, Error] = std::from_chars(IndexText.data(), IndexText.data() + IndexText.size(), Index);
  if (Error != std::errc() || End != IndexText.data() + IndexText.size() || Index < 0)
    throw TUsageError("export: INDEX is an image number from 0, not " + IndexText);

  const std::unique_ptr<TWMImages> Library = OpenImageLibrary(Path);
  // The index is checked against ImageCount, not against the number of index entries.
  if (Index >= Library->ImageCount())
    throw EOrvoError("Image " + IndexText + " is beyond the library's " + std::to_string(Library->ImageCount()) +
                     " images");
  int32_t Px = 0, Py = 0;
  // A null texture means no image could be produced. Px and Py receive the offset that is printed
  // below.
  TTexture* Texture = Library->GetCachedImage(Index, Px, Py);
  if (Texture == nullptr) {
    // The index entry tells why: -1 means not downloaded, 0 means an empty slot, and anything else
    // means undecodable. Without a loaded index the entry counts as 0.
    const int32_t Entry = Library->IndexLoaded() ? Library->GetIndex(Index) : 0;
    throw EOrvoError("Image " + IndexText + (Entry == -1  ? " has not been downloaded yet"
                                             : Entry == 0 ? " holds no image"
                                                          : " cannot be decoded"));
  }
  uint8_t* Bits = nullptr;
  int32_t Pitch = 0;
  if (!Texture->Lock(Bits, Pitch)) throw EOrvoError("Image " + IndexText + " cannot be decoded");
  // A unique_ptr with a custom deleter unlocks the texture on every exit, including when encoding
  // or writing throws.
  const std::unique_ptr<TTexture, void (*)(TTexture*)> Unlock(Texture, [](TTexture* T) { T->Unlock(); });
  WriteFileAtomic(Output, EncodePng(Bits, Texture->Width(), Texture->Height(), Pitch, true));
  Cmd.Out() << "Image " << Index << " of " << DisplayPath(Path) << " (" << Texture->Width() << " x "
            << Texture->Height() << ", offset " << Px << ", " << Py << ") written to " << DisplayPath(Output) << "\n";
  return 0;
}
