#pragma once
// The one exception type for the system's own errors. It carries the message
// text exactly as the system shows it, and the call stack captured at the point
// where the error was constructed (that is, where it was raised).
#include <stdexcept>
#include <string>
#include <vector>

class EOrvoError : public std::runtime_error {
public:
  explicit EOrvoError(const std::string& Message);
  // Stack frames of the raise point as text lines, innermost first.
  std::vector<std::string> StackLines() const;

private:
  std::vector<void*> FFrames;
};

// The action was stopped on request (a window closing while it runs).
class EOrvoAbort : public EOrvoError {
public:
  EOrvoAbort() : EOrvoError("Operation aborted") {}
};

// Stack of the caller as text lines; used for errors that are not EOrvoError.
std::vector<std::string> CurrentStackLines();
