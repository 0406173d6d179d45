/*
 * Holds what both movie writers share: the export-type table behind the save dialog's filter, the
 * output size and rate calculations, the settings check with its messages, the frame buffer and
 * the temporary file. A writer calls RefuseMovieSettings first, then renders each frame through
 * MovieFrameBuffer::Render into one reused BGRA buffer. It writes through TempBesideTarget's
 * descriptor, closes it and calls Commit, which syncs and renames. The destructor deletes the
 * temporary unless Commit succeeded.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/files.h"
#include "platform/video/movie_output_file.h"

IMovieFrameSource::~IMovieFrameSource() = default;

const MovieExportType g_aMovieExportTypes[4] = {
    {0, 1280, "MP4動画 (幅1280px)", "mp4"},
    {0, 1920, "MP4動画 (幅1920px・FHD)", "mp4"},
    {0, 2560, "MP4動画 (幅2560px・WQHD)", "mp4"},
    {1, 640, "アニメーションGIF (幅640px)", "gif"},
};

int MovieExportTypeRow(int stored)
{
  // stored is a 1-based table row; any value outside 1 to 4, e.g. 0 or 7, falls back to row 1.
  return stored >= 1 && stored <= 4 ? stored : 1;
}

std::string MovieExportFilter()
{
  // No closing separator: the file dialog would list an empty fifth type.
  std::string filter;
  for (const MovieExportType& t : g_aMovieExportTypes)
    filter += (filter.empty() ? "" : "|") + std::string(t.label) + " (*." + t.ext + ")|*." + t.ext;
  return filter;
}

std::string WithExportExtension(const std::string& path, const char* ext)
{
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder, so "a.b/c" has no extension.
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  std::string current = hasExt ? path.substr(dot + 1) : std::string();
  for (char& c : current)
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
  // The comparison ignores ASCII case: "clip.MP4" is kept as it is, while "clip.txt" becomes
  // "clip.mp4".
  if (hasExt && current == ext)
    return path;
  return (hasExt ? path.substr(0, dot) : path) + "." + ext;
}

int MovieOutputHeight(int drawingHeight, int sourceWidth, int sourceHeight, int outputWidth)
{
  if (drawingHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0 || outputWidth <= 0)
    return 0;
  const float scale = float(outputWidth) / float(sourceWidth);
  // The drawing height is scaled by the width ratio, e.g. 701 × 1280/1000 gives 897.78, which
  // truncates to 897 and is made even as 896. A result under 16 px falls back to the source aspect
  // ratio.
  int h = int(float(drawingHeight) * scale + 0.5f);
  if (h < 16)
    h = int(int64_t(outputWidth) * sourceHeight / sourceWidth);
  return h & ~1;
}

int Mp4FrameRate(int intervalMs)
{
  // Frames per second are truncated and held at 1 or more: 33 ms gives 30, and 1500 ms gives 0,
  // which becomes 1.
  return intervalMs >= 1 ? std::max(1, 1000 / intervalMs) : 1;
}

int64_t Mp4BitRate(int width, int height, int frameRate)
{
  // 0.12 bits per pixel per frame, e.g. 1920 × 1080 at 30 gives 7464960, held between 2 and 60
  // Mbit/s.
  const int64_t rate = int64_t(0.12 * width * height * frameRate);
  return std::min<int64_t>(60000000, std::max<int64_t>(2000000, rate));
}

std::string MovieSettingsProblem(const MovieFrameSettings& s, bool bMp4)
{
  char text[256];
  if (s.nFrameCount < 1 || s.nFrameInterval < 1) {
    std::snprintf(text, sizeof text, "動画のコマ数(%d)とコマの間隔(%d ms)はどちらも1以上でなければなりません。",
                  s.nFrameCount, s.nFrameInterval);
    return text;
  }
  const bool bad = s.nOutputWidth < 2 || s.nOutputHeight < 2 || s.nSourceWidth < 1 || s.nSourceHeight < 1 ||
                   !(s.fScale > 0) || s.nOutputWidth > 16384 || s.nOutputHeight > 16384 ||
                   (bMp4 && ((s.nOutputWidth | s.nOutputHeight) & 1));
  if (bad) {
    std::snprintf(text, sizeof text, "動画の大きさ %d×%d (元の画面 %d×%d) では保存できません。", s.nOutputWidth,
                  s.nOutputHeight, s.nSourceWidth, s.nSourceHeight);
    return text;
  }
  return {};
}

std::string MovieWriteCause(int err)
{
  switch (err) {
  case ENOSPC:
  case EDQUOT:
    return "保存先のディスクに空きがありません。空きを作ってから、もう一度保存してください。";
  case EFBIG:
    return "ファイルが保存先で扱える大きさを超えました。";
  case EACCES:
  case EPERM:
  case EROFS:
    return "保存先のフォルダに書き込めません。書き込めるフォルダを選んで、もう一度保存してください。";
  default:
    return {};
  }
}

bool RefuseMovieSettings(const MovieFrameSettings& s, bool bMp4, std::string* error, bool* cancelled)
{
  if (cancelled)
    *cancelled = false;
  const std::string problem = MovieSettingsProblem(s, bMp4);
  if (!problem.empty() && error)
    *error = problem;
  return !problem.empty();
}

MovieFrameBuffer::MovieFrameBuffer(const MovieFrameSettings& s)
{
  try {
    // Width × 4 × height bytes of BGRA. On bad_alloc the vector stays empty, so Ok() reports
    // false.
    m_bytes.resize(size_t(s.nOutputWidth) * 4 * s.nOutputHeight);
  } catch (const std::bad_alloc&) {
    m_bytes.clear();
  }
  m_frame.pBgra = m_bytes.data();
  m_frame.nWidth = s.nOutputWidth;
  m_frame.nHeight = s.nOutputHeight;
  m_frame.nStride = s.nOutputWidth * 4;
  m_frame.fScale = s.fScale;
}

MovieFrame& MovieFrameBuffer::Render(IMovieFrameSource& source, const MovieFrameSettings& s, int index, int count)
{
  // Zeroed before every frame, so each source draws onto black instead of the previous frame.
  std::fill(m_bytes.begin(), m_bytes.end(), 0);
  source.PrepareFrame(index, count);
  source.DrawFrame(m_frame, s.nSourceWidth, s.nSourceHeight);
  return m_frame;
}

TempBesideTarget::TempBesideTarget(const std::string& target) : m_target(target)
{
  // Temporaries of exports killed before their rename go at the next export
  // to the same file, as WriteFileAtomic's do; megabytes each.
  RemoveStaleTemporaries(target);
  m_fd = CreateHeldTemporary(target, m_tmp);
  if (m_fd < 0) {
    // errno is saved at once, before later calls can overwrite it.
    m_errno = errno;
    return;
  }
  // The writers close or hand over the descriptor they write through; this
  // one keeps the file locked, and so a live export's, until it ends.
  m_lockFd = fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
  // The video gets the old file's mode, else what a new file would get.
  struct stat old;
  mode_t mode;
  if (stat(target.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    // umask can only be read by setting it, so it is set to 0 and restored straight away.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  (void)fchmod(m_fd, mode);
}

TempBesideTarget::~TempBesideTarget()
{
  if (m_fd >= 0)
    close(m_fd);
  // m_tmp is empty when creation failed, so nothing is unlinked then.
  if (!m_bCommitted && !m_tmp.empty())
    unlink(m_tmp.c_str());
  if (m_lockFd >= 0)
    close(m_lockFd);
}

int TempBesideTarget::ReleaseFd()
{
  const int fd = m_fd;
  m_fd = -1;
  return fd;
}

bool TempBesideTarget::Commit()
{
  // The writer closed its descriptor; open again to sync what it wrote.
  const int fd = open(m_tmp.c_str(), O_RDONLY | O_CLOEXEC);
  // The rename comes only after fsync succeeds, so the target never names a file whose data is not
  // yet on disk.
  if (fd < 0 || fsync(fd) != 0) {
    m_errno = errno;
    if (fd >= 0)
      close(fd);
    return false;
  }
  close(fd);
  if (std::rename(m_tmp.c_str(), m_target.c_str()) != 0) {
    m_errno = errno;
    return false;
  }
  m_bCommitted = true;
  return true;
}
