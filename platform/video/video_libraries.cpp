/*
 * Loads FFmpeg's four libraries and giflib at run time by their SONAMEs and fills the FfmpegApi
 * and GifApi tables with their function addresses through LoadSharedLibrary. Each table is loaded
 * at most once a process under std::call_once, and its outcome, the table or the message, is kept,
 * so a failed load is not tried again. The FFmpeg libraries load in the order avutil, avcodec,
 * avformat, swscale, and the first that fails stops the rest.
 */
#include "platform/video/video_libraries.h"

#include <iterator>
#include <mutex>

#include "platform/shared_library.h"

namespace {

// Handed to every LoadSharedLibrary call of this file.
constexpr const char* kPurpose = "動画の保存";

// "libavutil.so." followed by the major version the headers carry: FFmpeg
// changes the SONAME exactly when that number changes.
#define TSR_STR2(x) #x
// Two levels so that the version macro is expanded to its number before # turns it into a string.
#define TSR_STR(x) TSR_STR2(x)
constexpr const char* kAvutil = "libavutil.so." TSR_STR(LIBAVUTIL_VERSION_MAJOR);
constexpr const char* kAvcodec = "libavcodec.so." TSR_STR(LIBAVCODEC_VERSION_MAJOR);
constexpr const char* kAvformat = "libavformat.so." TSR_STR(LIBAVFORMAT_VERSION_MAJOR);
constexpr const char* kSwscale = "libswscale.so." TSR_STR(LIBSWSCALE_VERSION_MAJOR);
#undef TSR_STR
#undef TSR_STR2

// Pairs a function's name with the address of the member that LoadSharedLibrary fills.
#define TSR_SYMBOL(api, name) {#name, reinterpret_cast<void**>(&(api).name)}

// One array a library, since each symbol is looked up in the library that defines it.
std::string LoadFfmpeg(FfmpegApi& a)
{
  const SharedLibrarySymbol avutil[] = {
      TSR_SYMBOL(a, av_frame_alloc), TSR_SYMBOL(a, av_frame_free),    TSR_SYMBOL(a, av_frame_get_buffer),
      TSR_SYMBOL(a, av_frame_unref), TSR_SYMBOL(a, av_log_set_level), TSR_SYMBOL(a, av_opt_set),
      TSR_SYMBOL(a, av_reduce),
  };
  const SharedLibrarySymbol avcodec[] = {
      TSR_SYMBOL(a, av_packet_alloc),
      TSR_SYMBOL(a, av_packet_free),
      TSR_SYMBOL(a, av_packet_rescale_ts),
      TSR_SYMBOL(a, avcodec_alloc_context3),
      TSR_SYMBOL(a, avcodec_find_encoder_by_name),
      TSR_SYMBOL(a, avcodec_free_context),
      TSR_SYMBOL(a, avcodec_open2),
      TSR_SYMBOL(a, avcodec_parameters_from_context),
      TSR_SYMBOL(a, avcodec_receive_packet),
      TSR_SYMBOL(a, avcodec_send_frame),
  };
  const SharedLibrarySymbol avformat[] = {
      TSR_SYMBOL(a, av_guess_format),
      TSR_SYMBOL(a, av_interleaved_write_frame),
      TSR_SYMBOL(a, av_write_trailer),
      TSR_SYMBOL(a, avformat_alloc_output_context2),
      TSR_SYMBOL(a, avformat_free_context),
      TSR_SYMBOL(a, avformat_new_stream),
      TSR_SYMBOL(a, avformat_write_header),
      TSR_SYMBOL(a, avio_closep),
      TSR_SYMBOL(a, avio_open),
  };
  const SharedLibrarySymbol swscale[] = {
      TSR_SYMBOL(a, sws_freeContext),
      TSR_SYMBOL(a, sws_getContext),
      TSR_SYMBOL(a, sws_scale),
  };
  // Counts the entries and compares them with FfmpegApi's size in pointers: a member added to the
  // struct without an entry here stops the build.
  constexpr std::size_t kCount = sizeof avutil + sizeof avcodec + sizeof avformat + sizeof swscale;
  static_assert(kCount / sizeof(SharedLibrarySymbol) * sizeof(void*) == sizeof(FfmpegApi),
                "every function of FfmpegApi is looked up");
  // An empty message means success; the first library to fail leaves its message and skips the
  // rest.
  std::string why = LoadSharedLibrary(kAvutil, kPurpose, avutil, std::size(avutil));
  if (why.empty())
    why = LoadSharedLibrary(kAvcodec, kPurpose, avcodec, std::size(avcodec));
  if (why.empty())
    why = LoadSharedLibrary(kAvformat, kPurpose, avformat, std::size(avformat));
  if (why.empty())
    why = LoadSharedLibrary(kSwscale, kPurpose, swscale, std::size(swscale));
  return why;
}

std::string LoadGif(GifApi& a)
{
  const SharedLibrarySymbol gif[] = {
      TSR_SYMBOL(a, EGifCloseFile),          TSR_SYMBOL(a, EGifGCBToExtension),
      TSR_SYMBOL(a, EGifOpen),               TSR_SYMBOL(a, EGifPutExtension),
      TSR_SYMBOL(a, EGifPutExtensionBlock),  TSR_SYMBOL(a, EGifPutExtensionLeader),
      TSR_SYMBOL(a, EGifPutExtensionTrailer), TSR_SYMBOL(a, EGifPutImageDesc),
      TSR_SYMBOL(a, EGifPutLine),            TSR_SYMBOL(a, EGifPutScreenDesc),
      TSR_SYMBOL(a, EGifSetGifVersion),      TSR_SYMBOL(a, GifFreeMapObject),
      TSR_SYMBOL(a, GifMakeMapObject),
  };
  static_assert(sizeof gif / sizeof(SharedLibrarySymbol) * sizeof(void*) == sizeof(GifApi),
                "every function of GifApi is looked up");
  return LoadSharedLibrary(TSR_GIF_SONAME, kPurpose, gif, std::size(gif));
}

#undef TSR_SYMBOL

// Loads api once for the process; the api, or null with the message.
template <class Api, std::string (*Load)(Api&)>
const Api* LoadOnce(std::string* error)
{
  // Statics of each instantiation, so each Api has its own table, message and flag.
  static Api api{};
  static std::string why;
  static std::once_flag once;
  // A caller arriving during the first load waits for it; a failed load keeps its message for
  // every later call.
  std::call_once(once, [] { why = Load(api); });
  if (why.empty())
    return &api;
  if (error)
    *error = why;
  return nullptr;
}

} // namespace

const FfmpegApi* Ffmpeg(std::string* error)
{
  return LoadOnce<FfmpegApi, LoadFfmpeg>(error);
}

const GifApi* Giflib(std::string* error)
{
  return LoadOnce<GifApi, LoadGif>(error);
}
