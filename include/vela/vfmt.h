/* The "video.format" converter: converts raw video frames (vela/video.h) from
 * any pixel layout to one configured layout, optionally with a wider row
 * pitch. The picture size never changes. It runs as the module "video.format"
 * of a graph (register it with vfmt_module_init or vela_all_module_init) or
 * directly, without a graph, through the functions below.
 *
 * Each conversion gives the bytes of a way through the planar 4:2:0 layout 0
 * (between two other layouts it runs in one pass, without a whole frame in
 * between); an I420 or YV12 frame that meets the view rule becomes a layout-0
 * view without copying.
 * Frames made by the converter carry the input's time stamp and all eleven
 * info words, with the size and crop words set for the new layout:
 * - layout 0: width and height rounded up to 16, crops only right and bottom;
 * - layouts 1..13: width = the line width (or the visible width), height =
 *   the visible height, crop_right = width - visible width, other crops 0.
 *
 * Colour conversions between RGB and YUV round differently in the reference
 * kernels and in the SIMD ones (SSE2, SSSE3), by design; VELA_CPU_MASK=0
 * selects the reference kernels. From YUV to RGB every channel, and every
 * RGB565 component, differs by at most 2 from the reference; from RGB to YUV
 * luma differs by at most 2, and chroma by at most 2 where the colour is
 * constant over each 2x2 block, since the two take a block's chroma from
 * different pixels of it. Every other conversion gives the same bytes at
 * every level.
 *
 * The module: one input channel, parameters (vela_set_param_int) below. An
 * instance queues at most 128 inputs (the input call answers VELA_FAILED
 * beyond) and reports busy from five. The input call refuses, with the
 * module's code and without keeping a reference, every frame the conversion
 * would refuse under the instance's current settings: a buffer that is not
 * VELA_DATA_VIDEO or of a sub-type outside 0..13 ("vfmt: invalid data type
 * error."), or whose info area, size, crops or payload break the rules of
 * vela/video.h, or that is wider than the line width ("vfmt: invalid data
 * error."). A frame that already has the target layout and line width passes
 * unchecked, as vfmt_format hands it on. A queued frame whose conversion
 * fails later (no memory, or a modify changed the settings) is dropped and
 * counted: vfmt_get_dropped.
 *
 * Result codes: the direct functions return the module's own local codes (the
 * texts below); on the module's paths the runtime moves them into the band of
 * the module type (see vela_get_err_desc). */
#ifndef VELA_VFMT_H
#define VELA_VFMT_H

#include "vela/vela.h"
#include "vela/video.h"

VELA_EXTERN_C_BEGIN

/* Target layout (required): 0..13. */
#define VFMT_KEY_SUB_TYPE "vfmt.sub_type"
/* Row pitch in pixels of targets 1..13 (default 0: the visible width of each
 * input): even, at most 4096; ignored for target 0. A negative even value is
 * taken and makes conversions to 1..13 fail. */
#define VFMT_KEY_LINE_WIDTH "vfmt.line_width"
/* Non-zero: never hand out the input itself or a view of it (default 0). */
#define VFMT_KEY_FORCE_COPY "vfmt.force_copy"

#define VFMT_LINE_WIDTH_MAX 4096

typedef enum vfmt_result {
  VFMT_OK = 0,
  VFMT_ERR_NO_MEMORY = -1999999,   /* "vfmt: insufficient memory error." */
  VFMT_ERR_DATA_TYPE = -1999998,   /* "vfmt: invalid data type error." */
  VFMT_ERR_UNSUPPORTED = -1999997, /* "vfmt: not support data type error." (never returned) */
  VFMT_ERR_PARAMS = -1999996,      /* "vfmt: invalid parameters error." */
  VFMT_ERR_DATA = -1999995,        /* "vfmt: invalid data error." */
  VFMT_ERR_ALIGN = -1999994        /* "vfmt: memory align error." (never returned) */
} vfmt_result;

/* A converter context; owned by the caller of vfmt_create. */
typedef struct vfmt_ctx vfmt_ctx;

/* Creates a converter on an instance, whose task queue's allocator serves the
 * context and whose runtime object serves every buffer the converter makes.
 * sub_type: the target layout, 0..13. line_width: the row pitch in pixels of
 * targets 1..13, even and not above 4096; 0 means the visible width of each
 * input; ignored (stored as 0) for target 0. A negative even line width is
 * accepted and makes every conversion to layouts 1..13 fail with
 * VFMT_ERR_DATA. force_copy: non-zero never hands out the input itself or a
 * view of it.
 * Returns 0 with *out set, -2 (inst is not a valid instance), VFMT_ERR_PARAMS
 * (bad sub_type or line_width, or a NULL out) or VFMT_ERR_NO_MEMORY. The first call in the process
 * fills the kernel table; concurrent first calls wait for it. */
VELA_API int vfmt_create(vela_inst* inst, int sub_type, int line_width, int force_copy,
                         vfmt_ctx** out);

/* Releases every buffer still queued on the context and frees it. NULL is
 * ignored. */
VELA_API void vfmt_destroy(vfmt_ctx* ctx);

/* Converts one raw video frame (type VELA_DATA_VIDEO; the type is not
 * checked here). On success *out holds one reference that the caller owns and
 * releases with vela_release_data; it may be `in` itself with one reference
 * more (same layout and line width, force_copy off), or a view that holds a
 * reference to `in`. The input is never changed and the caller keeps its own
 * reference. Returns 0; -2 (NULL ctx or out, or in not a valid buffer);
 * VFMT_ERR_DATA (size or crop out of range, info area under 44 bytes,
 * payload shorter than its layout, line width below the visible width);
 * VFMT_ERR_DATA_TYPE (input sub-type not 0..13); or VFMT_ERR_NO_MEMORY. On
 * failure *out is NULL. A frame of the target layout and line width is handed
 * on as it is, without checks. */
VELA_API int vfmt_format(vfmt_ctx* ctx, vela_data* in, vela_data** out);

/* The number of queued frames a "video.format" instance dropped because their
 * conversion failed (frames refused by the input call are not counted). Any
 * thread may read it at any time. Returns 0 with *dropped set, or
 * VELA_ERR_HANDLE (-2) when inst is not a live "video.format" instance or
 * dropped is NULL. */
VELA_API int vfmt_get_dropped(vela_inst* inst, uint64_t* dropped);

VELA_EXTERN_C_END

#endif /* VELA_VFMT_H */
