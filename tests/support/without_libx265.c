/* Preloaded into a program, makes its FFmpeg libraries look built without libx265:
 * the encoder lookups by name and by codec find nothing for HEVC through x265, and
 * every other lookup goes on to libavcodec. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>

#include <libavcodec/avcodec.h>

const AVCodec* avcodec_find_encoder_by_name(const char* name) {
  static const AVCodec* (*real)(const char*) = NULL;
  if (name && strcmp(name, "libx265") == 0) return NULL;
  if (!real) real = (const AVCodec* (*)(const char*))dlsym(RTLD_NEXT, "avcodec_find_encoder_by_name");
  return real ? real(name) : NULL;
}

const AVCodec* avcodec_find_encoder(enum AVCodecID id) {
  static const AVCodec* (*real)(enum AVCodecID) = NULL;
  if (id == AV_CODEC_ID_HEVC) return NULL;
  if (!real) real = (const AVCodec* (*)(enum AVCodecID))dlsym(RTLD_NEXT, "avcodec_find_encoder");
  return real ? real(id) : NULL;
}
