/*
 * Splits Name on either separator and refuses it when it is empty, is rooted, holds a colon or has
 * a ".." component.
 */
#include "package/PreparationPath.h"

#include "support/EOrvoError.h"
#include "support/Platform.h"

#include <string>

void CheckPreparationPath(std::string_view Name) {
  bool Escapes = Name.empty() || IsPathDelimiter(Name.front());
  Escapes = Escapes || Name.find(':') != std::string_view::npos;
  std::size_t Start = 0;
  // Start runs up to the size itself so the last component is checked too; a/../b stops at its
  // middle component.
  while (!Escapes && Start <= Name.size()) {
    std::size_t End = Start;
    while (End < Name.size() && !IsPathDelimiter(Name[End])) ++End;
    Escapes = Name.substr(Start, End - Start) == "..";
    Start = End + 1;
  }
  if (Escapes) throw EOrvoError("微端库名 \"" + std::string(Name) + "\" 不是当前文件夹内的相对路径, 拒绝创建");
}
