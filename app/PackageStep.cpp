// The package step of the builder: the package of every description and .z
// file under the target folder, then the web server's web.config.
#include "app/BuildActions.h"
#include "app/FileHelpers.h"
#include "app/WebConfig.h"
#include "package/MiniResFilePackage.h"
#include "support/Platform.h"
#include "support/TextUtil.h"

namespace {

// Adds Root + Name to a recursive listing of Root (whose own entries come
// first, sorted by upper-cased name) where a new listing would show it, unless
// an entry of that name, without regard to case, is there already.
void AddToListing(std::vector<std::string>& Listing, const std::string& Root, const std::string& Name) {
  const std::string Upper = UpperCase(Name);
  auto It = Listing.begin();
  for (; It != Listing.end() && ExtractFilePath(*It) == Root; ++It) {
    const std::string ListedUpper = UpperCase(ExtractFileName(*It));
    if (ListedUpper == Upper) return;
    if (ListedUpper > Upper) break;
  }
  Listing.insert(It, Root + Name);
}

}  // namespace

void TBuildActions::btn_PackageMiniDataClick(bool /*Sender*/) {
  TActionScope Scope(*this, true);
  const TMessagePump Pump = [this] { FServices.ProcessMessages(); };
  std::string T = FInputs.TargetText;
  T.pop_back();  // the scope has made sure of a trailing separator
  // One walk of the target serves the package (descriptions, then .z files)
  // and web.config (everything, the package file included).
  std::vector<std::string> All;
  FindFiles(T, "*.*", All, true, Pump);
  std::vector<std::string> P;
  for (const char* Mask : {"*.MiniData", "*.z"})
    for (const std::string& Path : All)
      if (MatchesMask(ExtractFileName(Path), Mask)) P.push_back(Path);
  T += "\\";

  const std::string PackageName = "MiniVer.OrvoVer";
  TMiniResFilePackage Package;
  Package.SetRoot(T);
  Package.SetOnWarning([this](const std::string& Line) { Log(Line); });
  Package.BuildPackage(P, T + PackageName, FInputs.Password);

  AddToListing(All, T, PackageName);
  for (const std::string& Ext : WriteWebConfig(T, All).LeftOut)
    Log("[警告] web.config 未声明扩展名 " + Ext + " (含有不能直接写入 XML 的字符)");
}
