#pragma once
// Entry points of libconvert.so, the media engine's companion library.
// Plain C interface: the library is opened at run time by name, and exports nothing
// else. Our own programs run transcoder jobs in process through kv::transcode::Job
// (engine/transcode/transcode_job.h); synth_trans is a thin layer over the same job.
#ifdef __cplusplus
extern "C" {
#endif

// Pixel format codes of the source pixels.
#define KV_PIXEL_BGRA 2 /* 4 bytes a pixel: blue, green, red, unused */

// Converts a picture of 4-byte pixels (rows without padding) to planar I420 at
// dstWidth x dstHeight: the Y plane, then U, then V, each without padding, the
// chroma planes of (dstWidth + 1) / 2 x (dstHeight + 1) / 2. flags is reserved (0).
// Returns 0 on success, -1 for bad arguments or an unknown format, -2 when the
// converter cannot be set up.
int rescale_csconvert(const unsigned char* src, unsigned char* dst, int srcWidth, int srcHeight,
                      int srcFormat, int dstWidth, int dstHeight, int flags);

// ---------------------------------------------------------------------------------
// The transcoder.
//
// synth_trans runs one whole job described by an ffmpeg-style argument vector and
// returns when it ends. The vectors it takes (options in any order, the output path
// always last, argv[0] the program name):
//
//   stitch:  -d [-ss TIME] -i IN [-t TIME] [-pix_fmt yuv420p] [-b:v RATE] [-r FPS]
//            [-profile:v baseline|main|high] [-preset NAME] [-refs N] [-bf N] OUT
//            Each frame of the camera video IN is remapped from its two fisheye
//            circles (or the one of a single-fisheye camera) to an equirectangular
//            frame (a 2:1 source keeps its size; any other is as wide as its longer
//            side and half as high) with the camera record and lens model stored in
//            IN, and encoded as H.264 with x264 (its defaults for what the vector
//            leaves out). -r drops or repeats frames to the new rate. The sound is
//            copied for the same range, or encoded to AAC when MP4 cannot hold it
//            (PCM from a MOV).
//   cut:     [-d] [-ss TIME] -i IN [-t TIME] -c copy OUT
//            Video and sound copied without re-encoding, from the key frame at or
//            before the start.
//   join:    -f concat -i LIST -c copy OUT
//            LIST in the concat list syntax (one "file 'PATH'" line per input, '\''
//            for an apostrophe inside a path, # comments and blank lines allowed,
//            relative paths taken from the list's folder). The inputs are joined in
//            order without re-encoding, timestamps continuous. Inputs whose codec
//            parameters differ are refused before anything is written.
//
// TIME is seconds (12, 12.5) or HH:MM:SS[.fff]. With -ss the first frame written is
// the one on screen at that time (decoding starts at the key frame before it); -t
// ends the range, which is cut in the sound as well.
//
// Every output is an MP4 with its movie header at the front, marked as an
// equirectangular spherical video twice: the spherical-video XML uuid box in the
// video track (what IsSphericalMp4 looks for) and the sv3d/st3d boxes inside the
// video sample entry. A join keeps its first input's spherical metadata.
//
// rotation: how the camera was turned (0, 90, 180 or 270; see calib/photo_stitcher.h);
// ignored by cuts and joins. The fourth argument is reserved (0). flag: the high-
// quality flag: 1 samples the two fisheye pictures with a sharper bicubic kernel
// (luma from 4 x 4 source pixels instead of 2 x 2), 0 bilinear; a single fisheye is
// always bilinear. The Converter sets it for its High quality only.
//
// Result: 0 on success, else one of the codes below. On a failure the engine removes
// the output it created; after a stop the partial output stays for the caller to
// delete. Safe to run several jobs at once on different threads: each has its own
// state.
int synth_trans(int argc, char** argv, int rotation, int reserved, int flag);

#define KV_TRANSCODE_OK 0
#define KV_TRANSCODE_BAD_ARGUMENTS (-1001)  /* the vector is not one of the forms above */
#define KV_TRANSCODE_INPUT_UNREADABLE (-1002) /* missing, unreadable, truncated or corrupt input */
#define KV_TRANSCODE_NO_VIDEO (-1003)       /* the input has no video stream */
#define KV_TRANSCODE_NOT_CAMERA (-1004)     /* stitching asked for, but no usable camera record */
#define KV_TRANSCODE_INPUTS_DIFFER (-1005)  /* join: an input's codec parameters differ from the first's */
#define KV_TRANSCODE_WRITE_FAILED (-1006)   /* writing the output failed (disk full, I/O error) */
#define KV_TRANSCODE_STOPPED (-1007)        /* stopped by stop_transcoding */
#define KV_TRANSCODE_BAD_LIST (-1008)       /* join: the list cannot be read or is not in the list syntax */
#define KV_TRANSCODE_CODEC_FAILED (-1009)   /* a decoder or the encoder is missing or failed */
#define KV_TRANSCODE_NO_MEMORY (-1010)      /* memory ran out */
#define KV_TRANSCODE_EMPTY_RANGE (-1011)    /* the range holds no frame (it starts past the end) */
#define KV_TRANSCODE_OUTPUT_FAILED (-1013)  /* the output cannot be created (missing or read-only folder, the input itself) */
#define KV_TRANSCODE_NOT_SUPPORTED (-1014)  /* synth_image */

// Asks the running jobs of the stitch and cut forms (the Converter's) to stop; each
// returns KV_TRANSCODE_STOPPED within half a second. Joins (the Merger's, which offers
// no stop) go on. Returns at once; a call while no such job runs has no effect.
void stop_transcoding(void);

// Registers the progress callback of the stitch and cut jobs (the Converter's): each
// such job calls it on its own thread (the one that called synth_trans), at least
// twice a second, with the percentage of the output's duration written so far and
// the context, and with 100 when it succeeds. The registration in force when a job
// starts is the one it uses. Joins do not report (a join running beside a conversion
// must not move the Converter's progress). Null clears the registration.
typedef void (*kv_progress_callback)(float percent, void* context);
void setposition_callback(kv_progress_callback callback, void* context);

// Not supported: camera photos are stitched by the photo stitching engine
// (StitchPhotoFile). Returns KV_TRANSCODE_NOT_SUPPORTED whatever it is given.
int synth_image(int argc, char** argv, int rotation, int reserved, int flag);

#ifdef __cplusplus
}
#endif
