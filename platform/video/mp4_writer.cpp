// The MP4 writer: libx264 (High profile) through libavcodec, BGRA frames
// converted to yuv420p by libswscale, muxed by libavformat into a temporary
// file that replaces the target only when the whole file is written.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/video/movie_output_file.h"
#include "platform/video/video_libraries.h"

namespace {

// The steps the error text names, with the call that failed.
constexpr const char* kStepCreate = "出力ファイルの作成(avio_open)";
// Also named when avformat_new_stream, avcodec_alloc_context3 or av_packet_alloc gives null, and
// when avcodec_parameters_from_context fails.
constexpr const char* kStepMediaType = "メディアタイプの作成(avformat_new_stream)";
// Also named, with AVERROR_ENCODER_NOT_FOUND, when no encoder called libx264 exists.
constexpr const char* kStepEncoder = "H.264エンコーダの用意(avcodec_open2)";
constexpr const char* kStepInput = "入力形式の設定(sws_getContext)";
constexpr const char* kStepBegin = "書き込みの開始(avformat_write_header)";
// Named by WriteMp4Movie when the frame buffer cannot be had, reported as frame 1.
constexpr const char* kStepFrameArea = "コマの描画領域の確保";
constexpr const char* kStepFrameBuffer = "コマの転送領域の確保(av_frame_get_buffer)";
// Also named when avcodec_receive_packet fails while a frame's packets are drained.
constexpr const char* kStepSend = "コマの受け渡し(avcodec_send_frame)";
constexpr const char* kStepWrite = "コマの書き込み(av_interleaved_write_frame)";
// Named by Finish and by every failure of a Drain called with frame 0.
constexpr const char* kStepFinish = "書き出しの仕上げ(av_write_trailer)";
constexpr const char* kStepReplace = "出力ファイルの置き換え(rename)";

// The one failure reported; Fail and the assignments in WriteMp4Movie overwrite it, so it holds
// whichever was set last.
struct Failure {
  const char* step = nullptr;
  int code = 0;
  int frame = 0;  // 1-based frame number for the frame steps, else 0
};

// The cause line appears only for a negative code; the code is printed as its unsigned bits, so
// AVERROR(ENOMEM), which is -12, shows as 0xFFFFFFF4.
std::string FailureText(const MovieFrameSettings& s, const Failure& f)
{
  // A system error comes as AVERROR(errno), its negative.
  const std::string cause = f.code < 0 ? MovieWriteCause(-f.code) : std::string();
  char text[1024];
  int n = std::snprintf(text, sizeof text,
                        "MP4の保存に失敗しました。%s%s\r\n\r\n出力の大きさ: %d×%d\r\n失敗した処理: %s\r\nエラーコード: 0x%08X",
                        cause.empty() ? "" : "\r\n", cause.c_str(), s.nOutputWidth, s.nOutputHeight, f.step,
                        unsigned(f.code));
  // Only the frame steps give a frame, so the frame line names frame/count only for them.
  if (f.frame > 0)
    n += std::snprintf(text + n, sizeof text - n, "\r\nコマ番号: %d / %d", f.frame, s.nFrameCount);
  std::string out(text, size_t(n));
  // Above 1920 is only the 2560-wide type; a further note is added there when the system gave no
  // cause.
  if (s.nOutputWidth > 1920 && cause.empty())
    out += "\r\n\r\nこの環境のエンコーダがこの大きさに対応していない可能性があります。1つ小さい種類でお試しください。";
  return out;
}

// Holds the FFmpeg objects of one export; the calls go Open, then Write for each frame, then
// Finish. m_av and m_s are references, so both must outlive the encoder.
class Mp4Encoder {
public:
  Mp4Encoder(const FfmpegApi& av, const MovieFrameSettings& s) : m_av(av), m_s(s) {}
  // Frees whatever exists whichever step failed: each free call takes a null, and pb is closed
  // first because avformat_free_context does not close it.
  ~Mp4Encoder()
  {
    m_av.sws_freeContext(m_sws);
    m_av.av_frame_free(&m_frame);
    m_av.av_packet_free(&m_packet);
    m_av.avcodec_free_context(&m_codec);
    if (m_fmt) {
      // Finish's avio_closep nulls pb, so a finished file is not closed twice.
      if (m_fmt->pb)
        m_av.avio_closep(&m_fmt->pb);
      m_av.avformat_free_context(m_fmt);
    }
  }

  bool Open(const std::string& tmpPath, Failure& f)
  {
    const int fps = Mp4FrameRate(m_s.nFrameInterval);
    // The muxer is picked by the name mp4; a call that returns 0 yet no context counts as ENOMEM.
    int rc = m_av.avformat_alloc_output_context2(&m_fmt, m_av.av_guess_format("mp4", nullptr, nullptr), nullptr, nullptr);
    if (rc < 0 || !m_fmt)
      return Fail(f, kStepCreate, rc < 0 ? rc : AVERROR(ENOMEM));
    // The encoder writes into the temporary file, never into the target.
    rc = m_av.avio_open(&m_fmt->pb, tmpPath.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0)
      return Fail(f, kStepCreate, rc);
    const AVCodec* codec = m_av.avcodec_find_encoder_by_name("libx264");
    if (!codec)
      return Fail(f, kStepEncoder, AVERROR_ENCODER_NOT_FOUND);
    m_stream = m_av.avformat_new_stream(m_fmt, nullptr);
    m_codec = m_av.avcodec_alloc_context3(codec);
    m_packet = m_av.av_packet_alloc();
    if (!m_stream || !m_codec || !m_packet)
      return Fail(f, kStepMediaType, AVERROR(ENOMEM));
    // One tick of the time base is one frame interval: a pts per written frame.
    m_av.av_reduce(&m_codec->time_base.num, &m_codec->time_base.den, m_s.nFrameInterval, 1000, 1 << 30);
    // Rounded where the time base is exact: 40 ms gives a 1/25 time base and 25 fps, but 30 ms
    // gives 3/100 and 33 fps.
    m_codec->framerate = AVRational{fps, 1};
    m_codec->width = m_s.nOutputWidth;
    m_codec->height = m_s.nOutputHeight;
    m_codec->pix_fmt = AV_PIX_FMT_YUV420P;
    m_codec->sample_aspect_ratio = AVRational{1, 1};
    // For example 1280 x 720 at 25 fps gives 0.12 x 1280 x 720 x 25 = 2,764,800 bit/s, just inside
    // the 2 Mbit/s floor.
    m_codec->bit_rate = Mp4BitRate(m_s.nOutputWidth, m_s.nOutputHeight, fps);
    m_codec->profile = FF_PROFILE_H264_HIGH;
    m_codec->field_order = AV_FIELD_PROGRESSIVE;
    // The MP4 muxer wants the parameter sets in extradata, which the encoder fills only if this
    // flag is set before avcodec_open2.
    if (m_fmt->oformat->flags & AVFMT_GLOBALHEADER)
      m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // libx264's private options take effect only when set before avcodec_open2.
    m_av.av_opt_set(m_codec->priv_data, "profile", "high", 0);
    m_av.av_opt_set(m_codec->priv_data, "preset", "fast", 0);
    rc = m_av.avcodec_open2(m_codec, codec, nullptr);
    if (rc < 0)
      return Fail(f, kStepEncoder, rc);
    // After avcodec_open2, so that the stream gets the extradata that opening produced.
    rc = m_av.avcodec_parameters_from_context(m_stream->codecpar, m_codec);
    if (rc < 0)
      return Fail(f, kStepMediaType, rc);
    // avformat_write_header may change the stream's time base, which is why Drain rescales each
    // packet from the codec's.
    m_stream->time_base = m_codec->time_base;
    // The inverse of one interval: 1/25 gives 25/1, 3/100 gives 100/3.
    m_stream->avg_frame_rate = AVRational{m_codec->time_base.den, m_codec->time_base.num};
    // Same size on both sides, so this only converts BGRA to yuv420p, with accurate rounding.
    m_sws = m_av.sws_getContext(m_s.nOutputWidth, m_s.nOutputHeight, AV_PIX_FMT_BGRA, m_s.nOutputWidth,
                           m_s.nOutputHeight, AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr,
                           nullptr);
    if (!m_sws)
      return Fail(f, kStepInput, AVERROR(EINVAL));
    // Must follow the stream's parameters and time base, which it writes into the file.
    rc = m_av.avformat_write_header(m_fmt, nullptr);
    if (rc < 0)
      return Fail(f, kStepBegin, rc);
    return true;
  }

  // Converts the frame and encodes it copies times.
  bool Write(const MovieFrame& bgra, int copies, int frameNumber, Failure& f)
  {
    // Made on the first Write and reused for every frame after.
    m_frame = m_frame ? m_frame : m_av.av_frame_alloc();
    if (!m_frame)
      return Fail(f, kStepFrameBuffer, AVERROR(ENOMEM), frameNumber);
    // A fresh buffer each frame: the encoder may still hold the last one.
    m_av.av_frame_unref(m_frame);
    // Format and size must be set before av_frame_get_buffer can allocate the planes.
    m_frame->format = AV_PIX_FMT_YUV420P;
    m_frame->width = m_s.nOutputWidth;
    m_frame->height = m_s.nOutputHeight;
    int rc = m_av.av_frame_get_buffer(m_frame, 0);
    if (rc < 0)
      return Fail(f, kStepFrameBuffer, rc, frameNumber);
    // BGRA is packed, so one plane and one stride describe the whole picture.
    const uint8_t* src[1] = {bgra.pBgra};
    const int srcStride[1] = {bgra.nStride};
    m_av.sws_scale(m_sws, src, srcStride, 0, bgra.nHeight, m_frame->data, m_frame->linesize);
    // The last frame comes with copies = hold + 1: a 1000 ms hold at 40 ms is 25 copies more, 26
    // sends of the same picture.
    for (int i = 0; i < copies; ++i) {
      // m_nextPts runs on across every Write, one tick a copy, so held copies get times of their
      // own.
      m_frame->pts = m_nextPts++;
      rc = m_av.avcodec_send_frame(m_codec, m_frame);
      if (rc < 0)
        return Fail(f, kStepSend, rc, frameNumber);
      // Draining after each send keeps the encoder able to take the next frame instead of
      // answering EAGAIN.
      if (!Drain(f, frameNumber))
        return false;
    }
    return true;
  }

  // A null frame flushes the encoder; frame 0 makes Drain report as the finish step. avio_closep
  // is checked because buffered bytes reach the file only then.
  bool Finish(Failure& f)
  {
    int rc = m_av.avcodec_send_frame(m_codec, nullptr);
    if (rc < 0)
      return Fail(f, kStepFinish, rc);
    if (!Drain(f, 0))
      return false;
    rc = m_av.av_write_trailer(m_fmt);
    if (rc < 0)
      return Fail(f, kStepFinish, rc);
    rc = m_av.avio_closep(&m_fmt->pb);
    if (rc < 0)
      return Fail(f, kStepFinish, rc);
    return true;
  }

private:
  // Returns false so that callers can end with return Fail(...).
  bool Fail(Failure& f, const char* step, int code, int frame = 0)
  {
    f.step = step;
    f.code = code;
    f.frame = frame;
    return false;
  }

  // Writes every packet the encoder has ready; frame 0: the final flush.
  bool Drain(Failure& f, int frameNumber)
  {
    // EAGAIN means the encoder needs more input; EOF comes after the flush, once every packet is
    // out.
    for (;;) {
      int rc = m_av.avcodec_receive_packet(m_codec, m_packet);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
        return true;
      if (rc < 0)
        return Fail(f, frameNumber ? kStepSend : kStepFinish, rc, frameNumber);
      // Every packet lasts one interval, so the file's length counts the last frame too.
      if (m_packet->duration <= 0)
        m_packet->duration = 1;
      // Packets come in one tick a frame of the codec's time base; the muxer's may differ.
      m_av.av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
      m_packet->stream_index = m_stream->index;
      // av_interleaved_write_frame takes the packet's data and leaves the packet empty for the
      // next receive.
      rc = m_av.av_interleaved_write_frame(m_fmt, m_packet);
      if (rc < 0)
        return Fail(f, frameNumber ? kStepWrite : kStepFinish, rc, frameNumber);
    }
  }

  const FfmpegApi& m_av;
  const MovieFrameSettings& m_s;
  AVFormatContext* m_fmt = nullptr;
  AVStream* m_stream = nullptr;
  AVCodecContext* m_codec = nullptr;
  AVPacket* m_packet = nullptr;
  AVFrame* m_frame = nullptr;
  SwsContext* m_sws = nullptr;
  // The next presentation time, counted in intervals from the start of the file.
  int64_t m_nextPts = 0;
};

} // namespace

// Checks the settings and loads FFmpeg, makes a temporary file beside path, encodes every frame
// into it, then renames it over path; the first failure ends the run and becomes the message.
bool WriteMp4Movie(const std::string& path, IMovieFrameSource& source, const MovieFrameSettings& s,
                   std::string* error, bool* cancelled)
{
  // RefuseMovieSettings sets error or cancelled itself when it refuses.
  if (RefuseMovieSettings(s, true, error, cancelled))
    return false;
  std::string why;
  const FfmpegApi* av = Ffmpeg(&why);
  if (!av) {
    if (error)
      *error = why;
    return false;
  }
  // Keeps FFmpeg's own output to errors.
  av->av_log_set_level(AV_LOG_ERROR);
  // Truncated: 1000 ms at 40 ms gives 25 copies, 50 gives 1, 30 gives none.
  const int holdFrames = s.nHoldTime >= 1 ? s.nHoldTime / s.nFrameInterval : 0;
  Failure f;
  TempBesideTarget tmp(path);
  bool ok = true;
  // With no temporary file the encoder is never opened; the failure is reported with the file's
  // errno.
  if (tmp.Fd() < 0) {
    f = {kStepCreate, AVERROR(tmp.Errno()), 0};
    ok = false;
  } else {
    // The descriptor is closed and the file kept, because avio_open opens it again by its path.
    close(tmp.ReleaseFd());
  }
  {
    // Scoped so the encoder has closed and freed the file before Commit renames it.
    Mp4Encoder enc(*av, s);
    ok = ok && enc.Open(tmp.Path(), f);
    MovieFrameBuffer buffer(s);
    if (ok && !buffer.Ok()) {
      f = {kStepFrameArea, AVERROR(ENOMEM), 1};
      ok = false;
    }
    // The progress counts the frames of the file: the hold's copies of the
    // last frame are frames of it too.
    const int total = s.nFrameCount + holdFrames;
    for (int i = 0; ok && i < s.nFrameCount; ++i) {
      MovieFrame& frame = buffer.Render(source, s, i, s.nFrameCount);
      const bool last = i == s.nFrameCount - 1;
      ok = enc.Write(frame, last ? holdFrames + 1 : 1, i + 1, f);
      // Progress counts frames of the file: with 10 frames and 25 hold copies the total is 35,
      // frames 1 to 9 report 1 to 9, and the last reports 35 since its copies are already written.
      if (ok && !source.ContinueExport(last ? total : i + 1, total)) {
        if (cancelled)
          *cancelled = true;
        // Cancelled: neither Finish nor Commit runs, so the target is left as it was, and no
        // message is set.
        return false;
      }
    }
    // Runs only when every frame was written.
    ok = ok && enc.Finish(f);
  }
  // Commit's failure is reported with the errno it left.
  if (ok && !tmp.Commit()) {
    f = {kStepReplace, AVERROR(tmp.Errno()), 0};
    ok = false;
  }
  if (!ok && error)
    *error = FailureText(s, f);
  return ok;
}
