#pragma once
// File names of the scan folder.
#include <string>

// The file-name base of an object: the characters that a file name can't
// hold, blanks and control characters become "_", as does a leading "." (a
// hidden file, or ".." for the folder above); a designation with lowercase
// letters among its first 31 characters gets "_" and the mask of their
// positions, so that names differing only in case stay apart. A name is cut
// (at a character's start) to kSafeFileNameBytes, which leaves room within a
// file system's 255 bytes for the mask and the longest suffix of its files.
inline constexpr size_t kSafeFileNameBytes = 120;
std::string MakeSafeFileName(const std::string& desig);
