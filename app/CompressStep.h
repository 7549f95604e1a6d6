#pragma once
// The step of one map, sound or other file: a function of its inputs that
// reports its log lines, so several files can be built side by side.
#include "support/MD5Text.h"

#include <cstdint>
#include <functional>
#include <string>

enum class TCompressResult { crUpToDate, crWritten };

// Logs "[处理<Label>文件:] Source", then either the up-to-date line or writes
// ZPath (creating its folder when missing). Progress hears the bytes of the
// source done: all of them for an up-to-date file, each compressed block for
// a written one. Raises EOrvoError on failure; a source that is a folder is
// named as such. SourceMD5, when given, answers the source's MD5 text in
// place of GetFileMD5.
TCompressResult CompressOneFile(const std::string& Source, const std::string& ZPath, const std::string& Label,
                                const std::function<void(const std::string&)>& Log,
                                const std::function<void(int64_t)>& Progress = {},
                                const TFileMD5Source& SourceMD5 = {});
