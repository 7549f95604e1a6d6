#include "support/EOrvoError.h"

#include "support/Platform.h"

#include <boost/stacktrace.hpp>

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::size_t MaxFrames = 64;

// The stack from the frame that returns to From on (at most MaxFrames
// frames): the unwinder's own frames and those of the capturing function are
// left out, however many of them the system's unwinder shows. When From is not
// found the whole stack is kept.
std::vector<void*> CaptureFrames(const void* From) {
  const boost::stacktrace::stacktrace Trace(0, MaxFrames + 8);
  std::vector<void*> Frames;
  for (const auto& Frame : Trace) Frames.push_back(const_cast<void*>(Frame.address()));
  const auto Start = std::find(Frames.begin(), Frames.end(), From);
  if (Start != Frames.end()) Frames.erase(Frames.begin(), Start);
  if (Frames.size() > MaxFrames) Frames.resize(MaxFrames);
  return Frames;
}

// One frame: module-relative address, absolute address, then procedure, line
// and source file where debug information has them.
std::string FrameLine(void* Address) {
  boost::stacktrace::frame Frame(Address);
  const std::uintptr_t Relative = reinterpret_cast<std::uintptr_t>(Address) - ModuleBaseOf(Address);
  char Head[64];
  std::snprintf(Head, sizeof Head, "[%08zX] %016zX", static_cast<std::size_t>(Relative),
                reinterpret_cast<std::size_t>(Address));
  std::string Line = Head;
  if (!FrameNamesKnownAt(Address)) return Line;
  const std::string Name = Frame.name();
  if (!Name.empty()) Line += " " + Name;
  const std::size_t SourceLine = Frame.source_line();
  if (SourceLine != 0) Line += " (Line " + std::to_string(SourceLine) + ", \"" + Frame.source_file() + "\")";
  return Line;
}

std::vector<std::string> RenderFrames(const std::vector<void*>& Frames) {
  std::vector<std::string> Lines;
  Lines.reserve(Frames.size());
  for (void* Address : Frames) Lines.push_back(FrameLine(Address));
  return Lines;
}

}  // namespace

EOrvoError::EOrvoError(const std::string& Message)
    : std::runtime_error(Message), FFrames(CaptureFrames(__builtin_return_address(0))) {}

std::vector<std::string> EOrvoError::StackLines() const { return RenderFrames(FFrames); }

std::vector<std::string> CurrentStackLines() { return RenderFrames(CaptureFrames(__builtin_return_address(0))); }
