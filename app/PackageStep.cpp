// The package step of the builder: the package of every description and .z
// file under the target folder, then the web server's web.config.
#include "app/BuildActions.h"
#include "app/FileHelpers.h"
#include "app/WebConfig.h"
#include "package/MiniResFilePackage.h"
#include "support/Platform.h"

void TBuildActions::btn_PackageMiniDataClick(bool /*Sender*/) {
  TActionScope Scope(*this, true);
  const TMessagePump Pump = [this] { FServices.ProcessMessages(); };
  std::string T = FInputs.TargetText;
  T.pop_back();  // the scope has made sure of a trailing separator
  std::vector<std::string> P;
  FindFiles(T, "*.MiniData", P, true, Pump);
  FindFiles(T, "*.z", P, true, Pump);
  T += "\\";

  TMiniResFilePackage Package;
  Package.SetRoot(T);
  Package.SetOnWarning([this](const std::string& Line) { Log(Line); });
  Package.BuildPackage(P, T + "MiniVer.OrvoVer", FInputs.Password);

  for (const std::string& Ext : WriteWebConfig(T, Pump).LeftOut)
    Log("[警告] web.config 未声明扩展名 " + Ext + " (含有不能直接写入 XML 的字符)");
}
