#pragma once
// Hands what a micro-client package says about its image libraries to the
// image registry: which libraries are built part by part, in which files, and
// the part table of each.
#include <string>

class TWMImageLibManager;
class TImageFilePartInfo;

// Reads the package FileName (without checking its password) and hands its
// libraries and part tables to Manager; false when it does not load (a
// damaged package raises EOrvoError).
bool LoadMiniImageFile(TWMImageLibManager& Manager, const std::string& FileName);
// Hands the part table of one library to Manager, under the library's file
// name with the extension of its format.
void LoadPartInfoFile(TWMImageLibManager& Manager, const TImageFilePartInfo& Value);
