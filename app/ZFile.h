#pragma once
// .z files: the magic DD EE FF CC, the 32-character MD5 text of the source,
// then the whole source as one zlib stream (level 9, window bits 15, memory
// level 8, default strategy). Only the 36-byte header decides whether a .z
// file is up to date.
#include <cstdint>
#include <functional>
#include <string>

// True when ZPath exists and records MD5 (compared byte for byte).
bool ZFileUpToDate(const std::string& ZPath, const std::string& MD5);
// Writes the .z file of SourcePath; the old file at ZPath stays untouched
// unless the new one was written whole. The source is read in blocks of
// 1 MiB and the compressed bytes go to a temporary file as they come, so
// memory does not grow with the file; Progress, when given, hears every
// block's size. Raises EOrvoError on failure.
void WriteZFile(const std::string& SourcePath, const std::string& ZPath, const std::string& MD5,
                const std::function<void(int64_t)>& Progress = {});
// The bytes of a .z file for Contents (the MD5 text given).
std::string BuildZFileBytes(const unsigned char* Contents, std::size_t Size, const std::string& MD5);
