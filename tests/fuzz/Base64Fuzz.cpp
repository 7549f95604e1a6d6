// Base64 texts and the password codec's text and block decryption. What the
// strict decoder accepts encodes back to the same bytes, and a block
// encrypted under a password decrypts back to itself.
#include "support/Base64.h"
#include "support/PasswordCodec.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  if (const std::optional<std::string> Bytes = Base64Decode(Text)) {
    if (Base64Decode(Base64Encode(*Bytes)) != Bytes) std::abort();
  }
  const std::string Groups = Base64DecodeGroups(Text);
  if (Groups.size() > Size) std::abort();
  (void)DecryptText(Text, "fuzz");
  (void)DecodeSource(Text);
  const std::string Plain = DecryptBuffer(Data, static_cast<int32_t>(Size), "fuzz");
  if (Plain.size() != (Size > 8 ? Size - 8 : 0)) std::abort();
  if (Size > 0) {
    const std::string Sealed = EncryptBuffer(Data, static_cast<int32_t>(Size), "fuzz");
    if (Sealed.size() != Size + 8 || DecryptBuffer(Sealed.data(), static_cast<int32_t>(Sealed.size()), "fuzz") != Text)
      std::abort();
  }
  return 0;
}
