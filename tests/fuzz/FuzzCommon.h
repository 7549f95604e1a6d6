#pragma once
// What the fuzz targets share: one input cut into sections (several files of
// one library), a scratch folder of this process for the readers that take
// file names, and a reader's full tour of an image library.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The password of the packages and codec texts among the seeds.
inline constexpr const char* FuzzPackagePassword = "fuzz";

// Part files a merge target's input holds at most, after the description.
inline constexpr std::size_t MergeFuzzParts = 4;

// Count sections of an input: each of the first Count - 1 is a little-endian
// 32-bit length and that many bytes (cut short at the end of the input); the
// last takes what is left. Sections past the end of the input are empty.
std::vector<std::string_view> SplitSections(const uint8_t* Data, std::size_t Size, std::size_t Count);
// The input whose SplitSections gives Sections back (the seed maker's side).
std::string JoinSections(const std::vector<std::string>& Sections);

// This process's scratch folder, ending with a separator: made on first use,
// removed when the process exits.
const std::string& ScratchDir();
// Writes a file of the scratch folder whole (Name relative to it); answers its path.
std::string PutScratchFile(const std::string& Name, std::string_view Bytes);
// Removes a file of the scratch folder, if there.
void RemoveScratchFile(const std::string& Name);

// Keeps every texture within 64 MiB: a payload may really back a texture up
// to the library's limit, which is no fault but would pass the fuzzer's
// allocation limit. Called before any texture is decoded.
void LimitTextures();

// Ends the process as a fault of the reader, saying why on stderr: a target's
// oracle found an answer that contradicts another.
[[noreturn]] void Fail(const std::string& Why);

// Opens a library file and asks it everything a reader asks of an image: its
// sizes, stored record, inflated payload and decoded texture, for the first
// images and the numbers around them; then cuts it into parts as a build
// does and merges them back, which must give every stored record again.
// Damage may only raise EOrvoError, which ends that one question.
void TourLibrary(const std::string& FileName);
