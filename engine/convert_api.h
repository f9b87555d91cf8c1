#pragma once
// Entry points of libconvert.so, the media engine's companion library.
// Plain C interface: the library is opened at run time by name.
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

#ifdef __cplusplus
}
#endif
