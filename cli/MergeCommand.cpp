/*
 * Parses merge's two positional folders and an optional --parts list, then calls MergePartFolder
 * with that list, or with null when --parts is absent, so "no list" and "a given list" stay
 * distinct.
 */
#include "app/MergeAction.h"
#include "cli/Commands.h"

#include <charconv>

namespace {

// "0,3" as part numbers.
std::vector<int> PartNumbers(const std::string& Text) {
  std::vector<int> Parts;
  std::size_t Start = 0;
  // Start <= size lets a trailing comma give an empty last field, and the Start == End test
  // rejects that field.
  while (Start <= Text.size()) {
    const std::size_t End = std::min(Text.find(',', Start), Text.size());
    int Part = 0;
    const auto [Rest, Error] = std::from_chars(Text.data() + Start, Text.data() + End, Part);
    if (Start == End || Error != std::errc() || Rest != Text.data() + End || Part < 0)
      throw TUsageError("merge: --parts takes part numbers separated by commas, such as 0,3");
    Parts.push_back(Part);
    Start = End + 1;
  }
  return Parts;
}

}  // namespace

int RunMerge(TCommandLine& Cmd) {
  Cmd.ExpectPositional(2, 2);
  const std::optional<std::string> List = Cmd.Option("--parts");
  const std::vector<int> Parts = List ? PartNumbers(*List) : std::vector<int>();
  MergePartFolder(Cmd.Positional()[0], Cmd.Positional()[1], List ? &Parts : nullptr);
  return 0;
}
