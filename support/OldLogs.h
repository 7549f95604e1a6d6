#pragma once
// Clean-up of a log folder: every "*.log" file whose name starts with a date
// "yyyy-MM-dd" lying more than 7 whole days (before or after) from now is
// deleted. Other names, and files that cannot be deleted, are left alone.
#include <string_view>

void DeleteOldLogs(std::string_view APath);
