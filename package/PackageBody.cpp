/*
 * Turns a TPackageBody into its byte layout and back, and wraps zlib around those bytes.
 * PackageBodyBytes sizes the whole body and refuses it before writing anything, then lays down
 * descriptions, digests and the password block in that order. ReadPackageBody walks the same order
 * through a TBodyReader that checks every read against what remains, so any inconsistency ends in
 * Damaged raising EOrvoError. InflatePackage caps the inflated size and reports its failures
 * through the same message.
 */
#include "package/PackageBody.h"

#include "imagelib/InflateBuffer.h"
#include "support/EOrvoError.h"

#include <zlib.h>

#include <cstring>

namespace {

[[noreturn]] void Damaged(const std::string& Why) { throw EOrvoError("微端包文件损坏 : " + Why); }

// Appends the four bytes of Value as they sit in memory.
void PutInt32(std::string& Into, int32_t Value) { Into.append(reinterpret_cast<const char*>(&Value), sizeof Value); }

// Each entry writes its content length before its name length, but its name bytes before its
// content; TBodyReader::Entries reads in exactly this order.
void PutEntries(std::string& Into, const std::vector<TPackageEntry>& Entries) {
  PutInt32(Into, static_cast<int32_t>(Entries.size()));
  for (const TPackageEntry& E : Entries) {
    PutInt32(Into, static_cast<int32_t>(E.Content.size()));
    PutInt32(Into, static_cast<int32_t>(E.Name.size()));
    Into += E.Name;
    Into += E.Content;
  }
}

// Reads the body front to back; every read is checked against what is left.
class TBodyReader {
public:
  explicit TBodyReader(std::string_view Bytes) : FBytes(Bytes) {}

  // Refuses before moving FPos, so a failed read advances nothing; the view points into the
  // caller's bytes. With 10 bytes and FPos 8, Take(4) raises because only 2 are left.
  std::string_view Take(int64_t Count, const char* What) {
    if (Count < 0) Damaged(std::string(What) + " 的长度为负 " + std::to_string(Count));
    if (Count > Left())
      Damaged(std::string(What) + " 需要 " + std::to_string(Count) + " 字节, 位置 " + std::to_string(FPos) + " 之后只有 " +
              std::to_string(Left()) + " 字节");
    const std::string_view Part = FBytes.substr(static_cast<std::size_t>(FPos), static_cast<std::size_t>(Count));
    FPos += Count;
    return Part;
  }
  int32_t Int32(const char* What) {
    int32_t Value;
    std::memcpy(&Value, Take(sizeof Value, What).data(), sizeof Value);
    return Value;
  }
  uint16_t UInt16(const char* What) {
    uint16_t Value;
    std::memcpy(&Value, Take(sizeof Value, What).data(), sizeof Value);
    return Value;
  }
  std::vector<TPackageEntry> Entries(const char* Kind, int32_t DigestLength) {
    const int32_t Count = Int32(Kind);
    // Every entry takes at least its two length fields.
    if (Count < 0 || int64_t{Count} * 8 > Left())
      Damaged(std::string(Kind) + "数量 " + std::to_string(Count) + " 超出包的长度");
    std::vector<TPackageEntry> Result(static_cast<std::size_t>(Count));
    for (TPackageEntry& E : Result) {
      const int32_t ContentLength = Int32(Kind);
      // DigestLength 0, used for descriptions, accepts any content length.
      if (DigestLength > 0 && ContentLength != DigestLength)
        Damaged(std::string(Kind) + "的长度 " + std::to_string(ContentLength) + " 不是 " + std::to_string(DigestLength));
      const int32_t NameLength = Int32(Kind);
      E.Name = Take(NameLength, Kind);
      E.Content = Take(ContentLength, Kind);
    }
    return Result;
  }

private:
  int64_t Left() const { return static_cast<int64_t>(FBytes.size()) - FPos; }
  std::string_view FBytes;
  int64_t FPos = 0;
};

}  // namespace

std::string PackageBodyBytes(const TPackageBody& Body) {
  if (Body.PasswordBlock.size() > UINT16_MAX) throw EOrvoError("微端包的密码块超过 65535 字节");
  // Ten fixed bytes: both entry counts and the password length. One description named A holding 10
  // bytes, with no digests and no password, gives 10 + 8 + 1 + 10 = 29.
  int64_t Size = 4 + 4 + 2 + static_cast<int64_t>(Body.PasswordBlock.size());
  for (const auto* List : {&Body.Descriptions, &Body.Digests})
    for (const TPackageEntry& E : *List) Size += 8 + static_cast<int64_t>(E.Name.size() + E.Content.size());
  if (Size > MaxPackageBodySize)
    throw EOrvoError("微端包内容 " + std::to_string(Size) + " 字节, 超过上限 " + std::to_string(MaxPackageBodySize));
  std::string Bytes;
  Bytes.reserve(static_cast<std::size_t>(Size));
  PutEntries(Bytes, Body.Descriptions);
  PutEntries(Bytes, Body.Digests);
  const uint16_t Length = static_cast<uint16_t>(Body.PasswordBlock.size());
  Bytes.append(reinterpret_cast<const char*>(&Length), sizeof Length);
  Bytes += Body.PasswordBlock;
  return Bytes;
}

TPackageBody ReadPackageBody(std::string_view Bytes) {
  TBodyReader Reader(Bytes);
  TPackageBody Body;
  Body.Descriptions = Reader.Entries("描述条目", 0);
  Body.Digests = Reader.Entries(".z 条目", PackageDigestLength);
  Body.PasswordBlock = Reader.Take(Reader.UInt16("密码块"), "密码块");
  return Body;
}

std::string CompressPackageBody(std::string_view Body) {
  // compressBound is zlib's worst case; compress2 writes the real length back into Size, which
  // then trims Packed.
  uLongf Size = compressBound(static_cast<uLong>(Body.size()));
  std::string Packed(Size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(Packed.data()), &Size, reinterpret_cast<const Bytef*>(Body.data()),
                static_cast<uLong>(Body.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw EOrvoError("zlib compression failed");
  Packed.resize(Size);
  return Packed;
}

std::string InflatePackage(std::string_view Packed) {
  // Nothing to inflate: zlib's own word for it.
  if (Packed.empty()) throw EOrvoError(zError(Z_BUF_ERROR));
  try {
    return InflateBuffer(Packed.data(), static_cast<int64_t>(Packed.size()), 0, MaxPackageBodySize);
  } catch (const EOrvoError& E) {
    // Damaged never returns, so the catch needs no value of its own.
    Damaged(E.what());
  }
}
