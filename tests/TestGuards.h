#pragma once
// Guards that put back what a test changed in the process, also when the test
// fails half-way: the tick source, the local-time source and environment
// variables (MICRORES_ACP).
#include "support/Platform.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

class TFakeTicks {
public:
  explicit TFakeTicks(std::function<uint32_t()> Source) { SetTickCountSource(std::move(Source)); }
  ~TFakeTicks() { SetTickCountSource(nullptr); }
  TFakeTicks(const TFakeTicks&) = delete;
  TFakeTicks& operator=(const TFakeTicks&) = delete;
};

class TFakeNow {
public:
  explicit TFakeNow(std::function<TLocalTime()> Source) { SetNowLocalSource(std::move(Source)); }
  ~TFakeNow() { SetNowLocalSource(nullptr); }
  TFakeNow(const TFakeNow&) = delete;
  TFakeNow& operator=(const TFakeNow&) = delete;
};

// Sets (or, with no value, removes) an environment variable for the guard's life.
class TEnvSetting {
public:
  TEnvSetting(std::string Name, std::optional<std::string> Value) : FName(std::move(Name)) {
    if (const char* Old = std::getenv(FName.c_str())) FOld = Old;
    Set(Value);
  }
  ~TEnvSetting() { Set(FOld); }
  TEnvSetting(const TEnvSetting&) = delete;
  TEnvSetting& operator=(const TEnvSetting&) = delete;

private:
  void Set(const std::optional<std::string>& Value) {
#ifdef _WIN32
    ::_putenv_s(FName.c_str(), Value ? Value->c_str() : "");
#else
    if (Value)
      ::setenv(FName.c_str(), Value->c_str(), 1);
    else
      ::unsetenv(FName.c_str());
#endif
  }
  std::string FName;
  std::optional<std::string> FOld;
};
