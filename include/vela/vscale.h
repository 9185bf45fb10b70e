/* vscale: resizes planar 4:2:0 frames (layout VELA_VIDEO_YUV420) to one set
 * output size, as the "video.scale" module of a graph or directly through the
 * functions below.
 *
 * Module "video.scale" (register it with vscale_module_init or
 * vela_all_module_init), one input channel, parameters:
 *   "vscale.width", "vscale.height"  output size, even, 16..4096 (required)
 *   "vscale.force_copy"              non-zero: an input that already has the
 *                                    output size is copied, not passed on
 * It queues at most 128 inputs (the input call answers -1 beyond), reports
 * busy from five queued inputs, and drops inputs that fail to scale.
 *
 * Output frames own their planes: width and height are the output size
 * rounded up to multiples of 16, the padding is right and bottom crop, the
 * strides are the rounded width and half of it; all eleven info words of the
 * input pass through before the size and crop words change, and so does the
 * time stamp.
 *
 * The direct functions return the codes below as they are; on the module's
 * paths the runtime moves them into the band of the module type (see
 * vela_get_err_desc). */
#ifndef VELA_VSCALE_H
#define VELA_VSCALE_H

#include "vela/export.h"
#include "vela/vela.h" /* vela_inst, vela_data */

VELA_EXTERN_C_BEGIN

/* Result codes of the scaler. */
typedef enum vscale_result {
  VSCALE_OK = 0,
  VSCALE_ERR_HANDLE = -2,          /* no scaler context */
  VSCALE_ERR_NO_MEMORY = -1999999, /* "vscale: insufficient memory error." */
  VSCALE_ERR_DATA_TYPE = -1999998, /* "vscale: invalid data type error." */
  VSCALE_ERR_PARAMS = -1999997,    /* "vscale: invalid parameters error." */
  VSCALE_ERR_DATA = -1999996       /* "vscale: invalid data error." */
} vscale_result;

/* A scaler context. Not for two threads at once: a caller that scales from
 * several threads serialises its calls. */
typedef struct vscale_ctx vscale_ctx;

/* Creates a scaler context for an output of width x height.
 * inst:       the instance whose task queue's allocator serves the context and
 *             whose runtime object serves the output buffers; it must outlive
 *             the context.
 * width, height: even, 16..4096.
 * force_copy: non-zero: an input of the output size is copied.
 * out:        receives the new context, owned by the caller (vscale_destroy).
 * Returns 0, VSCALE_ERR_HANDLE (inst not a live instance, or NULL out),
 * VSCALE_ERR_PARAMS or VSCALE_ERR_NO_MEMORY; *out is untouched on failure. */
VELA_API int vscale_create(vela_inst* inst, int width, int height, int force_copy,
                           vscale_ctx** out);

/* Frees the context and its plane scalers. Buffers it handed out stay valid.
 * NULL is ignored. */
VELA_API void vscale_destroy(vscale_ctx* ctx);

/* Scales one frame.
 * in:  a raw video buffer of layout 0 (type VELA_DATA_VIDEO, sub-type
 *      VELA_VIDEO_YUV420) with a 44-byte vela_frame_info; its visible size
 *      must be even and within 16..4096 each way. The caller keeps its
 *      reference; the frame is only read.
 * out: receives one reference the caller owns: a new frame, or in itself
 *      (one more reference) when in already has the output size and
 *      force_copy is off.
 * Returns 0, VSCALE_ERR_HANDLE (NULL ctx, in or out), VSCALE_ERR_DATA_TYPE
 * (not a layout-0 frame), VSCALE_ERR_DATA (size, crops, strides or payload
 * refused) or VSCALE_ERR_NO_MEMORY. */
VELA_API int vscale_scale(vscale_ctx* ctx, vela_data* in, vela_data** out);

VELA_EXTERN_C_END

#endif /* VELA_VSCALE_H */
