/* vela: the public C interface of the runtime object, parameter sets, data
 * buffers and module registration.
 *
 * Conventions of every call below:
 * - Calls that do not return a handle return an int result: VELA_OK (0),
 *   VELA_WAITING (1), or a negative error code (vela_result, or a module's
 *   own code moved into its module type's band, see vela_get_err_desc).
 * - A NULL handle, or a handle of another kind, answers VELA_ERR_HANDLE
 *   (-2), or NULL where the call returns a handle, and stores nothing.
 * - A handle is valid from the call that made it until its destroy, or the
 *   release that drops its last reference, returns. It must not be used after
 *   that, and must not be destroyed while another thread may still call with
 *   it: such a call may read freed memory, as with any C library's destroyed
 *   objects. (A destroy clears the object's tag, so a late call often answers
 *   VELA_ERR_HANDLE, but nothing promises it.) Calls that overlap a destroy
 *   of an instance or channel answer as their documentation says.
 * - A call whose handle passed its check and that then fails stores its code
 *   as the runtime object's last error (vela_get_last_err), unless its
 *   documentation says otherwise.
 * - Task queues, threads, instances, channels and links are declared in
 *   vela/vela_flow.h, included at the end of this header. */
#ifndef VELA_VELA_H
#define VELA_VELA_H

#include <stddef.h>
#include <stdint.h>

#include "vela/export.h"

VELA_EXTERN_C_BEGIN

/* Every runtime object carries this number beside its four-character tag. */
#define VELA_MAGIC 10012

/* ------------------------------------------------------------ result codes */

/* Result codes of the runtime. Codes -3 to -999999 are named by nobody;
 * -1000000 to -1999999 belong to the runtime; each registered module type owns
 * the band of one million below its error base (2000000, 4000000, ... in the
 * order of registration), see vela_get_err_desc. */
typedef enum vela_result {
  VELA_OK = 0,                          /* "successed." */
  VELA_WAITING = 1,                     /* "waitting." */
  VELA_FAILED = -1,                     /* "failed." */
  VELA_ERR_HANDLE = -2,                 /* "invalid handle error" */
  VELA_ERR_PARAMS = -1999997,           /* NULL name or table, bad link, integer that is not a number */
  VELA_ERR_PARAMS_NOT_EXIST = -1999996, /* parameter key missing */
  VELA_ERR_NO_MEMORY = -1999995,        /* an allocation failed, or a size was refused */
  VELA_ERR_NOT_EXIST = -1999994,        /* unknown module type or task index, refused task, missing link */
  VELA_ERR_EXIST = -1999993,            /* module type or task index registered twice */
  VELA_ERR_NO_ENTRY = -1999992,         /* the module does not offer that operation */
  VELA_ERR_CREATE_EVENT = -1999991,     /* the system refused an event */
  VELA_ERR_NOT_SAME_MODULE = -1999990,  /* link between instances of two runtime objects */
  VELA_ERR_OUTPUT_FULL = -1999989       /* 1024 uncollected synchronous outputs */
} vela_result;

/* ------------------------------------------------------------ buffer types */

/* vela_data.type */
typedef enum vela_data_type {
  VELA_DATA_VIDEO = 0, /* raw video frame: sub_type is a vela_video_sub_type, info a vela_frame_info */
  VELA_DATA_H264 = 1   /* H.264 stream data: sub_type is a vela_h264_sub_type, info a vela_nal_info */
} vela_data_type;

/* Pixel layouts of raw video buffers (vela_data.sub_type when type is
 * VELA_DATA_VIDEO). W and H are vela_frame_info.width and height; the packed
 * and planar layouts 1..13 have a row pitch of W pixels. */
typedef enum vela_video_sub_type {
  VELA_VIDEO_YUV420 = 0,     /* planar 4:2:0 through a vela_yuv420_planes header */
  VELA_VIDEO_I420 = 1,       /* Y, then U, then V planes */
  VELA_VIDEO_YV12 = 2,       /* Y, then V, then U planes */
  VELA_VIDEO_NV12 = 3,       /* Y plane, then interleaved U,V pairs */
  VELA_VIDEO_NV21 = 4,       /* Y plane, then interleaved V,U pairs */
  VELA_VIDEO_YUY2 = 5,       /* packed 4:2:2, bytes Y0 U Y1 V */
  VELA_VIDEO_YVYU = 6,       /* packed 4:2:2, bytes Y0 V Y1 U */
  VELA_VIDEO_UYVY = 7,       /* packed 4:2:2, bytes U Y0 V Y1 */
  VELA_VIDEO_BGR32_UP = 8,   /* bytes B G R X, bottom row first */
  VELA_VIDEO_BGR24_UP = 9,   /* bytes B G R, bottom row first */
  VELA_VIDEO_RGB565_UP = 10, /* little-endian 16-bit R5 G6 B5, bottom row first */
  VELA_VIDEO_RGB32 = 11,     /* bytes R G B X, top row first */
  VELA_VIDEO_RGB24 = 12,     /* bytes R G B, top row first */
  VELA_VIDEO_RGB565 = 13     /* little-endian 16-bit R5 G6 B5, top row first */
} vela_video_sub_type;

/* Forms of H.264 stream buffers (vela_data.sub_type when type is
 * VELA_DATA_H264). */
typedef enum vela_h264_sub_type {
  VELA_H264_NAL = 0,    /* one NAL unit, no start code, no emulation-prevention bytes */
  VELA_H264_ANNEXB = 1, /* Annex B byte stream */
  VELA_H264_RTP = 2     /* one RTP payload (single NAL unit, STAP-A or FU-A packet) */
} vela_h264_sub_type;

/* The info area of a raw video buffer: eleven 32-bit words (44 bytes). */
typedef struct vela_frame_info {
  int32_t ref_mark;    /* reference-marking word of the picture (0..3) */
  int32_t ref_select;  /* reference-selection word of the picture (0..3) */
  int32_t width;       /* buffer width in pixels */
  int32_t height;      /* buffer height in rows */
  int32_t interlaced;  /* non-zero: two interleaved fields */
  int32_t crop_left;   /* columns left of the visible picture */
  int32_t crop_top;    /* rows above the visible picture */
  int32_t crop_right;  /* columns right of the visible picture */
  int32_t crop_bottom; /* rows below the visible picture */
  int32_t poc_top;     /* picture order count of the top field (decoder output) */
  int32_t poc_bottom;  /* picture order count of the bottom field (decoder output) */
} vela_frame_info;

/* The payload header of VELA_VIDEO_YUV420: strides and plane addresses of
 * buffer column 0, row 0. The planes may follow the header in the same
 * payload, or lie in memory a view keeps alive. */
typedef struct vela_yuv420_planes {
  int32_t y_stride;  /* bytes between luma rows */
  int32_t uv_stride; /* bytes between chroma rows (both chroma planes) */
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
} vela_yuv420_planes;

/* The info area of an H.264 stream buffer: six 32-bit words (24 bytes). */
typedef struct vela_nal_info {
  int32_t last_unit; /* 1 on the last NAL unit (or RTP packet) of a picture */
  int32_t key_frame; /* 1 when the NAL unit belongs to a key frame */
  int32_t ref_flag;  /* 1 when the picture is used for reference */
  int32_t poc;       /* picture order count of the picture */
  int32_t loss;      /* set by the host on an RTP payload after lost packets */
  int32_t avg_qp;    /* average QP of the picture, as the encoder reports it */
} vela_nal_info;

/* ------------------------------------------------------------ handles */

/* The runtime object: the root of everything the library does for one host. */
typedef struct vela_module vela_module;
/* A reference-counted set of string keys with string values. */
typedef struct vela_params vela_params;
typedef struct vela_data vela_data;

/* Allocator pair. alloc_fn returns memory aligned for any C object, or NULL;
 * free_fn releases a block alloc_fn returned. Both may be called from any
 * thread, also while the library holds internal spin locks. */
typedef void* (*vela_alloc_fn)(size_t size);
typedef void (*vela_free_fn)(void* block);

/* Called once, on the thread of the last release of a buffer (or from
 * vela_destroy_module), with the buffer's reference word and user word. */
typedef void (*vela_release_fn)(void* ref_data, void* user);

/* A reference-counted media buffer. The host and the modules read and write
 * the first eight fields directly; the fields behind them belong to the
 * runtime and to the one holder that queues the buffer. */
struct vela_data {
  int32_t type;         /* vela_data_type; 0 after creation until the creator sets it */
  int32_t sub_type;     /* vela_video_sub_type or vela_h264_sub_type */
  uint32_t time_stamp;  /* milliseconds; every converter copies it unchanged */
  int32_t info_size;    /* bytes of the info area, a multiple of 4 */
  void* info;           /* the info area, zeroed at creation */
  int32_t extra_size;   /* bytes of the extra area behind the info area (not zeroed) */
  int32_t payload_len;  /* bytes of payload; a writer that wrote less lowers it */
  uint8_t* payload;     /* 64-byte aligned, followed by 4 zero bytes; a view points elsewhere */

  /* Links of the one holder that keeps the buffer in its input queue. */
  vela_data* queue_prev;
  vela_data* queue_next;
  int32_t holder_word; /* free for that holder */

  /* Owned by the runtime; never written by modules or the host. */
  uint32_t tag;
  uint32_t magic;
  vela_module* module;
  int32_t ref_count;
  void* ref_data;
  vela_release_fn release_fn;
  void* user;
  vela_data* list_prev;
  vela_data* list_next;
  vela_data* oput_prev;
  vela_data* oput_next;
};

/* The extra area of a buffer: directly behind its info area. */
static inline void* vela_data_extra(const vela_data* data) {
  return (uint8_t*)data->info + data->info_size;
}

/* ------------------------------------------------------------ runtime object */

/* Creates a runtime object. A NULL alloc_fn means malloc, a NULL free_fn
 * free, each independently. The pair serves the object, its module types,
 * parameter sets and data buffers, and is the default of its task queues.
 * Returns NULL when the allocation fails. The caller owns the object and
 * destroys it with vela_destroy_module. */
VELA_API vela_module* vela_create_module(vela_alloc_fn alloc_fn, vela_free_fn free_fn);

/* Destroys the runtime object and everything it still owns: task queues with
 * their threads and instances, module types, every parameter set and every
 * data buffer whatever its reference count (calling each buffer's release
 * function once). Every handle made from it is invalid afterwards.
 * Called from inside one of its own tasks or callbacks it would wait for
 * itself: it then destroys nothing and returns VELA_FAILED (also stored as
 * the last error).
 * Returns 0, VELA_FAILED or VELA_ERR_HANDLE. */
VELA_API int vela_destroy_module(vela_module* module);

/* The code of the last failing call that stored one (0 at creation); reading
 * does not clear it. VELA_ERR_HANDLE for a bad handle. */
VELA_API int vela_get_last_err(vela_module* module);

/* The text of any result code: of the runtime, or of a registered module type
 * (a code in the band of a type's error base is answered by that type).
 * Never fails: unknown codes have texts too. For a bad handle the text is
 * "invalid mod handle error.". The text is static; never free it. */
VELA_API const char* vela_get_err_desc(vela_module* module, int code);

/* The version text; static. */
VELA_API const char* vela_get_version(void);

/* ------------------------------------------------------------ module types */

/* Register the built-in module types with the runtime object; the order of
 * registration fixes each type's error base (2000000 times its place).
 *
 * vela_all_module_init registers "h264.encode", "h264.decode" (through
 * h264_module_init, whose result it ignores), "h264.format", "video.format" and
 * "video.scale" in this order; it returns the result of the "video.scale"
 * registration: 0, VELA_ERR_HANDLE, or a negative code (VELA_ERR_EXIST when
 * called a second time, with every error base unchanged).
 *
 * The single-module functions register their type(s) and return 0, or the
 * first negative code. */
VELA_API int vela_all_module_init(vela_module* module);
VELA_API int h264_module_init(vela_module* module);
VELA_API int h264fmt_module_init(vela_module* module);
VELA_API int vfmt_module_init(vela_module* module);
VELA_API int vscale_module_init(vela_module* module);

/* ------------------------------------------------------------ parameter sets */

/* Creates an empty parameter set with reference count 1, owned by the caller
 * (release it with vela_release_params; vela_destroy_module frees any set
 * still alive). NULL for a bad runtime object, or when out of memory (last
 * error VELA_ERR_NO_MEMORY). */
VELA_API vela_params* vela_create_params(vela_module* module);

/* Adds a reference. 0 or VELA_ERR_HANDLE. */
VELA_API int vela_addref_params(vela_params* params);

/* Drops a reference; the last one frees the set and every text it holds.
 * 0 or VELA_ERR_HANDLE. */
VELA_API int vela_release_params(vela_params* params);

/* Stores a copy of value under key (both NUL-terminated), replacing the value
 * of an existing key or appending a new entry. On VELA_ERR_NO_MEMORY the set
 * is unchanged. Returns 0, VELA_ERR_HANDLE, VELA_ERR_PARAMS (NULL key or
 * value) or VELA_ERR_NO_MEMORY; stores no last error. */
VELA_API int vela_set_param_str(vela_params* params, const char* key, const char* value);

/* Stores value as decimal text, as vela_set_param_str does. */
VELA_API int vela_set_param_int(vela_params* params, const char* key, int value);

/* Sets *out = dflt, then, when the set holds key, *out = its value. The text
 * belongs to the set: valid until the key is set again or the set is freed.
 * Returns 0, VELA_ERR_HANDLE (after *out got the default, so a NULL set reads
 * as all defaults), VELA_ERR_PARAMS (NULL key or out) or
 * VELA_ERR_PARAMS_NOT_EXIST; stores no last error. */
VELA_API int vela_get_param_str(vela_params* params, const char* key, const char** out,
                                const char* dflt);

/* Sets *out = dflt, then reads the value of key as a decimal integer: leading
 * white space is skipped, a sign is accepted, reading stops at the first
 * non-digit ("12 ms" reads 12, "0x10" reads 0). Text without a leading number,
 * or a number outside the range of int, gives VELA_ERR_PARAMS with *out left
 * at dflt. Returns 0, VELA_ERR_HANDLE, VELA_ERR_PARAMS or
 * VELA_ERR_PARAMS_NOT_EXIST; stores no last error. */
VELA_API int vela_get_param_int(vela_params* params, const char* key, int* out, int dflt);

/* ------------------------------------------------------------ data buffers */

/* vela_create_data_ex with no reference word, no release function, user 0. */
VELA_API vela_data* vela_create_data(vela_module* module, int info_size, int extra_size,
                                     int payload_size);

/* Creates a buffer in one allocation of the runtime object's allocator: the
 * record (zeroed: type, sub_type and time_stamp 0), an info area of info_size
 * rounded up to a multiple of 4 (zeroed), an extra area of extra_size rounded
 * likewise (not zeroed), and a payload of payload_size bytes at a 64-byte
 * aligned address (not zeroed) followed by 4 zero bytes. Reference count 1,
 * owned by the caller.
 *
 * ref_data and user are handed to release_fn (if not NULL) when the last
 * reference goes; this call takes no reference on ref_data: a view on another
 * buffer adds its own reference before and passes a release function that
 * drops it.
 *
 * Returns NULL for a bad runtime object (nothing stored), and NULL with last
 * error VELA_ERR_NO_MEMORY when out of memory or when a size is negative or
 * too large (nothing is allocated then). */
VELA_API vela_data* vela_create_data_ex(vela_module* module, int info_size, int extra_size,
                                        int payload_size, void* ref_data,
                                        vela_release_fn release_fn, void* user);

/* Adds a reference. 0 or VELA_ERR_HANDLE. */
VELA_API int vela_addref_data(vela_data* data);

/* Drops a reference; the last one calls the release function (if any) and
 * frees the buffer. 0 or VELA_ERR_HANDLE. */
VELA_API int vela_release_data(vela_data* data);

/* Clears the reference word and the release function, so the last release
 * calls nothing. Returns data, or NULL for a bad handle. */
VELA_API vela_data* vela_data_clear_refdata(vela_data* data);

VELA_EXTERN_C_END

#include "vela/vela_flow.h"

#endif /* VELA_VELA_H */
