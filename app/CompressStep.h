#pragma once
// The step of one map, sound or other file: a function of its inputs that
// reports its log lines, so several files can be built side by side.
#include <functional>
#include <string>

enum class TCompressResult { crUpToDate, crWritten };

// Logs "[处理<Label>文件:] Source", then either the up-to-date line or writes
// ZPath (creating its folder when missing). Raises EOrvoError on failure.
TCompressResult CompressOneFile(const std::string& Source, const std::string& ZPath, const std::string& Label,
                                const std::function<void(const std::string&)>& Log);
