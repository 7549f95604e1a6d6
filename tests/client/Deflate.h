#pragma once
// One zlib stream at level 9 of the bytes given, for the client tests' fixtures.
#include <zlib.h>

#include <string>

inline std::string Deflate(const std::string& Data) {
  uLongf Size = compressBound(static_cast<uLong>(Data.size()));
  std::string Out(Size, '\0');
  compress2(reinterpret_cast<Bytef*>(Out.data()), &Size, reinterpret_cast<const Bytef*>(Data.data()),
            static_cast<uLong>(Data.size()), 9);
  Out.resize(Size);
  return Out;
}
