#pragma once
// The arguments of one microres command: positional arguments, flags and
// options with values, checked against the options the command accepts.
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A mistake in the call's words; the program exits with status 2.
class TUsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TCommandLine {
public:
  // Accepted: space-separated option names; a trailing "=" marks an option
  // that takes a value ("--json --parts="). Values come as "--x v" or "--x=v".
  TCommandLine(std::string Command, const std::vector<std::string>& Args, std::string_view Accepted, std::ostream& Out,
               std::ostream& Err);

  const std::string& Command() const { return FCommand; }
  const std::vector<std::string>& Positional() const { return FPositional; }
  bool Flag(std::string_view Name) const;
  std::optional<std::string> Option(std::string_view Name) const;
  // Raises TUsageError unless Min <= positional count <= Max.
  void ExpectPositional(std::size_t Min, std::size_t Max) const;
  std::ostream& Out() { return FOut; }
  std::ostream& Err() { return FErr; }

private:
  std::string FCommand;
  std::vector<std::string> FPositional;
  std::vector<std::string> FFlags;
  std::vector<std::pair<std::string, std::string>> FOptions;
  std::ostream& FOut;
  std::ostream& FErr;
};
