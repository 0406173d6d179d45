#pragma once
// FFmpeg and giflib, opened when a movie is first exported rather than linked:
// FFmpeg's libraries and theirs were more than half of the libraries every
// start of the program loaded. Types and constants still come from their
// headers; each member below has the header's type and the function's name.
#include <string>

extern "C" {
#include <gif_lib.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#define TSR_VIDEO_FUNCTION(name) decltype(&::name) name

struct FfmpegApi {
  // libavutil
  TSR_VIDEO_FUNCTION(av_frame_alloc);
  TSR_VIDEO_FUNCTION(av_frame_free);
  TSR_VIDEO_FUNCTION(av_frame_get_buffer);
  TSR_VIDEO_FUNCTION(av_frame_unref);
  TSR_VIDEO_FUNCTION(av_log_set_level);
  TSR_VIDEO_FUNCTION(av_opt_set);
  TSR_VIDEO_FUNCTION(av_reduce);
  // libavcodec
  TSR_VIDEO_FUNCTION(av_packet_alloc);
  TSR_VIDEO_FUNCTION(av_packet_free);
  TSR_VIDEO_FUNCTION(av_packet_rescale_ts);
  TSR_VIDEO_FUNCTION(avcodec_alloc_context3);
  TSR_VIDEO_FUNCTION(avcodec_find_encoder_by_name);
  TSR_VIDEO_FUNCTION(avcodec_free_context);
  TSR_VIDEO_FUNCTION(avcodec_open2);
  TSR_VIDEO_FUNCTION(avcodec_parameters_from_context);
  TSR_VIDEO_FUNCTION(avcodec_receive_packet);
  TSR_VIDEO_FUNCTION(avcodec_send_frame);
  // libavformat
  TSR_VIDEO_FUNCTION(av_guess_format);
  TSR_VIDEO_FUNCTION(av_interleaved_write_frame);
  TSR_VIDEO_FUNCTION(av_write_trailer);
  TSR_VIDEO_FUNCTION(avformat_alloc_output_context2);
  TSR_VIDEO_FUNCTION(avformat_free_context);
  TSR_VIDEO_FUNCTION(avformat_new_stream);
  TSR_VIDEO_FUNCTION(avformat_write_header);
  TSR_VIDEO_FUNCTION(avio_closep);
  TSR_VIDEO_FUNCTION(avio_open);
  // libswscale
  TSR_VIDEO_FUNCTION(sws_freeContext);
  TSR_VIDEO_FUNCTION(sws_getContext);
  TSR_VIDEO_FUNCTION(sws_scale);
};

struct GifApi {
  TSR_VIDEO_FUNCTION(EGifCloseFile);
  TSR_VIDEO_FUNCTION(EGifGCBToExtension);
  TSR_VIDEO_FUNCTION(EGifOpen);
  TSR_VIDEO_FUNCTION(EGifPutExtension);
  TSR_VIDEO_FUNCTION(EGifPutExtensionBlock);
  TSR_VIDEO_FUNCTION(EGifPutExtensionLeader);
  TSR_VIDEO_FUNCTION(EGifPutExtensionTrailer);
  TSR_VIDEO_FUNCTION(EGifPutImageDesc);
  TSR_VIDEO_FUNCTION(EGifPutLine);
  TSR_VIDEO_FUNCTION(EGifPutScreenDesc);
  TSR_VIDEO_FUNCTION(EGifSetGifVersion);
  TSR_VIDEO_FUNCTION(GifFreeMapObject);
  TSR_VIDEO_FUNCTION(GifMakeMapObject);
};

#undef TSR_VIDEO_FUNCTION

// The process's FFmpeg and giflib, each loaded once on the first call from
// any thread; null when it cannot be loaded, with the message for the user in
// *error (LoadSharedLibrary).
const FfmpegApi* Ffmpeg(std::string* error);
const GifApi* Giflib(std::string* error);
