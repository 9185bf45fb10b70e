// Integer forms of the rounded terms in the reference colour tables. The SIMD
// kernels that give the reference versions' bytes compute every table field
// with one of these forms instead of a lookup; vfmt_terms_test holds each form
// to its table for every input. The constants come from a search over
// multipliers and offsets for the narrowest form each field allows.
#pragma once

// f(x) = a x + b + ((k x + c) >> shift) for a byte x. Three forms occur:
// shift 16, c 32768, 0 <= k < 65536: high half of an unsigned 16-bit product,
//   rounded (SSE2);
// shift 15, c 16384, |k| < 32768: the rounding multiply-high (SSSE3);
// shift 16, any 0 < c < 65536: the high half with an offset (SSE2).
struct vfmt_term {
  int a, b, k, c, shift;
  constexpr int operator()(int x) const { return a * x + b + ((k * x + c) >> shift); }
};

// A field of an RGB565 byte with two bit fields x1, x2 (x1 < 32, x2 < 8):
// f = a1 x1 + a2 x2 + b + ((k1 x1 + k2 x2 + c) >> 10), with 0 <= k1, k2, c
// < 1024 so that the shifted sum stays in 16 bits.
struct vfmt_term2 {
  int a1, a2, b, k1, k2, c;
  constexpr int operator()(int x1, int x2) const {
    return a1 * x1 + a2 * x2 + b + ((k1 * x1 + k2 * x2 + c) >> 10);
  }
};

namespace vfmt_terms {

// RGB to YUV, vfmt_bgr2yuv_tables[0..2]: the luma field (4 Y) and the chroma
// fields (quarter units plus bias) of the R, G and B entries. The U field of
// the B entry and the V field of the R entry are the byte itself.
inline constexpr vfmt_term kYr16{1, 0, 12846, 32768, 16};
inline constexpr vfmt_term kYg16{2, 0, 22808, 32768, 16};
inline constexpr vfmt_term kYb16{0, 0, 29884, 32768, 16};
inline constexpr vfmt_term kUr16{-1, 87, 43419, 32768, 16};
inline constexpr vfmt_term kUg16{-1, 169, 22116, 32768, 16};
inline constexpr vfmt_term kVg16{-1, 214, 10658, 32768, 16};
inline constexpr vfmt_term kVb16{-1, 42, 54877, 32768, 16};

inline constexpr vfmt_term kYr15{1, 0, 6423, 16384, 15};
inline constexpr vfmt_term kYg15{2, 0, 11404, 16384, 15};
inline constexpr vfmt_term kYb15{0, 0, 14942, 16384, 15};
inline constexpr vfmt_term kUr15{0, 87, -11058, 16384, 15};
inline constexpr vfmt_term kUg15{0, 169, -21710, 16384, 15};
inline constexpr vfmt_term kVg15{0, 214, -27439, 16384, 15};
inline constexpr vfmt_term kVb15{0, 42, -5329, 16384, 15};

// RGB565, vfmt_bgr2yuv_tables[3] (low byte: x1 = B5, x2 = low three G bits)
// and [4] (high byte: x1 = R5, x2 = high three G bits).
inline constexpr vfmt_term2 kLowY{3, 9, 0, 663, 400, 523};
inline constexpr vfmt_term2 kLowU{8, -3, 21, 0, 351, 468};
inline constexpr vfmt_term2 kLowV{-2, -4, 68, 717, 666, 481};
inline constexpr vfmt_term2 kHighY{9, 75, 0, 581, 138, 515};
inline constexpr vfmt_term2 kHighU{-3, -22, 235, 309, 812, 511};
inline constexpr vfmt_term2 kHighV{8, -27, 188, 0, 204, 513};

// YUV to RGB, vfmt_yuv2bgr_tables[1..2] without their biases: the rounded
// chroma terms round(3.544 (u - 128)), round(-0.688272 (u - 128)),
// round(-1.428272 (v - 128)) and round(2.804 (v - 128)).
inline constexpr vfmt_term kUb{3, -454, 35652, 56831, 16};
inline constexpr vfmt_term kUg{-1, 88, 20427, 39551, 16};
inline constexpr vfmt_term kVg{-2, 183, 37449, 23423, 16};
inline constexpr vfmt_term kVr{2, -359, 52691, 38660, 16};

}  // namespace vfmt_terms
