/*
 * Replaces a file only while it is still the one that was read. SeeFile records a stat before the
 * read, and the reader fills in the bytes it read. ReplaceIfUnchanged writes the new bytes to a
 * temporary and syncs them. It then compares the path with that record, by stat and, for a regular
 * file, byte for byte, and renames the temporary over the path straight after the check.
 */
#include "data/file_replace.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace {

long long Nanoseconds(const timespec& t)
{
  // For example, 2 s and 5 ns give 2000000005.
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

bool SameFile(const FileSeen& a, const FileSeen& b)
{
  if (a.present != b.present)
    return false;
  // Two absent records match whatever their other fields hold. Present ones must agree on every
  // stat field.
  return !a.present || (a.regular == b.regular && a.device == b.device && a.inode == b.inode && a.size == b.size &&
                        a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs);
}

// Compared a block at a time: a second copy of a file as large as the
// first could be more than memory holds just before the write-back.
bool HoldsBytes(const std::string& path, std::string_view bytes)
{
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f)
    return false;
  char block[65536];
  std::size_t at = 0;
  bool same = true;
  // Each block is checked against the bytes still expected before memcmp, so a longer file fails
  // without reading past the end of bytes. While same holds, at never exceeds bytes.size().
  for (std::size_t n; same && (n = std::fread(block, 1, sizeof block, f)) > 0; at += n)
    same = n <= bytes.size() - at && std::memcmp(block, bytes.data() + at, n) == 0;
  // A shorter file ends with at below bytes.size(). For example, 10 bytes expected and 6 read
  // fails here.
  same = same && !std::ferror(f) && at == bytes.size();
  std::fclose(f);
  return same;
}

bool StillAsSeen(const std::string& path, const FileSeen& seen)
{
  if (!SameFile(SeeFile(path), seen))
    return false;
  // Only a regular file's bytes are kept by the reader, so anything else is judged by its stat
  // alone.
  if (!seen.present || !seen.regular)
    return true;
  return HoldsBytes(path, seen.bytes);
}

// The file a link stands for, as the write of the whole file replaces it.
std::string ReplacedPath(const std::string& path)
{
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
    return path;
  char resolved[PATH_MAX];
  // A dangling link fails realpath and the link path itself is used.
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

bool WriteAllTo(int fd, std::string_view bytes)
{
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    // A zero-byte write is a failure, so the loop cannot spin forever.
    if (n <= 0)
      return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return fsync(fd) == 0;
}

void SyncFolderOf(const std::string& path)
{
  const std::size_t slash = path.rfind('/');
  // For example, "a/b.txt" gives "a/" and "b.txt" gives ".".
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

} // namespace

FileSeen SeeFile(const std::string& path)
{
  FileSeen seen;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    // Only a missing entry or a non-folder in the path counts as absent. Any other stat error
    // counts as present.
    seen.present = errno != ENOENT && errno != ENOTDIR;
    return seen;
  }
  seen.present = true;
  seen.regular = S_ISREG(st.st_mode);
  seen.device = st.st_dev;
  seen.inode = st.st_ino;
  seen.size = st.st_size;
  seen.modifiedNs = Nanoseconds(st.st_mtim);
  seen.changedNs = Nanoseconds(st.st_ctim);
  return seen;
}

ReplaceEnd ReplaceIfUnchanged(const std::string& path, std::string_view bytes, const FileSeen& seen)
{
  const std::string target = ReplacedPath(path);
  RemoveStaleTemporaries(target);
  std::string temporary;
  const int fd = CreateHeldReplacement(target, temporary);
  if (fd < 0)
    return ReplaceEnd::Failed;
  ReplaceEnd end = ReplaceEnd::Failed;
  // The lock is held through the rename: until then the temporary is a
  // live writer's. The check comes last, the rename straight after it.
  if (WriteAllTo(fd, bytes))
    end = !StillAsSeen(path, seen)                                  ? ReplaceEnd::Changed
          : std::rename(temporary.c_str(), target.c_str()) == 0 ? ReplaceEnd::Replaced
                                                                  : ReplaceEnd::Failed;
  if (end != ReplaceEnd::Replaced)
    unlink(temporary.c_str());
  close(fd);
  // Syncing the folder makes the rename itself durable. It is done only after a successful rename.
  if (end == ReplaceEnd::Replaced)
    SyncFolderOf(target);
  return end;
}
