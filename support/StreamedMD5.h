#pragma once
// The MD5 text of a file read in blocks of 1 MiB, so the memory it takes does
// not grow with the file. It answers what GetFileMD5 answers: a file that
// cannot be read digests as empty content, and nothing is raised.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Progress, when given, hears the size of every block digested.
std::string GetFileMD5Streamed(std::string_view FileName, const std::function<void(int64_t)>& Progress = {});
