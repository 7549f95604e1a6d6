/*
 * Reports what a package file holds: its packed and inflated sizes, the length of its password
 * block, each MiniData description with format, image and part counts and MD5, and each .z file
 * digest. The file is first loaded through TMiniResFilePackage, and its body is then inflated and
 * split into entries again for the listing. Whether the password opens the package is reported
 * only when one was given.
 */
#include "cli/InspectPackageKinds.h"

#include "package/MiniResFilePackage.h"
#include "package/PackageBody.h"
#include "support/Platform.h"

void InspectPackage(const TInspectRequest& Request, std::ostream& Out) {
  const std::string Packed = ReadWholeFile(Request.Path);
  // The whole load checks every entry; the password only when one was given.
  TMiniResFilePackage Package;
  // Password checking is on only when a password was given. Otherwise an empty password is passed
  // and Inited is never asked.
  Package.SetCheckPassword(Request.Password.has_value());
  TMemoryStream Stream(Packed);
  Package.LoadPackageFromStream(Stream, Request.Password.value_or(""));
  const std::string Body = InflatePackage(Packed);
  const TPackageBody Entries = ReadPackageBody(Body);

  struct TDescription {
    // Points into Entries, which is declared first and never changed, so the pointer stays valid
    // while Descriptions is used.
    const TPackageEntry* Entry;
    TMiniDataDescription D;
  };
  std::vector<TDescription> Descriptions;
  for (const TPackageEntry& E : Entries.Descriptions) {
    TMemoryStream Bytes(E.Content);
    Descriptions.push_back({&E, ReadMiniData(Bytes)});
  }
  // Three outcomes for the text report: no password given, opened, or refused.
  const char* Opens = !Request.Password ? "not checked" : Package.Inited() ? "yes" : "no";

  if (Request.Json) {
    Out << "{\"kind\":\"package\",\"path\":" << JsonString(Request.Path) << ",\"packedSize\":" << Packed.size()
        << ",\"bodySize\":" << Body.size() << ",\"passwordBlockLength\":" << Entries.PasswordBlock.size();
    // With no password given, the JSON leaves out opens altogether rather than writing a third
    // value.
    if (Request.Password) Out << ",\"opens\":" << (Package.Inited() ? "true" : "false");
    Out << ",\"descriptions\":[";
    for (std::size_t I = 0; I < Descriptions.size(); ++I) {
      const TMiniDataDescription& D = Descriptions[I].D;
      Out << (I > 0 ? "," : "") << "{\"name\":" << JsonString(Descriptions[I].Entry->Name) << ",\"format\":\""
          << (D.Format == wDATA ? "DATA" : "WZL") << "\",\"md5\":" << JsonString(D.MD5)
          << ",\"imageCount\":" << D.ImageCount << ",\"partCount\":" << D.PartEnds.size()
          << ",\"size\":" << Descriptions[I].Entry->Content.size() << "}";
    }
    Out << "],\"zFiles\":[";
    for (std::size_t I = 0; I < Entries.Digests.size(); ++I)
      Out << (I > 0 ? "," : "") << "{\"name\":" << JsonString(Entries.Digests[I].Name)
          << ",\"md5\":" << JsonString(Entries.Digests[I].Content) << "}";
    Out << "]}\n";
    return;
  }
  Out << "Package:     " << DisplayPath(Request.Path) << " (" << Packed.size() << " bytes, " << Body.size()
      << " inflated)\n"
      << "Password:    opens " << Opens << " (block of " << Entries.PasswordBlock.size() << " bytes)\n"
      << "Descriptions: " << Descriptions.size() << "\n";
  for (const TDescription& Item : Descriptions)
    Out << "  " << Item.Entry->Name << "  " << (Item.D.Format == wDATA ? "DATA" : "WZL") << "  " << Item.D.ImageCount
        << " images  " << Item.D.PartEnds.size() << " parts  MD5 " << Item.D.MD5 << "\n";
  Out << ".z files:    " << Entries.Digests.size() << "\n";
  for (const TPackageEntry& E : Entries.Digests) Out << "  " << E.Name << "  MD5 " << E.Content << "\n";
}
