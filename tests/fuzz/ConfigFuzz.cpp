// Config.xml, loaded into the builder's settings, and its file list field
// alone. Settings that loaded are saved and loaded back unchanged, as the
// window does at every close and start.
#include "app/BuilderConfig.h"
#include "support/EOrvoError.h"
#include "support/Streams.h"

#include <cstdlib>

namespace {

bool SameSettings(const TMiniResBuilderConfig& A, const TMiniResBuilderConfig& B) {
  return A.ClientPath == B.ClientPath && A.TargetPath == B.TargetPath && A.PassWord == B.PassWord &&
         A.FileList == B.FileList;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
  try {
    DecodeDefinedProperties(Bytes);
  } catch (const EOrvoError&) {
  }
  TMiniResBuilderConfig Config;
  TMemoryStream Stream(Bytes);
  try {
    Config.LoadFromStream(&Stream);
  } catch (const EOrvoError&) {
    return 0;
  }
  TMemoryStream Saved;
  Config.SaveToStream(&Saved);
  Saved.SetPosition(0);
  TMiniResBuilderConfig Again;
  Again.LoadFromStream(&Saved);
  if (!SameSettings(Config, Again)) std::abort();
  return 0;
}
