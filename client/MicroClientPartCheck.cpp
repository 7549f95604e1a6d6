/*
 * Checks a downloaded part file before it is merged. ReadPartFile splits the bytes into one record
 * per image from StartIndex to EndIndex, and CheckPartBytes then requires the last record to end
 * exactly at the end of the bytes. Each non-empty record goes to the checker for its library's
 * format. A WZL record is a TWZLImageInfo header followed by either a zlib payload of the recorded
 * Length or raw pixels sized Width*Height*bytes per pixel. A .data record is a versioned header,
 * encrypted for non-zero versions, followed by a PNG or zlib payload. Every fault is raised as an
 * EOrvoError that names the absolute image index.
 */
#include "client/MicroClientPartCheck.h"

#include "imagelib/ImageRecords.h"
#include "imagelib/InflateBuffer.h"
#include "imagelib/PackageImages.h"
#include "parts/PartFile.h"
#include "support/EOrvoError.h"
#include "support/PasswordCodec.h"

#include <cstring>
#include <string>

namespace {

constexpr std::string_view PngSignature("\x89PNG\r\n\x1a\n", 8);

// Puts the absolute image index in front of the reason, so the operator can find the image in its
// library.
[[noreturn]] void Refuse(int32_t Image, const std::string& Why) {
  throw EOrvoError("Image " + std::to_string(Image) + " of the part: " + Why);
}

// Rows may carry any padding, so the stream is only held to what a payload of
// its length can produce (and the texture limit).
void CheckInflates(std::string_view Payload, int32_t Image) {
  try {
    const int64_t Length = static_cast<int64_t>(Payload.size());
    // The inflate cap comes from the payload's own length through PayloadInflateLimit, so a short
    // payload cannot expand without bound. Any inflate error is raised again with the image
    // number.
    InflateBuffer(Payload.data(), Length, 0, PayloadInflateLimit(Length));
  } catch (const EOrvoError& E) {
    Refuse(Image, std::string("damaged pixel data (") + E.what() + ")");
  }
}

void CheckWzlRecord(std::string_view Record, int32_t Image) {
  TWZLImageInfo Info;
  // The header is copied out with memcpy rather than cast, because the view's bytes have no
  // alignment guarantee. A record too short for the header is refused before the copy.
  if (Record.size() < sizeof Info) Refuse(Image, "shorter than its record header");
  std::memcpy(&Info, Record.data(), sizeof Info);
  const int32_t Bits = WzlBitsOfFormat(Info.Format);
  if (Info.Width < 0 || Info.Height < 0) Refuse(Image, "negative size");
  const std::string_view Payload = Record.substr(sizeof Info);
  // A positive Length marks a compressed payload. It must fill the rest of the record exactly and
  // inflate whole; otherwise the record holds raw pixels.
  if (Info.Length > 0) {
    if (Payload.size() != Info.Length) Refuse(Image, "length does not match its record");
    CheckInflates(Payload, Image);
    return;
  }
  // For raw pixels, an unknown format (Bits 0) is refused. A 16-bit image of 10×4 must leave
  // exactly 10*4*2 = 80 bytes after the header. The product is computed in 64 bits so that large
  // sizes cannot overflow.
  if (Bits == 0 || static_cast<int64_t>(Payload.size()) != int64_t{Info.Width} * Info.Height * (Bits / 8))
    Refuse(Image, "raw pixels do not match its record");
}

void CheckDataRecord(std::string_view Record, uint16_t XVersion, int32_t Image) {
  // The stored header size depends on the record version, and zero means TWMPackageImages knows no
  // records for that version.
  const int32_t Stored = TWMPackageImages::StoredInfoSize(XVersion);
  if (Stored == 0) Refuse(Image, "the library's record version " + std::to_string(XVersion) + " has no records");
  if (static_cast<int64_t>(Record.size()) < Stored) Refuse(Image, "shorter than its record header");
  // Version 0 headers are plain. Otherwise only the Stored header bytes are decrypted, never the
  // payload: version 1 uses its own password and every other version uses the second one.
  const std::string Plain =
      XVersion == 0 ? std::string(Record.substr(0, Stored))
                    : DecryptBuffer(Record.data(), Stored, XVersion == 1 ? DataRecordPasswordV1 : DataRecordPasswordV2);
  TDataImageInfo Info;
  std::memcpy(&Info, Plain.data(), sizeof Info);
  const std::string_view Payload = Record.substr(Stored);
  if (Payload.size() != Info.Length) Refuse(Image, "length does not match its record");
  // A PNG payload is checked only for its leading signature and is never decoded. Every other
  // payload type is treated as zlib.
  if (Info.PayloadType == DataPayloadPng) {
    if (!Payload.starts_with(PngSignature)) Refuse(Image, "not a PNG image");
    return;
  }
  CheckInflates(Payload, Image);
}

}  // namespace

void CheckPartBytes(std::string_view Part, const TExpectedPart& Spec) {
  // Only WZL and .data libraries have record checkers, so any other format is refused before any
  // parsing.
  if (Spec.Format != wWZL && Spec.Format != wDATA) throw EOrvoError("Part of a library of unknown format");
  std::vector<TPartImage> Images;
  try {
    Images = ReadPartFile(Part, Spec.StartIndex, Spec.EndIndex);
  } catch (const EOrvoError& E) {
    throw EOrvoError("Part of images " + std::to_string(Spec.StartIndex) + ".." + std::to_string(Spec.EndIndex) +
                     " is cut short or is no part file (" + std::to_string(Part.size()) + " bytes): " + E.what());
  }
  // With no images the part is only its 4-byte magic; otherwise it must end where the last record
  // ends. For example, a last record at offset 100 with length 50 inside a 160-byte part is
  // reported as 10 bytes after its last image.
  const int64_t End = Images.empty() ? 4 : Images.back().Offset + Images.back().Length;
  if (End != static_cast<int64_t>(Part.size()))
    throw EOrvoError("Part holds " + std::to_string(static_cast<int64_t>(Part.size()) - End) +
                     " bytes after its last image");
  for (std::size_t I = 0; I < Images.size(); ++I) {
    // An empty record stands for an absent image and has nothing to check.
    if (Images[I].Length == 0) continue;
    const std::string_view Record = Part.substr(static_cast<std::size_t>(Images[I].Offset), Images[I].Length);
    const int32_t Image = Spec.StartIndex + static_cast<int32_t>(I);
    if (Spec.Format == wWZL)
      CheckWzlRecord(Record, Image);
    else
      CheckDataRecord(Record, Spec.XVersion, Image);
  }
}
