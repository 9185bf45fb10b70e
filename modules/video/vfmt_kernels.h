// The kernels of the format converter and their table. Slot 0 copies a byte
// rectangle; slots 1..11 bring a layout to layout 0 and slots 12..24 write
// layout 0 out as another layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "modules/video/layout.h"
#include "vela/video.h"

// A frame as the kernels see it: its description and its payload. For layout 0
// the payload starts with a vela_yuv420_planes header. A semi-planar output
// (layouts 3, 4) may name its interleaved chroma plane, when it does not
// follow the luma rows: the converter writes a frame in strips of rows.
struct vfmt_frame {
  const vela_frame_info* info;
  uint8_t* payload;
  uint8_t* chroma = nullptr;
};

// Slot 0: copies `rows` rows of `width` bytes.
using vfmt_copy_plane_fn = void (*)(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst,
                                    ptrdiff_t dst_stride, int width, int rows);
// Slots 1..24: converts the visible picture of `in` into `out`, whose buffer
// (info words and, for layout 0, its header) is already set up. The caller has
// checked both frames' sizes.
using vfmt_convert_fn = void (*)(const vfmt_frame* in, const vfmt_frame* out);

enum {
  VFMT_SLOT_COUNT = 25,
  VFMT_SLOT_TO_YUV420 = -2,   // slot of layout t (3..13) to layout 0: t - 2
  VFMT_SLOT_FROM_YUV420 = 11  // slot of layout 0 to layout t (1..13): t + 11
};

// Layouts 3..7 (semi-planar and packed 4:2:2) repack into each other in one
// pass: repack[a - 3][b - 3] writes layout b from layout a, with the bytes of
// the way through layout 0 (slot a - 2, then slot b + 11). The output is a
// whole frame as the converter makes it.
constexpr int VFMT_REPACK_FIRST = 3, VFMT_REPACK_COUNT = 5;

struct vfmt_func_table {
  vfmt_copy_plane_fn copy_plane;             // slot 0
  vfmt_convert_fn convert[VFMT_SLOT_COUNT];  // slots 1..24; convert[0] stays empty
  vfmt_convert_fn repack[VFMT_REPACK_COUNT][VFMT_REPACK_COUNT];  // [a][a] stays empty
};

// The process-wide table, filled once by vfmt_init_once.
extern vfmt_func_table vfmt_convert_funcs;

void vfmt_install_c(vfmt_func_table* t);
void vfmt_install_sse2(vfmt_func_table* t);
void vfmt_install_ssse3(vfmt_func_table* t);
// The ladder: reference versions, then SSE2 ones when `flags` has SSE2, then
// SSSE3 ones when it also has SSSE3.
void vfmt_fill_funcs(vfmt_func_table* t, uint32_t flags);
// Fills vfmt_convert_funcs once per process with vela_cpu_flags(); later and
// concurrent callers return after the fill has completed.
void vfmt_init_once();

// ------------------------------------------------------------ shared helpers

struct vfmt_geom {
  int width, height;  // buffer size of the input
  int cl, ct;         // crop left and top of the input
  int vw, vh;         // visible size
  bool interlaced;
};

inline vfmt_geom vfmt_geom_of(const vfmt_frame* in) {
  const vela_frame_info* f = in->info;
  vfmt_geom g;
  g.width = f->width;
  g.height = f->height;
  g.cl = f->crop_left;
  g.ct = f->crop_top;
  g.vw = f->width - f->crop_left - f->crop_right;
  g.vh = f->height - f->crop_top - f->crop_bottom;
  g.interlaced = f->interlaced != 0;
  return g;
}

inline vela_yuv420_planes vfmt_planes_of(const vfmt_frame* f) {
  vela_yuv420_planes p;
  std::memcpy(&p, f->payload, sizeof p);
  return p;
}

// Row pair p (0 .. vh/2 - 1) shares chroma row p. Progressive: rows 2p, 2p+1.
// Interlaced: rows of one field, 4m, 4m+2 and 4m+1, 4m+3; a last group of two
// rows (vh not a multiple of 4) pairs ordinarily.
inline void vfmt_pair_rows(int p, int vh, bool interlaced, int* first, int* second) {
  if (!interlaced || p >= (vh / 4) * 2) {
    *first = 2 * p;
    *second = 2 * p + 1;
    return;
  }
  const int m = p >> 1;
  *first = 4 * m + (p & 1);
  *second = *first + 2;
}

// The chroma row that row r of a picture of vh rows shares.
inline int vfmt_chroma_row(int r, int vh, bool interlaced) {
  if (!interlaced || r >= (vh / 4) * 4) return r >> 1;
  return ((r >> 2) << 1) | (r & 1);
}

// Plane addresses of a layout 0..4 picture stored without stride (layouts 1..4
// and the 4:2:0 outputs): luma plane, then chroma planes.
inline size_t vfmt_luma_bytes(int pitch, int rows) {
  return static_cast<size_t>(pitch) * rows;
}

// The interleaved chroma plane of a semi-planar output of `rows` luma rows.
inline uint8_t* vfmt_semi_chroma(const vfmt_frame* out, int rows) {
  return out->chroma ? out->chroma : out->payload + vfmt_luma_bytes(out->info->width, rows);
}
