/*
 * Picks the extensions to declare from a file listing and writes web.config with one mimeMap line
 * per declared extension.
 */
#include "app/WebConfig.h"

#include "support/Streams.h"
#include "support/TextUtil.h"

#include <set>

namespace {

bool CanDeclare(const std::string& Ext) {
  if (Utf16ToUtf8(Utf8ToUtf16(Ext)) != Ext) return false;  // not valid UTF-8
  for (const char C : Ext) {
    const auto Byte = static_cast<unsigned char>(C);
    if (Byte < 0x20 || Byte == 0x7F || C == '&' || C == '<' || C == '>' || C == '"' || C == '\'') return false;
  }
  return true;
}

}  // namespace

TWebConfigExtensions WebConfigExtensions(const std::vector<std::string>& Paths) {
  TWebConfigExtensions Result;
  // ".Z" is in the set from the start, so both ".z" and ".Z" are skipped. Every other extension
  // counts once by its upper-case form, so ".Txt" followed by ".TXT" keeps ".Txt" only, whether it
  // is declared or left out.
  std::set<std::string> Seen{".Z"};
  for (const std::string& Path : Paths) {
    const std::string Ext = ExtractFileExt(Path);
    if (Ext.empty() || !Seen.insert(UpperCase(Ext)).second) continue;
    (CanDeclare(Ext) ? Result.Declared : Result.LeftOut).push_back(Ext);
  }
  return Result;
}

std::string WebConfigText(const std::vector<std::string>& Extensions) {
  std::string Text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<configuration>\r\n"
      "    <system.webServer>\r\n"
      "        <staticContent>\r\n";
  for (const std::string& Ext : Extensions)
    Text += "<mimeMap fileExtension=\"" + Ext + "\" mimeType=\"application/octet-stream\" />\r\n";
  Text +=
      "        </staticContent>\r\n"
      "    </system.webServer>\r\n"
      "</configuration>\r\n";
  return Text;
}

TWebConfigExtensions WriteWebConfig(const std::string& Target, const std::vector<std::string>& Listing) {
  TWebConfigExtensions Extensions = WebConfigExtensions(Listing);
  WriteFileAtomic(Target + "web.config", WebConfigText(Extensions.Declared));
  return Extensions;
}
