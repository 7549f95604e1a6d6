/*
 * Computes a file's MD5 as upper-case hex by streaming it through an OpenSSL digest context one
 * buffer at a time. Any failure to open, stat, read or finish yields the digest of zero bytes
 * instead of an error.
 */
#include "support/StreamedMD5.h"

#include "support/MD5Text.h"
#include "support/Platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace {

// Closes the descriptor when it goes out of scope, so every early return below releases the file.
struct TFd {
  int Fd;
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
};

struct TMdCtxFree {
  void operator()(EVP_MD_CTX* Ctx) const { EVP_MD_CTX_free(Ctx); }
};

}  // namespace

std::string GetFileMD5Streamed(std::string_view FileName, const std::function<void(int64_t)>& Progress) {
  const std::string Empty = MD5OfBytes("", 0);
  const TFd File{::open(NativePath(FileName).c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat St;
  // Only regular files are digested; a directory or device answers the empty-content digest.
  if (File.Fd < 0 || ::fstat(File.Fd, &St) != 0 || !S_ISREG(St.st_mode)) return Empty;
  ::posix_fadvise(File.Fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  const std::unique_ptr<EVP_MD_CTX, TMdCtxFree> Ctx(EVP_MD_CTX_new());
  if (!Ctx || EVP_DigestInit_ex(Ctx.get(), EVP_md5(), nullptr) != 1) return Empty;
  std::vector<unsigned char> Block(1 << 20);
  for (;;) {
    const ssize_t N = ::read(File.Fd, Block.data(), Block.size());
    // A read interrupted by a signal is retried rather than treated as a failure.
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) return Empty;  // as a file that cannot be read
    if (N == 0) break;
    EVP_DigestUpdate(Ctx.get(), Block.data(), static_cast<std::size_t>(N));
    if (Progress) Progress(N);
  }
  unsigned char Digest[EVP_MAX_MD_SIZE];
  unsigned int Length = 0;
  if (EVP_DigestFinal_ex(Ctx.get(), Digest, &Length) != 1) return Empty;
  static const char Hex[] = "0123456789ABCDEF";
  std::string Text;
  for (unsigned int I = 0; I < Length; ++I) {
    Text += Hex[Digest[I] >> 4];
    Text += Hex[Digest[I] & 0x0F];
  }
  return Text;
}
