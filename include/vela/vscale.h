/* vscale: resizes planar 4:2:0 frames (layout VELA_VIDEO_YUV420) to one set
 * output size, as the "video.scale" module of a graph or directly through the
 * functions below.
 *
 * Module "video.scale" (register it with vscale_module_init or
 * vela_all_module_init), one input channel, parameters below. It queues at
 * most 128 inputs (the input call answers -1 beyond) and reports busy from
 * five queued inputs. The input call refuses, with the module's code and
 * without keeping a reference, every frame vscale_scale would refuse: not a
 * layout-0 raw frame ("vscale: invalid data type error."), or an info area,
 * size, crops, strides or payload outside the rules ("vscale: invalid data
 * error."). A queued frame that fails later (no memory) is dropped and
 * counted: vscale_get_dropped.
 *
 * Output frames own their planes: width and height are the output size
 * rounded up to multiples of 16, the padding is right and bottom crop, the
 * strides are the rounded width and half of it; all eleven info words of the
 * input pass through before the size and crop words change, and so does the
 * time stamp.
 *
 * The reference kernels and the SIMD ones (SSE2, SSSE3) round differently by
 * design (the filters round to nearest or truncate, the halving rounds down
 * or up; VELA_CPU_MASK=0 selects the reference kernels): their outputs differ
 * by at most 2 per sample, plus 1 for each halving step, taken before
 * filtering while a side of the source is at least twice the output's (so 2
 * at most when no side shrinks to half or less).
 *
 * The direct functions return the codes below as they are; on the module's
 * paths the runtime moves them into the band of the module type (see
 * vela_get_err_desc). */
#ifndef VELA_VSCALE_H
#define VELA_VSCALE_H

#include "vela/export.h"
#include "vela/vela.h" /* vela_inst, vela_data */

VELA_EXTERN_C_BEGIN

/* Output width and height (both required): even, VSCALE_SIZE_MIN..MAX. */
#define VSCALE_KEY_WIDTH "vscale.width"
#define VSCALE_KEY_HEIGHT "vscale.height"
/* Non-zero: an input that already has the output size is copied, not passed
 * on (default 0). */
#define VSCALE_KEY_FORCE_COPY "vscale.force_copy"

#define VSCALE_SIZE_MIN 16
#define VSCALE_SIZE_MAX 4096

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

/* The number of queued frames a "video.scale" instance dropped because their
 * scaling failed (frames refused by the input call are not counted). Any
 * thread may read it at any time. Returns 0 with *dropped set, or
 * VSCALE_ERR_HANDLE when inst is not a live "video.scale" instance or dropped
 * is NULL. */
VELA_API int vscale_get_dropped(vela_inst* inst, uint64_t* dropped);

VELA_EXTERN_C_END

#endif /* VELA_VSCALE_H */
