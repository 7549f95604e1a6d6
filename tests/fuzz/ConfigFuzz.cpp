// Config.xml, loaded into the builder's settings, and its file list field alone.
#include "app/BuilderConfig.h"
#include "support/EOrvoError.h"
#include "support/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
  TMiniResBuilderConfig Config;
  TMemoryStream Stream(Bytes);
  try {
    Config.LoadFromStream(&Stream);
  } catch (const EOrvoError&) {
  }
  try {
    DecodeDefinedProperties(Bytes);
  } catch (const EOrvoError&) {
  }
  return 0;
}
