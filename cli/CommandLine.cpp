/*
 * Turns one command's argument words into positional arguments, flags and option values in a
 * single pass in the constructor, checking each "--" word against the command's accepted list.
 * Flag, Option and ExpectPositional then only look up what the constructor stored. Every mistake
 * raises TUsageError with the command name in front.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <sstream>

namespace {

// Splits on whitespace: "--json --parts=" gives "--json" and "--parts=".
std::vector<std::string> Words(std::string_view Text) {
  std::istringstream In{std::string(Text)};
  std::vector<std::string> Result;
  for (std::string W; In >> W;) Result.push_back(W);
  return Result;
}

}  // namespace

TCommandLine::TCommandLine(std::string Command, const std::vector<std::string>& Args, std::string_view Accepted,
                           std::ostream& Out, std::ostream& Err)
    : FCommand(std::move(Command)), FOut(Out), FErr(Err) {
  const std::vector<std::string> Known = Words(Accepted);
  const auto Takes = [&](const std::string& Name) {
    return std::find(Known.begin(), Known.end(), Name + "=") != Known.end();
  };
  const auto IsFlag = [&](const std::string& Name) { return std::find(Known.begin(), Known.end(), Name) != Known.end(); };
  bool OnlyPositional = false;
  for (std::size_t I = 0; I < Args.size(); ++I) {
    const std::string& A = Args[I];
    // A word shorter than two characters or not starting with "--" is positional, so "-h" and "-"
    // are too; so is every word after a bare "--".
    if (OnlyPositional || A.size() < 2 || A.compare(0, 2, "--") != 0) {
      FPositional.push_back(A);
      continue;
    }
    if (A == "--") {
      OnlyPositional = true;
      continue;
    }
    // "--parts=0,3" gives the name "--parts" and the value "0,3"; without "=" the next word is the
    // value, even when it starts with "--".
    const std::size_t Eq = A.find('=');
    const std::string Name = A.substr(0, Eq);
    if (Takes(Name)) {
      if (Eq != std::string::npos) {
        FOptions.emplace_back(Name, A.substr(Eq + 1));
      } else if (I + 1 < Args.size()) {
        FOptions.emplace_back(Name, Args[++I]);
      } else {
        throw TUsageError(FCommand + ": option " + Name + " needs a value");
      }
    } else if (IsFlag(Name) && Eq == std::string::npos) {
      FFlags.push_back(Name);
    } else {
      throw TUsageError(FCommand + ": unknown option " + A);
    }
  }
}

bool TCommandLine::Flag(std::string_view Name) const {
  return std::find(FFlags.begin(), FFlags.end(), Name) != FFlags.end();
}

std::optional<std::string> TCommandLine::Option(std::string_view Name) const {
  std::optional<std::string> Value;
  for (const auto& [N, V] : FOptions)
    if (N == Name) Value = V;  // the last one given wins
  return Value;
}

void TCommandLine::ExpectPositional(std::size_t Min, std::size_t Max) const {
  if (FPositional.size() < Min) throw TUsageError(FCommand + ": missing argument");
  // FPositional[Max] is the first surplus argument: with Max 0 and the words "a b", the message
  // names "a".
  if (FPositional.size() > Max) throw TUsageError(FCommand + ": unexpected argument " + FPositional[Max]);
}
