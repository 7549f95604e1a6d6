/*
 * Reports on .MiniData description files and on the numbered part files they describe, and sends
 * each package kind to its report by extension. A description lists where each part ends, and
 * PartRanges turns those ends into inclusive image ranges that both reports share. A part file is
 * never read alone. Its number and format come from its extension, and the description is looked
 * up beside it under the library name. The description's format and part count must agree before
 * ReadPartFile splits the bytes into images.
 */
#include "cli/InspectPackageKinds.h"

#include "imagelib/PackageImages.h"
#include "parts/MiniDataFormat.h"
#include "parts/PartFile.h"
#include "support/EOrvoError.h"
#include "support/Platform.h"
#include "support/TextUtil.h"

#include <cctype>

namespace {

// Any format other than wDATA, wNone included, is named WZL.
const char* FormatName(TWZLDATAFormat Format) { return Format == wDATA ? "DATA" : "WZL"; }

TMiniDataDescription ReadDescriptionFile(const std::string& Path) {
  // The whole file is read into memory and parsed from there.
  TMemoryStream Stream(ReadWholeFile(Path));
  return ReadMiniData(Stream);
}

// First and last image of each part.
std::vector<std::pair<int32_t, int32_t>> PartRanges(const TMiniDataDescription& D) {
  // Each part starts one after the previous end, and the first starts at 0. Ends {99, 249} give
  // parts 0-99 and 100-249, and an empty list gives no parts.
  std::vector<std::pair<int32_t, int32_t>> Ranges;
  int32_t Start = 0;
  for (const int32_t End : D.PartEnds) {
    Ranges.emplace_back(Start, End);
    Start = End + 1;
  }
  return Ranges;
}

// The part number of a part file name (Items.old.wzl12 gives 12, format wWZL); -1 for other names.
int32_t PartNumberOf(const std::string& Path, TWZLDATAFormat& Format) {
  const std::string Ext = UpperCase(ExtractFileExt(Path));
  for (const TWZLDATAFormat F : {wWZL, wDATA}) {
    const std::string Kind = UpperCase(PartExtension(F));
    // The extension must be the part extension followed by one to nine characters. Nine digits
    // always fit a 32-bit int, so stoi cannot overflow. An extension of the part kind alone has no
    // digits and is skipped.
    if (Ext.size() <= Kind.size() || Ext.size() > Kind.size() + 9 || Ext.compare(0, Kind.size(), Kind) != 0) continue;
    const std::string Digits = Ext.substr(Kind.size());
    bool AllDigits = true;
    for (const char C : Digits) AllDigits = AllDigits && std::isdigit(static_cast<unsigned char>(C));
    if (!AllDigits) continue;
    // Format is written only on a match, so callers keep their wNone for other names.
    Format = F;
    return std::stoi(Digits);
  }
  return -1;
}

}  // namespace

bool IsPackageKind(const std::string& Path) {
  const std::string Ext = UpperCase(ExtractFileExt(Path));
  TWZLDATAFormat Format = wNone;
  // Part files are recognized by name only. Whether a description exists is checked later, in
  // InspectPartFile.
  return Ext == ".MINIDATA" || Ext == ".Z" || Ext == ".ORVOVER" || PartNumberOf(Path, Format) >= 0;
}

void InspectPackageKind(const TInspectRequest& Request, std::ostream& Out) {
  const std::string Ext = UpperCase(ExtractFileExt(Request.Path));
  if (Ext == ".MINIDATA") return InspectMiniData(Request, Out);
  if (Ext == ".Z") return InspectZFile(Request, Out);
  if (Ext == ".ORVOVER") return InspectPackage(Request, Out);
  // Any other name that passed IsPackageKind is treated as a part file. Names that are not part
  // files fail there with EOrvoError.
  InspectPartFile(Request, Out);
}

void InspectPackageKindCommand(TCommandLine& Cmd, const std::string& Path) {
  InspectPackageKind({Path, Cmd.Flag("--json"), Cmd.Option("--password")}, Cmd.Out());
}

void InspectMiniData(const TInspectRequest& Request, std::ostream& Out) {
  const TMiniDataDescription D = ReadDescriptionFile(Request.Path);
  const auto Ranges = PartRanges(D);
  char Magic[16];
  // The format's magic is shown as eight upper-case hex digits.
  std::snprintf(Magic, sizeof Magic, "%08X", MiniDataMagic(D.Format));
  std::optional<TPackDataHeader> Header;
  // Only DATA descriptions have their header block parsed. It goes through TWMPackageImages' own
  // header reader, from a memory stream.
  if (D.Format == wDATA) {
    TMemoryStream Block(std::string(D.DataHeader.begin(), D.DataHeader.end()));
    Header = TWMPackageImages::ReadFileHeader(Block);
  }
  if (Request.Json) {
    Out << "{\"kind\":\"MiniData\",\"path\":" << JsonString(Request.Path) << ",\"format\":\"" << FormatName(D.Format)
        << "\",\"magic\":\"" << Magic << "\",\"md5\":" << JsonString(D.MD5) << ",\"imageCount\":" << D.ImageCount
        << ",\"partCount\":" << Ranges.size() << ",\"parts\":[";
    for (std::size_t P = 0; P < Ranges.size(); ++P)
      Out << (P > 0 ? "," : "") << "{\"part\":" << P << ",\"start\":" << Ranges[P].first << ",\"end\":" << Ranges[P].second
          << "}";
    Out << "]";
    if (Header)
      Out << ",\"dataHeader\":{\"title\":" << JsonAnsiString(ShortString(Header->Title, sizeof Header->Title))
          << ",\"imageCount\":" << Header->ImageCount << ",\"indexOffset\":" << Header->IndexOffSet
          << ",\"version\":" << Header->XVersion
          << ",\"password\":" << JsonAnsiString(ShortString(Header->Password, sizeof Header->Password)) << "}";
    Out << "}\n";
    return;
  }
  Out << "Description: " << DisplayPath(Request.Path) << "\n"
      << "Format:      " << FormatName(D.Format) << " (magic " << Magic << ")\n"
      << "MD5:         " << D.MD5 << "\n"
      << "Images:      " << D.ImageCount << "\n"
      << "Parts:       " << Ranges.size() << "\n";
  for (std::size_t P = 0; P < Ranges.size(); ++P)
    Out << "  part " << P << ": images " << Ranges[P].first << "-" << Ranges[P].second << "\n";
  if (Header)
    Out << "Header:      title \"" << AnsiToUtf8(ShortString(Header->Title, sizeof Header->Title)) << "\", " << Header->ImageCount
        << " images, index at " << Header->IndexOffSet << ", record version " << Header->XVersion << ", password \""
        << AnsiToUtf8(ShortString(Header->Password, sizeof Header->Password)) << "\"\n";
}

void InspectPartFile(const TInspectRequest& Request, std::ostream& Out) {
  TWZLDATAFormat Format = wNone;
  const int32_t Part = PartNumberOf(Request.Path, Format);
  if (Part < 0) throw EOrvoError("not a part file name (Name.wzlN or Name.dataN): " + DisplayPath(Request.Path));
  // The description is sought in the part file's folder, under the library name taken from the
  // part file's path.
  const std::string DescriptionPath = MiniDataFilePath(ExtractFilePath(Request.Path), LibraryName(Request.Path));
  if (!FileExists(DescriptionPath))
    throw EOrvoError("a part file is read with its description, and there is none: " + DisplayPath(DescriptionPath));
  const TMiniDataDescription D = ReadDescriptionFile(DescriptionPath);
  // A part file beside a description of the other format is refused rather than split with that
  // description's ranges.
  if (D.Format != Format)
    throw EOrvoError("the description beside it describes a " + std::string(FormatName(D.Format)) + " library");
  const auto Ranges = PartRanges(D);
  // Part numbers count from 0, so a description with 3 parts accepts parts 0 to 2.
  if (Part >= static_cast<int32_t>(Ranges.size()))
    throw EOrvoError("the description has " + std::to_string(Ranges.size()) + " parts, not part " + std::to_string(Part));
  const auto [Start, End] = Ranges[static_cast<std::size_t>(Part)];
  const std::string Bytes = ReadWholeFile(Request.Path);
  const std::vector<TPartImage> Images = ReadPartFile(Bytes, Start, End);
  // Used runs to the end of the last image, or is 4 when there are no images. For example, a last
  // image at offset 100 of 50 bytes in a 160-byte file leaves 10 trailing bytes.
  const int64_t Used = Images.empty() ? 4 : Images.back().Offset + Images.back().Length;
  const int64_t Trailing = static_cast<int64_t>(Bytes.size()) - Used;
  if (Request.Json) {
    Out << "{\"kind\":\"part\",\"path\":" << JsonString(Request.Path) << ",\"format\":\"" << FormatName(Format)
        << "\",\"part\":" << Part << ",\"start\":" << Start << ",\"end\":" << End << ",\"images\":[";
    for (std::size_t I = 0; I < Images.size(); ++I)
      Out << (I > 0 ? "," : "") << "{\"index\":" << Start + static_cast<int32_t>(I) << ",\"length\":" << Images[I].Length
          << "}";
    Out << "],\"trailingBytes\":" << Trailing << "}\n";
    return;
  }
  Out << "Part file:   " << DisplayPath(Request.Path) << "\n"
      << "Part:        " << Part << " of " << Ranges.size() << ", images " << Start << "-" << End << " ("
      << DisplayPath(DescriptionPath) << ")\n";
  for (std::size_t I = 0; I < Images.size(); ++I)
    Out << "  image " << Start + static_cast<int32_t>(I) << ": " << Images[I].Length << " bytes\n";
  if (Trailing > 0) Out << "Trailing:    " << Trailing << " bytes after the last image (ignored)\n";
}
