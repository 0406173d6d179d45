// The animated-GIF writer: one palette from the last frame, every frame
// dithered onto it, a graphics control block with its delay before each and
// the NETSCAPE2.0 block that loops for ever. Every giflib call is checked:
// a failure anywhere, the close included, is reported and leaves the old
// file whole.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/video/gif_palette.h"
#include "platform/video/movie_output_file.h"
#include "platform/video/video_libraries.h"

namespace {

// Step names shown on the failure message's failed-step line.
constexpr const char* kStepCreate = "出力ファイルの作成";
constexpr const char* kStepPalette = "パレットの作成";
constexpr const char* kStepHeader = "ファイルの先頭の書き込み(EGifPutScreenDesc)";
constexpr const char* kStepFrame = "コマの書き込み(EGifPutLine)";
constexpr const char* kStepClose = "書き出しの仕上げ(EGifCloseFile)";
constexpr const char* kStepReplace = "出力ファイルの置き換え(rename)";

// code is a giflib error code, or an errno value when sysErrno is set. frame is 1-based, and 0
// means the failure happened outside a frame.
struct GifFailure {
  const char* step = nullptr;
  int code = 0;
  int frame = 0;
  int sysErrno = 0;  // the code is a system error (errno)
};

std::string GifFailureText(const MovieFrameSettings& s, const GifFailure& f)
{
  // With sysErrno 0 (a giflib code), MovieWriteCause returns "" and the message keeps only its
  // first line and the step.
  const std::string cause = MovieWriteCause(f.sysErrno);
  char text[512];
  int n = std::snprintf(text, sizeof text, "GIFの保存に失敗しました。%s%s\r\n\r\n失敗した処理: %s\r\nエラーコード: %d",
                        cause.empty() ? "" : "\r\n", cause.c_str(), f.step, f.code);
  if (f.frame > 0)
    n += std::snprintf(text + n, sizeof text - n, "\r\nコマ番号: %d / %d", f.frame, s.nFrameCount);
  return std::string(text, size_t(n));
}

// Where giflib's bytes go: the temporary file, with the first write error kept.
struct GifSink {
  int fd = -1;
  int error = 0;
};

// giflib's output callback loops until every byte is written, retrying on EINTR. On an error it
// keeps errno (EIO for a zero-byte write) in the sink and returns the short count.
int WriteGifBytes(GifFileType* gif, const GifByteType* bytes, int length)
{
  auto* sink = static_cast<GifSink*>(gif->UserData);
  int done = 0;
  while (done < length) {
    const ssize_t n = write(sink->fd, bytes + done, size_t(length - done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      sink->error = n < 0 ? errno : EIO;
      return done;
    }
    done += int(n);
  }
  return done;
}

class GifEncoder {
public:
  GifEncoder(const GifApi& gifLib, const MovieFrameSettings& s) : m_gifLib(gifLib), m_s(s) {}
  // Closes a stream left open by an early failure or a cancel. End clears m_gif, so a finished
  // stream is not closed twice.
  ~GifEncoder()
  {
    if (m_gif)
      m_gifLib.EGifCloseFile(m_gif, nullptr);
  }

  // Opens the stream on fd and writes the screen, the palette and the loop block.
  bool Begin(int fd, const GifPalette& palette, GifFailure& f)
  {
    m_sink.fd = fd;
    int err = 0;
    m_gif = m_gifLib.EGifOpen(&m_sink, WriteGifBytes, &err);
    if (!m_gif)
      return Fail(f, kStepCreate, err);
    // Marks the stream GIF89, the version that carries the extension blocks written below.
    m_gifLib.EGifSetGifVersion(m_gif, true);
    // Entries past the palette's count stay black, so the map always has 256 colours for the 8-bit
    // screen descriptor.
    GifColorType colours[256] = {};
    for (int i = 0; i < palette.Count() && i < 256; ++i)
      colours[i] = {palette.rgb[size_t(i) * 3], palette.rgb[size_t(i) * 3 + 1], palette.rgb[size_t(i) * 3 + 2]};
    ColorMapObject* map = m_gifLib.GifMakeMapObject(256, colours);
    if (!map)
      return Fail(f, kStepPalette, E_GIF_ERR_NOT_ENOUGH_MEM);
    const int rc = m_gifLib.EGifPutScreenDesc(m_gif, m_s.nOutputWidth, m_s.nOutputHeight, 8, 0, map);
    // The map is freed whether the descriptor was written or not.
    m_gifLib.GifFreeMapObject(map);
    if (rc != GIF_OK)
      return Fail(f, kStepHeader, m_gif->Error);
    static const GifByteType kLoop[3] = {1, 0, 0};  // sub-block 1, loop count 0 = for ever
    // The loop block is a leader, the 11-byte identifier, the 3-byte sub-block and a trailer. The
    // || chain stops at the first failing call.
    if (m_gifLib.EGifPutExtensionLeader(m_gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        m_gifLib.EGifPutExtensionBlock(m_gif, 11, "NETSCAPE2.0") != GIF_OK ||
        m_gifLib.EGifPutExtensionBlock(m_gif, 3, kLoop) != GIF_OK || m_gifLib.EGifPutExtensionTrailer(m_gif) != GIF_OK)
      return Fail(f, kStepHeader, m_gif->Error);
    return true;
  }

  // indices holds nOutputWidth × nOutputHeight palette indices, row by row. delayCs is in
  // hundredths of a second.
  bool Frame(const std::vector<uint8_t>& indices, int delayCs, int frameNumber, GifFailure& f)
  {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.UserInputFlag = false;
    gcb.DelayTime = delayCs;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    m_gifLib.EGifGCBToExtension(&gcb, ext);
    if (m_gifLib.EGifPutExtension(m_gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) != GIF_OK ||
        m_gifLib.EGifPutImageDesc(m_gif, 0, 0, m_s.nOutputWidth, m_s.nOutputHeight, false, nullptr) != GIF_OK)
      return Fail(f, kStepFrame, m_gif->Error, frameNumber);
    for (int y = 0; y < m_s.nOutputHeight; ++y) {
      // EGifPutLine takes a non-const pointer; row y starts at y × nOutputWidth.
      auto* row = const_cast<GifByteType*>(&indices[size_t(y) * m_s.nOutputWidth]);
      if (m_gifLib.EGifPutLine(m_gif, row, m_s.nOutputWidth) != GIF_OK)
        return Fail(f, kStepFrame, m_gif->Error, frameNumber);
    }
    return true;
  }

  // Writes the trailer and closes the stream (the descriptor stays open).
  bool End(GifFailure& f)
  {
    int err = 0;
    const int rc = m_gifLib.EGifCloseFile(m_gif, &err);
    // Cleared whatever the result, so the destructor never closes the stream again.
    m_gif = nullptr;
    // A write error kept by the sink fails the close even when giflib itself returned OK.
    if (rc != GIF_OK || m_sink.error)
      return Fail(f, kStepClose, rc != GIF_OK ? err : E_GIF_ERR_WRITE_FAILED);
    return true;
  }

  int WriteErrno() const { return m_sink.error; }

private:
  bool Fail(GifFailure& f, const char* step, int code, int frame = 0)
  {
    // sysErrno is left 0 here; WriteGifAnimation puts the sink's errno in afterwards when there is
    // one.
    f = {step, code, frame};
    return false;
  }

  const GifApi& m_gifLib;
  const MovieFrameSettings& m_s;
  GifFileType* m_gif = nullptr;
  GifSink m_sink;
};

} // namespace

// The steps run in order: check the settings, load giflib, make the temporary, allocate the
// buffer, render the last frame for the palette, then dither and write every frame. Finally the
// stream and the descriptor are closed and Commit renames the temporary. A cancel returns false
// with no error text, and the temporary is deleted by TempBesideTarget's destructor, leaving the
// target untouched.
bool WriteGifAnimation(const std::string& path, IMovieFrameSource& source, const MovieFrameSettings& s,
                       std::string* error, bool* cancelled)
{
  if (RefuseMovieSettings(s, false, error, cancelled))
    return false;
  std::string why;
  const GifApi* gifLib = Giflib(&why);
  if (!gifLib) {
    if (error)
      *error = why;
    return false;
  }
  const int n = s.nFrameCount;
  const int total = n + 1;  // the palette's frame first
  GifFailure f;
  bool ok = true;
  TempBesideTarget tmp(path);
  if (tmp.Fd() < 0) {
    f = {kStepCreate, tmp.Errno(), 0, tmp.Errno()};
    ok = false;
  }
  MovieFrameBuffer buffer(s);
  if (ok && !buffer.Ok()) {
    f = {kStepPalette, E_GIF_ERR_NOT_ENOUGH_MEM, 0};
    ok = false;
  }
  if (ok) {
    GifEncoder enc(*gifLib, s);
    // The palette comes from the last frame, e.g. with 10 frames index 9 is rendered first. That
    // render counts as progress step 1 of total.
    const GifPalette palette = BuildGifPalette(buffer.Render(source, s, n - 1, n));
    if (!source.ContinueExport(1, total)) {
      if (cancelled)
        *cancelled = true;
      return false;
    }
    GifDitherer ditherer(palette);
    std::vector<uint8_t> indices;
    ok = enc.Begin(tmp.Fd(), palette, f);
    for (int i = 0; ok && i < n; ++i) {
      ditherer.Map(buffer.Render(source, s, i, n), indices);
      // Delays are in centiseconds: a 100 ms interval gives 10, and a 2000 ms hold on the last
      // frame gives 200.
      const int delay = i == n - 1 && s.nHoldTime > 0 ? s.nHoldTime / 10 : s.nFrameInterval / 10;
      ok = enc.Frame(indices, delay, i + 1, f);
      // After frame i the progress is step i + 2, so the last frame reports total.
      if (ok && !source.ContinueExport(i + 2, total)) {
        if (cancelled)
          *cancelled = true;
        return false;
      }
    }
    ok = ok && enc.End(f);
    // The sink's errno replaces giflib's code, so the message can name a plain cause such as a
    // full disk.
    if (!ok && enc.WriteErrno())
      f.code = f.sysErrno = enc.WriteErrno();
  }
  if (ok) {
    // ReleaseFd keeps the destructor from closing the descriptor again. close's result is checked
    // because it can report a write error.
    const int rc = close(tmp.ReleaseFd());
    if (rc != 0 || !tmp.Commit()) {
      // The errno comes from close, or else from Commit.
      const int err = rc != 0 ? errno : tmp.Errno();
      f = {kStepReplace, err, 0, err};
      ok = false;
    }
  }
  if (!ok && error)
    *error = GifFailureText(s, f);
  return ok;
}
