/*
 * Deletes dated log files from a folder. LeadingDate turns a name's first ten characters into a
 * day count from the sys_days epoch. DeleteOldLogs puts the local time now on the same scale in
 * milliseconds and compares it with each name's midnight.
 */
#include "support/OldLogs.h"

#include "support/Platform.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr int64_t MsPerDay = 24 * 60 * 60 * 1000;
constexpr int64_t DaysKept = 7;

int64_t DayNumber(std::chrono::year_month_day Date) {
  // Days since 1970-01-01; earlier dates give negative counts.
  return std::chrono::sys_days(Date).time_since_epoch().count();
}

// The day of a name's leading "yyyy-MM-dd", when it is a real date after
// 30 December 1899.
std::optional<int64_t> LeadingDate(std::string_view Name) {
  if (Name.size() < 10 || Name[4] != '-' || Name[7] != '-') return std::nullopt;
  const auto Number = [&](std::size_t Pos, std::size_t Len) {
    int Value = 0;
    for (std::size_t I = Pos; I < Pos + Len; ++I) {
      // A non-digit makes the field -1, which rejects the name.
      if (Name[I] < '0' || Name[I] > '9') return -1;
      Value = Value * 10 + (Name[I] - '0');
    }
    return Value;
  };
  const int Year = Number(0, 4), Month = Number(5, 2), Day = Number(8, 2);
  if (Year < 0 || Month < 0 || Day < 0) return std::nullopt;
  const std::chrono::year_month_day Date{std::chrono::year(Year), std::chrono::month(static_cast<unsigned>(Month)),
                                         std::chrono::day(static_cast<unsigned>(Day))};
  const std::chrono::year_month_day Epoch{std::chrono::year(1899), std::chrono::December, std::chrono::day(30)};
  // ok() rejects impossible dates such as 2023-02-30.
  if (!Date.ok() || DayNumber(Date) <= DayNumber(Epoch)) return std::nullopt;
  return DayNumber(Date);
}

}  // namespace

void DeleteOldLogs(std::string_view APath) {
  const TLocalTime Now = NowLocal();
  const std::chrono::year_month_day Today{std::chrono::year(Now.Year),
                                          std::chrono::month(static_cast<unsigned>(Now.Month)),
                                          std::chrono::day(static_cast<unsigned>(Now.Day))};
  // Both sides use the local calendar fields, so no time-zone offset enters the difference.
  const int64_t NowMs = DayNumber(Today) * MsPerDay +
                        ((Now.Hour * 60 + Now.Minute) * 60 + Now.Second) * int64_t{1000} + Now.Millisecond;
  const std::string Folder = IncludeTrailingBackslash(APath);
  for (const TDirEntry& Entry : ListDirectory(Folder)) {
    if (Entry.IsDirectory || !MatchesMask(Entry.Name, "*.log")) continue;
    const std::optional<int64_t> Day = LeadingDate(Entry.Name);
    // Whole days are counted, in either direction. A name dated 8 days ago, checked at 10:00,
    // differs by 8 days 10 hours, which truncates to 8 and is deleted. One dated 7 days ago, at
    // 23:59, truncates to 7 and is kept.
    if (Day && std::llabs(NowMs - *Day * MsPerDay) / MsPerDay > DaysKept) DeleteFileAt(Folder + Entry.Name);
  }
}
