#pragma once
// MD5 texts: the digest as 32 upper-case hexadecimal characters.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

// An MD5 taken over bytes handed in pieces. Raises EOrvoError when MD5 cannot start.
class TMD5Digest {
public:
  TMD5Digest();
  void Update(const void* Data, std::size_t Size);
  // The MD5 text of every byte handed in; asked once, after the last Update.
  std::string Text();

private:
  std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> FContext;
};

std::string MD5OfBytes(const void* Data, std::size_t Size);
// Digest of a file's bytes, read in blocks of 1 MiB (memory does not grow
// with the file); Progress, when given, hears the size of every block
// digested. A file that cannot be opened digests as empty content. Raises
// EOrvoError only when reading fails part-way: a digest is never of bytes that
// were not read.
std::string GetFileMD5(std::string_view FileName, const std::function<void(int64_t)>& Progress = {});
// Where a build takes a file's MD5 text from: GetFileMD5 itself, or a record
// that remembers the answers of unchanged files. Progress as for GetFileMD5
// (it may hear nothing when the answer needs no reading).
using TFileMD5Source = std::function<std::string(const std::string& FileName, const std::function<void(int64_t)>& Progress)>;
// Digest of the text's bytes in the ANSI code page.
std::string GetStrMD5(std::string_view Text);
