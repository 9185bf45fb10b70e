// Whole-plane and whole-macroblock moves between the codec's sample stores:
// the encoder's input copy (slots 0-1), the edge extension of finished
// reference pictures (slots 2-3) and the source load (slots 4-5).
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/dsp/dsp.h"

// One plane of an input copy: the visible area of the host's plane, clamped
// to the coded frame, and the frame rows it goes to. Columns w .. pad_w - 1
// of rows 0 .. h - 1 and columns 0 .. pad_w - 1 of rows h .. coded_h - 1 are
// zeroed, so that what is coded never depends on the kernel version or on
// what a pooled frame held before.
struct h264_input_plane {
  const uint8_t* src;  // visible sample (0, 0)
  ptrdiff_t stride;
  uint8_t** rows;  // frame rows of the coded frame
  int w, h;        // visible area, at most the coded size
  int pad_w;       // w rounded up to the block width (16, chroma 8), at most the coded width
  int coded_h;
};

// The luma plane (plane 0) or a chroma plane (1 Cb, 2 Cr) of an input copy.
// False when the buffer has no frame info or plane header, or nothing to copy.
bool h264_input_plane_get(const vela_data* in, const h264_frame_job* job, int plane,
                          h264_input_plane* out);
// Zeroes the rows from the visible height up to the coded height.
void h264_input_plane_clear_below(const h264_input_plane& p);

h264_copy_input_fn copy_input_luma_c, copy_input_chroma_c;
h264_pad_ref_fn pad_ref_luma, pad_ref_chroma;
h264_load_src_fn load_src_luma_c, load_src_chroma_c;

h264_copy_input_fn sse2_copy_input_luma, sse2_copy_input_chroma;
h264_load_src_fn sse2_load_src_luma, sse2_load_src_chroma;
