// microres inspect FILE [--json]: what a file of the client or the target
// holds. The kind of file decides which report is printed; each kind has its
// own report function, found through the table below.
#include "cli/Commands.h"
#include "cli/Json.h"
#include "cli/InspectPackageKinds.h"
#include "imagelib/OpenImageLibrary.h"
#include "imagelib/PackageImages.h"
#include "imagelib/WILImages.h"
#include "support/Platform.h"
#include "support/TextUtil.h"

#include <cstdio>
#include <functional>

namespace {

// One header field; Ansi values hold the file's bytes in the ANSI code page.
struct THeaderField {
  std::string Name;   // JSON name
  std::string Label;  // text label
  std::string Value;
  // When true, Value goes into JSON unquoted, so it must already be JSON text: digits, or
  // true/false for indexRead. Number takes precedence over Ansi.
  bool Number;
  bool Ansi = false;

  std::string Json() const { return Number ? Value : Ansi ? JsonAnsiString(Value) : JsonString(Value); }
  std::string Text() const { return Ansi ? AnsiToUtf8(Value) : Value; }
};

// TWMPackageImages libraries report their header record, and all others report a title read from
// the file stream. TWILImages libraries add bit depth and layout. Every library ends with the
// index state.
std::vector<THeaderField> HeaderFields(TWMImages& Library) {
  std::vector<THeaderField> Fields;
  const auto Add = [&](const char* Name, const char* Label, const std::string& Value, bool Number) {
    Fields.push_back({Name, Label, Value, Number});
  };
  const auto AddAnsi = [&](const char* Name, const char* Label, const std::string& Value) {
    Fields.push_back({Name, Label, Value, false, true});
  };
  if (auto* Data = dynamic_cast<TWMPackageImages*>(&Library)) {
    const TPackDataHeader Header = Data->DataHeader();
    // Title and password are byte arrays inside the header record, so ShortString receives each
    // one with its array size.
    AddAnsi("title", "Title", ShortString(Header.Title, sizeof Header.Title));
    Add("headerImageCount", "Header image count", std::to_string(Header.ImageCount), true);
    Add("indexOffset", "Index offset", std::to_string(Header.IndexOffSet), true);
    Add("version", "Record version", std::to_string(Header.XVersion), true);
    AddAnsi("password", "Header password", ShortString(Header.Password, sizeof Header.Password));
  } else {
    AddAnsi("title", "Title", ReadPlainTitle(*Library.FileStream()));
  }
  if (auto* Wil = dynamic_cast<TWILImages*>(&Library)) {
    Add("bits", "Bits per pixel", std::to_string(Wil->BitCount()), true);
    // Version 1 is shown as the old layout, and any other value as current.
    Add("layout", "Layout", Wil->Version() == 1 ? "old" : "current", false);
  }
  // Marked as a number so the JSON gets a bare true or false instead of a quoted string.
  Add("indexRead", "Index read", Library.IndexLoaded() ? "true" : "false", true);
  Add("indexEntries", "Index entries", std::to_string(Library.IndexEntryCount()), true);
  return Fields;
}

struct TImageRow {
  int32_t Index, Entry, Size, Width, Height, Px, Py;
};

// One row per index entry, not per image, so images past IndexEntryCount get no row. Width, height
// and offset start at 0 and are filled by GetImgSize.
std::vector<TImageRow> ImageRows(TWMImages& Library) {
  std::vector<TImageRow> Rows;
  for (int32_t I = 0; I < Library.IndexEntryCount(); ++I) {
    TImageRow Row{I, Library.GetIndex(I), Library.GetImgDataSize(I), 0, 0, 0, 0};
    Library.GetImgSize(I, Row.Width, Row.Height, Row.Px, Row.Py);
    Rows.push_back(Row);
  }
  return Rows;
}

void InspectImageLibrary(TCommandLine& Cmd, const std::string& Path) {
  const std::unique_ptr<TWMImages> Library = OpenImageLibrary(Path);
  const std::vector<THeaderField> Fields = HeaderFields(*Library);
  const std::vector<TImageRow> Rows = ImageRows(*Library);
  std::ostream& Out = Cmd.Out();
  if (Cmd.Flag("--json")) {
    Out << "{\"kind\":\"library\",\"path\":" << JsonString(Path) << ",\"format\":\"" << LibraryFormatName(*Library)
        << "\",\"imageCount\":" << Library->ImageCount();
    for (const THeaderField& F : Fields) Out << ",\"" << F.Name << "\":" << F.Json();
    Out << ",\"images\":[";
    for (std::size_t I = 0; I < Rows.size(); ++I) {
      const TImageRow& R = Rows[I];
      Out << (I > 0 ? "," : "") << "{\"index\":" << R.Index << ",\"entry\":" << R.Entry << ",\"size\":" << R.Size
          << ",\"width\":" << R.Width << ",\"height\":" << R.Height << ",\"px\":" << R.Px << ",\"py\":" << R.Py << "}";
    }
    Out << "]}\n";
    return;
  }
  char Line[160];
  Out << "Library:            " << DisplayPath(Path) << "\n"
      << "Format:             " << LibraryFormatName(*Library) << "\n"
      << "Images:             " << Library->ImageCount() << "\n";
  for (const THeaderField& F : Fields) {
    // The label plus its colon is padded to 20 columns so these values line up under the fixed
    // labels printed above.
    std::snprintf(Line, sizeof Line, "%-20s", (F.Label + ":").c_str());
    Out << Line << F.Text() << "\n";
  }
  // When the index ends before ImageCount, the images from IndexEntryCount up have no row, and
  // this note says so.
  if (Library->IndexEntryCount() < Library->ImageCount())
    Out << "Images from " << Library->IndexEntryCount() << " on have no index entry (no image).\n";
  if (Rows.empty()) return;
  Out << "\n  Index       Entry       Size  Width Height     Px     Py\n";
  for (const TImageRow& R : Rows) {
    // An entry of -1 marks an image not yet downloaded and 0 an empty slot, the same meanings the
    // export command reports.
    std::snprintf(Line, sizeof Line, "%7d %11d %10d %6d %6d %6d %6d%s\n", R.Index, R.Entry, R.Size, R.Width, R.Height,
                  R.Px, R.Py, R.Entry == -1 ? "  (not downloaded)" : R.Entry == 0 ? "  (no image)" : "");
    Out << Line;
  }
}

bool IsImageLibrary(const std::string& Path) {
  // Matched by extension alone, without case, and without reading the file.
  const std::string Ext = UpperCase(ExtractFileExt(Path));
  return Ext == ".WZL" || Ext == ".DATA" || Ext == ".WIL" || Ext == ".WIS";
}

struct TInspectKind {
  std::function<bool(const std::string& Path)> Matches;
  std::function<void(TCommandLine& Cmd, const std::string& Path)> Inspect;
};

const std::vector<TInspectKind>& InspectKinds() {
  // Kinds are tried in order and the first match wins. The table is built once, on the first call.
  static const std::vector<TInspectKind> Kinds = {
      {IsImageLibrary, InspectImageLibrary},
      {IsPackageKind, InspectPackageKindCommand},
  };
  return Kinds;
}

}  // namespace

int RunInspect(TCommandLine& Cmd) {
  Cmd.ExpectPositional(1, 1);
  const std::string& Path = Cmd.Positional()[0];
  // A path that matches no kind is reported as a usage error rather than as a damaged file.
  for (const TInspectKind& Kind : InspectKinds())
    if (Kind.Matches(Path)) {
      Kind.Inspect(Cmd, Path);
      return 0;
    }
  throw TUsageError("inspect: no report for files like " + Path);
}
