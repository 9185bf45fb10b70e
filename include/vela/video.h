/* Raw video frames: the frame description in a raw video buffer's info area,
 * the payload header of the planar 4:2:0 layout and the rules every producer
 * and consumer of raw frames follows.
 *
 * A raw video frame is a vela_data buffer of type VELA_DATA_VIDEO whose
 * sub-type is the pixel layout (vela_video_sub_type) and whose info area
 * holds a vela_frame_info (44 bytes); the types are declared with the buffer
 * types in vela/vela.h:
 *
 *   0  planar 4:2:0 reached through a vela_yuv420_planes header (below)
 *   1  I420: Y plane (W x H), U plane (W/2 x H/2), V plane (W/2 x H/2)
 *   2  YV12: Y plane, V plane, U plane
 *   3  NV12: Y plane, then H/2 rows of W/2 pairs U,V
 *   4  NV21: Y plane, then H/2 rows of W/2 pairs V,U
 *   5  YUY2 (bytes Y0 U Y1 V), 6 YVYU (Y0 V Y1 U), 7 UYVY (U Y0 V Y1): 2W bytes a row
 *   8  BGR32 bottom-up (B,G,R,X)     11  RGB32 top-down (R,G,B,X)
 *   9  BGR24 bottom-up (B,G,R)       12  RGB24 top-down (R,G,B)
 *  10  RGB565 bottom-up              13  RGB565 top-down
 *      (RGB565: one little-endian 16-bit word, R bits 15..11, G 10..5, B 4..0)
 *
 * W and H are the info area's width and height. Layouts 1..13 have no stride
 * of their own: rows are exactly W pixels apart and planes follow one another
 * without gaps, so their payload is W x H x 3/2 bytes (1..4), W x H x 2 (5, 6,
 * 7, 10, 13), W x H x 3 (9, 12) or W x H x 4 (8, 11). The X byte is ignored on
 * input and written as 255. Bottom-up layouts store the picture's bottom row
 * first. One chroma sample covers 2x2 pixels in 4:2:0 and two pixels of a row
 * in packed 4:2:2.
 *
 * Size rules of the converter and the scaler: a frame is accepted when its
 * buffer width and height are even, its crops are not negative and its visible
 * width and height (width - crop_left - crop_right, height - crop_top -
 * crop_bottom) are even and lie in 16..4096, and when its payload holds the
 * whole layout (layouts 1..13) or at least one vela_yuv420_planes header
 * (layout 0).
 */
#ifndef VELA_VIDEO_H
#define VELA_VIDEO_H

#include "vela/vela.h"

VELA_EXTERN_C_BEGIN

/* The visible width and height every raw-video module accepts: even, from
 * VELA_VIDEO_SIZE_MIN to VELA_VIDEO_SIZE_MAX. */
#define VELA_VIDEO_SIZE_MIN 16
#define VELA_VIDEO_SIZE_MAX 4096

/* The payload bytes of a frame of layout sub_type whose buffer is width x
 * height pixels: the whole layout for 1..13 (see the sizes above); for layout
 * 0, a frame with its own planes: width * height * 3 / 2 +
 * sizeof(vela_yuv420_planes) + 16, room to start Y at a 16-byte boundary.
 * The sum is formed in 64 bits. Returns -1 for a sub-type outside 0..13, a
 * negative size, or more bytes than a buffer holds (INT32_MAX). */
VELA_API int32_t vela_video_payload_size(int sub_type, int32_t width, int32_t height);

VELA_EXTERN_C_END

/* vela_frame_info, eleven signed 32-bit words:
 *   ref_mark, ref_select  reference words of the picture (0..3), passed through
 *   width, height         pixels per stored row, stored rows
 *   interlaced            non-zero: even rows one field, odd rows the other;
 *                         conversions between 4:2:0 and 4:2:2 or RGB then pair
 *                         rows of one field (rows 4m and 4m+2, 4m+1 and 4m+3;
 *                         a last group of two rows pairs ordinarily)
 *   crop_left, crop_top, crop_right, crop_bottom
 *                         columns and rows of the buffer outside the picture;
 *                         the visible picture's top-left pixel is at column
 *                         crop_left, row crop_top counted from the top of the
 *                         picture (also for the bottom-up layouts)
 *   poc_top, poc_bottom   picture order counts (decoder output), passed through
 *
 * vela_yuv420_planes, the payload header of layout 0: y_stride, uv_stride
 * and the addresses of luma and chroma sample (0, 0). The planes hold width x
 * height luma samples and width/2 x height/2 per chroma plane; the visible
 * luma origin is y + crop_top * y_stride + crop_left, the visible chroma
 * origins u (v) + (crop_top / 2) * uv_stride + crop_left / 2.
 *
 * Two forms exist:
 * - a frame with its own planes: header, padding up to the next 16-byte
 *   boundary, then Y (y_stride x height bytes), U and V (uv_stride x height/2
 *   each). Frames made by the library have width and height rounded up to
 *   multiples of 16 (the padding is right and bottom crop and is not cleared),
 *   y_stride = width and uv_stride = width / 2; their payload is
 *   width * height * 3 / 2 + sizeof(vela_yuv420_planes) + 16 bytes.
 * - a zero-copy view: the payload is the header only; the planes belong to
 *   another buffer (an I420 or YV12 frame whose crop_left and crop_top are 0,
 *   whose width and height are multiples of 16 and whose payload is 16-byte
 *   aligned, or a decoded picture), which the view holds a reference to until
 *   the view itself is released. A host that builds a layout-0 frame vouches
 *   for its planes. */

#endif /* VELA_VIDEO_H */
