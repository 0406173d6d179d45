#pragma once
// Writing back a file that was read and changed (the observation fetch's
// merge): the new bytes take the file's place only while it is still the
// file that was read, so that an edit made meanwhile (an editor's save, a
// second fetch) is never overwritten unseen.
#include <string>
#include <string_view>

#include <sys/types.h>

// What a read of a path saw: whether something was there, which file, its
// size and times, and (filled by the reader) the bytes it read.
struct FileSeen {
  bool present = false;
  bool regular = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modifiedNs = 0;
  long long changedNs = 0;
  std::string bytes;
};

// The path as it is now (its stat; bytes left empty). Taken before the
// read, any change after it shows. A dangling link is nothing.
FileSeen SeeFile(const std::string& path);

enum class ReplaceEnd { Replaced, Changed, Failed };

// Writes bytes to a locked temporary beside path (path's mode; a link's
// target is what is replaced) and renames it over path when path is still
// what seen describes: the same file, same size and times, and for a
// regular file the same bytes. Changed (nothing replaced) when it is not,
// Failed when the bytes cannot be written or renamed; no temporary is left.
ReplaceEnd ReplaceIfUnchanged(const std::string& path, std::string_view bytes, const FileSeen& seen);
