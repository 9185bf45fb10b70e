// The plane scaler: resizes one 8-bit plane from a fixed source size to a
// fixed destination size. Pre-decimation by pair averaging while the source is
// at least twice the destination, then a separable 4-tap, 16-phase filter, one
// pass per direction, in the order that keeps the intermediate plane smaller.
//
// Two versions exist and round differently by design:
//   reference: filter clip((v + 32) >> 6), halving (a + b) >> 1;
//   SSE2:      filter clip(v >> 6),        halving (a + b + 1) >> 1.
// Positions, phases, weights, pass order and edge rules are shared.
#pragma once

#include <cstddef>
#include <cstdint>

struct vela_inst;

// Taps for source samples base - 1, base, base + 1, base + 2; each row sums to
// 64 and the outer taps are equal.
extern const int16_t vscale_filter_weights[16][4];

// One filter pass of a plane scaler.
struct vscale_pass {
  int src_stride;
  int dst_stride;
  int rows;     // rows the pass writes
  int row_len;  // bytes per row the pass writes
};

struct vscale_plane_scaler {
  int src_width, src_height, src_stride;
  int dst_width, dst_height, dst_stride;
  int x_factor, y_factor;     // decimation factors, powers of two
  int dec_width, dec_height;  // e, g
  int first_stride;           // stride of the plane the first filter pass reads
  int h_first;                // non-zero: horizontal pass first
  vscale_pass pass[2];        // in the order they run
  int inter_stride;           // intermediate plane
  int32_t* x_pos;             // source column per destination column; [0] = e - 1
  int16_t (*x_weights)[4];
  int32_t* y_pos;  // byte offset of the base row; [0] = (g - 1) x stride
  int16_t (*y_weights)[4];
  uint8_t* tile;   // 65536 bytes, when decimating in both or by more than 2
  uint8_t* dec;    // decimated plane (stride first_stride), when decimating
  uint8_t* inter;  // intermediate plane between the two passes
  // SSE2 only: w0, w1, w2 of each destination column and row, each in 8 lanes.
  void* x_weights8;
  void* y_weights8;
  int32_t* y_row;      // the base row of each destination row (y_pos in rows)
  void* h_cols;        // transposed source columns of eight rows (16-bit lanes)
  uint8_t* h_out;      // eight-row result columns before the transpose back
  int h_pick, v_pick;  // the pass has phase 0 everywhere: it only picks samples
  // SSE2 only: how a scaling call runs (a vscale_plan).
  int fused;
  int pick_run;          // leading destination columns that pick their own index
  int pair_lo, pair_hi;  // 2x up: columns 2k+1, 2k+2 share base k for k in [lo, hi)
};

// How the SSE2 scaler runs a plane: decimation and two filter passes, or one
// of the fused single passes of the exact ratios, where a pass is a pick
// (phase 0 everywhere: e == destination size) or a 2x upscale.
enum vscale_plan {
  VSCALE_TWO_PASSES = 0,
  VSCALE_HALF,          // halving by 1 or 2 and picks in both directions
  VSCALE_PICKS,         // deeper halving, then picks in both directions
  VSCALE_DOUBLE,        // 2x up in both directions
  VSCALE_ROW_PICKS,     // the vertical pass picks: one horizontal pass
  VSCALE_COLUMN_PICKS,  // the horizontal pass picks: one vertical pass
};

// Allocation used by the builders: returns zeroed memory of the given size
// aligned to at least 16 bytes, or null.
using vscale_alloc_fn = void* (*)(void* user, size_t size);

// Slot signatures of vscale_funcs.
using vscale_plane_create_fn = vscale_plane_scaler* (*)(vela_inst* inst, int src_width,
                                                        int src_height, int dst_width,
                                                        int dst_height, int src_stride,
                                                        int dst_stride);
using vscale_plane_free_fn = void (*)(vela_inst* inst, vscale_plane_scaler* scaler);
using vscale_plane_scale_fn = void (*)(vscale_plane_scaler* scaler, const uint8_t* src,
                                       uint8_t* dst);

struct vscale_func_table {
  vscale_plane_create_fn create;
  vscale_plane_free_fn free;
  vscale_plane_scale_fn scale;
  vscale_plane_scale_fn copy;  // destination-size copy, source stride to destination stride
};

// Filled once per process by the first vscale_create.
extern vscale_func_table vscale_funcs;

// Fills a table as a ladder: reference entries, then SSE2 ones when flags
// (VELA_CPU_*) carry SSE2, then the SSSE3 scale entry when they carry SSSE3.
void vscale_init_funcs(vscale_func_table* funcs, uint32_t flags);
// The process-wide table, filled once with vela_cpu_flags(); safe to call from
// several threads at once.
void vscale_funcs_once();

// Position of destination index i (1..n_dst - 1) in a source of n_src samples:
// the base sample (held to 1..n_src - 3) and the phase 0..15.
void vscale_position(int i, int n_src, int n_dst, int* base, int* phase);

// Decimation factor and decimated size of one direction.
void vscale_decimation(int n_src, int n_dst, int* factor, int* n_dec);

// Builders behind slot 0, with any allocator. They return null when the
// allocation fails. The scaler is one block from alloc; give it back with the
// matching free of the allocator.
vscale_plane_scaler* vscale_plane_build_c(vscale_alloc_fn alloc, void* user, int sw, int sh, int dw,
                                          int dh, int src_stride, int dst_stride);
vscale_plane_scaler* sse2_vscale_plane_build(vscale_alloc_fn alloc, void* user, int sw, int sh,
                                             int dw, int dh, int src_stride, int dst_stride);

// Slot entries.
vscale_plane_scaler* vscale_plane_create(vela_inst* inst, int sw, int sh, int dw, int dh,
                                         int src_stride, int dst_stride);
void vscale_plane_free(vela_inst* inst, vscale_plane_scaler* scaler);
void vscale_plane_scale(vscale_plane_scaler* scaler, const uint8_t* src, uint8_t* dst);
void vscale_plane_copy(vscale_plane_scaler* scaler, const uint8_t* src, uint8_t* dst);
vscale_plane_scaler* sse2_vscale_plane_create(vela_inst* inst, int sw, int sh, int dw, int dh,
                                              int src_stride, int dst_stride);
void sse2_vscale_plane_free(vela_inst* inst, vscale_plane_scaler* scaler);
void sse2_vscale_plane_scale(vscale_plane_scaler* scaler, const uint8_t* src, uint8_t* dst);
// The SSE2 scaler's bytes with multiply-add row filters; scales scalers of
// the SSE2 builder.
void ssse3_vscale_plane_scale(vscale_plane_scaler* scaler, const uint8_t* src, uint8_t* dst);
// The plane copy has no SSE2 twin: row copies are memcpy's work.

// Shared by both builders: the geometry of a scaler and the size of its block.
// extra_per_col / extra_per_row are the bytes the version adds per destination
// column and row; h_scratch the bytes of its horizontal-pass scratch.
struct vscale_plane_layout {
  size_t size;
  size_t off_x_pos, off_x_w, off_y_pos, off_y_w;
  size_t off_x_w8, off_y_w8, off_y_row, off_h_cols, off_h_out;
  size_t off_tile, off_dec, off_inter;
};
bool vscale_plane_plan(vscale_plane_scaler* geo, int sw, int sh, int dw, int dh, int src_stride,
                       int dst_stride, bool sse2, vscale_plane_layout* layout);
vscale_plane_scaler* vscale_plane_build(vscale_alloc_fn alloc, void* user, int sw, int sh, int dw,
                                        int dh, int src_stride, int dst_stride, bool sse2);

// Pre-decimation driver, shared by both versions; the halving rows differ.
using vscale_vhalve_fn = void (*)(const uint8_t* a, const uint8_t* b, uint8_t* out, int n);
using vscale_hhalve_fn = void (*)(const uint8_t* in, uint8_t* out, int n_out);
void vscale_decimate(const vscale_plane_scaler* s, const uint8_t* src, vscale_vhalve_fn vhalve,
                     vscale_hhalve_fn hhalve);
