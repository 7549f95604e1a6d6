#pragma once
// Publishing a built target folder to where the web server serves it, in an
// order in which a client never finds a package that names a file not yet
// there: new and changed part files first, then descriptions, then .z files,
// each arriving whole; the package MiniVer.OrvoVer after them; web.config last.
// Files are compared by content, so an unchanged file is not copied. Files of
// the builder's kinds (part files, descriptions, .z files) that the target no
// longer holds are removed only when asked, after the package is in place;
// other files of the destination are never touched.
#include "app/PublishDest.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// In the order files are placed.
enum class TPublishKind { pkPart, pkDescription, pkZFile, pkPackage, pkWebConfig };

struct TPublishFile {
  std::string Name;  // relative to the target, "\" separators
  int64_t Size = 0;
  TPublishKind Kind = TPublishKind::pkPart;
  bool New = false;  // the destination has no file of that name
  int32_t Parts = -1;  // of a description: the number of part files it names (-1: unreadable)
};

struct TPublishPlan {
  std::vector<TPublishFile> Changed;  // new and changed files, in placing order
  std::vector<TPublishFile> Kept;     // the same in the destination already
  std::vector<std::string> Stale;     // destination files of the builder's kinds the target does not hold
};

// Compares the target folder with the destination. Raises EOrvoError when the
// target holds no package.
TPublishPlan PlanPublish(const std::string& Target, TPublishDest& Dest);

// What publishing would change and what every client downloads because of
// it, per library and file, in bytes: the lines --dry-run prints.
std::vector<std::string> PublishReport(const TPublishPlan& Plan, bool Prune);

// Publishes the plan: Log hears one line per file placed or removed.
void RunPublish(const TPublishPlan& Plan, const std::string& Target, TPublishDest& Dest, bool Prune,
                const std::function<void(const std::string&)>& Log);
