#pragma once
// The merge action of the merge dialog and of the command line: the part
// files of one library folder back into a library file in an output folder.
#include <string>
#include <vector>

// Merges the parts of the library folder PartDir (all of them when Parts is
// null, else the listed part numbers in their order) into OutDir, adding a
// trailing separator to either path when it has none. Raises EOrvoError when
// a folder is not given, PartDir does not exist ("文件夹不存在无法合并"), it
// holds no description, or the merge fails.
void MergePartFolder(const std::string& PartDir, const std::string& OutDir, const std::vector<int>* Parts);
