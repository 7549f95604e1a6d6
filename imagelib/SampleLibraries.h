#pragma once
// The image libraries of the sample client, written from fixed seeds so that
// their pixels and layout are the same on every run (the encrypted blocks of
// the .data libraries differ, as every encryption takes a fresh nonce).
#include <string>

// Writes into ClientDir + "Data/": WZL libraries (compressed, raw, alpha-plane,
// empty and missing entries; Hat.wzl large enough for several parts), .data
// libraries of record versions 0, 1 and 2 (Prizes3.data with PNG payloads), and
// Shared as both Shared.wzl and Shared.data. Scale 1 writes about 1.7 MiB in
// all; the size grows linearly with Scale (Scale 630 is about 1 GiB).
void WriteSampleLibraries(const std::string& ClientDir, int Scale);
