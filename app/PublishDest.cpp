/*
 * Picks the destination from its text: a remote spec such as "web:site" opens TRcloneDest, and any
 * other text opens a TFolderDest folder.
 */
#include "app/PublishDest.h"

#include "app/PublishFolder.h"
#include "app/PublishRclone.h"

bool IsRcloneRemote(const std::string& Dest) {
  const std::size_t Colon = Dest.find(':');
  if (Colon == std::string::npos || Colon < 2) return false;  // "C:" is a drive
  return Dest.find_first_of("/\\") > Colon;
}

std::unique_ptr<TPublishDest> OpenPublishDest(const std::string& Dest) {
  if (IsRcloneRemote(Dest)) return std::make_unique<TRcloneDest>(Dest);
  return std::make_unique<TFolderDest>(Dest);
}
