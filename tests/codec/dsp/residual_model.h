// A model of H.264 residual decoding written from clauses 8.5.6-8.5.13 in
// 32-bit arithmetic and natural coefficient order: LevelScale of a scaling
// list, the scaling rules, the inverse transforms with every stage checked
// against 16 bits, and random macroblock levels in the record's transposed
// layout together with the residual they decode to.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "codec/core/slice_parts.h"

namespace residual_model {

// ------------------------------------------------------------ the model
struct zz {
  // x is the column, or horizontal frequency, and y the row.
  int x, y;
};
// Zig-zag scans (8.5.6): diagonals, odd ones walked with x falling.
inline std::vector<zz> zigzag(int n) {
  std::vector<zz> out;
  for (int s = 0; s <= 2 * (n - 1); s++) {
    // Limits x so that both coordinates stay inside the block. For n = 4 and s = 4, x runs from 1
    // to 3, as x = 0 would need y = 4.
    int lo = s < n ? 0 : s - n + 1, hi = s < n ? s : n - 1;
    if (s & 1)
      for (int x = hi; x >= lo; x--) out.push_back({x, s - x});
    else
      for (int x = lo; x <= hi; x++) out.push_back({x, s - x});
  }
  return out;
}

// Rows are QP % 6. The columns are position classes, in the order in which norm4 tests them; kV8
// pairs with norm8 in the same way, so neither can be reordered alone.
inline constexpr int kV4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                                  {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
inline constexpr int kV8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26},
                                  {26, 23, 42, 24, 33, 31}, {28, 25, 45, 26, 35, 33},
                                  {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};

// normAdjust (8-315, 8-318) at column x, row y.
inline int norm4(int m, int x, int y) {
  // Class 0 has both coordinates even, class 1 both odd, and the rest are mixed. For m = 1, (0, 0)
  // gives 11, (1, 1) gives 18 and (1, 0) gives 14.
  if (x % 2 == 0 && y % 2 == 0) return kV4[m][0];
  if (x % 2 == 1 && y % 2 == 1) return kV4[m][1];
  return kV4[m][2];
}
inline int norm8(int m, int x, int y) {
  // The tests exclude one another, and what remains is one odd coordinate with the other at 2
  // modulo 4. Position (2, 1) falls there and gives 24 for m = 0.
  if (x % 4 == 0 && y % 4 == 0) return kV8[m][0];
  if (x % 2 == 1 && y % 2 == 1) return kV8[m][1];
  if (x % 4 == 2 && y % 4 == 2) return kV8[m][2];
  if ((x % 4 == 0 && y % 2 == 1) || (x % 2 == 1 && y % 4 == 0)) return kV8[m][3];
  if ((x % 4 == 0 && y % 4 == 2) || (x % 4 == 2 && y % 4 == 0)) return kV8[m][4];
  return kV8[m][5];
}

// Carries no data: it takes control from any depth of the model straight back to draw, which
// rejects the case.
struct overflow {};
// Throws instead of wrapping or saturating, so that no expected value rests on how a 16-bit kernel
// overflows.
inline int16_t fit16(long long v) {
  if (v < -32768 || v > 32767) throw overflow{};
  return static_cast<int16_t>(v);
}

// LevelScale (8.5.9) of a list in zig-zag order, natural [y][x].
inline void level_scale(const uint8_t* list, int n, int m, int* ls) {
  std::vector<zz> scan = zigzag(n);
  for (int k = 0; k < n * n; k++) {
    int x = scan[k].x, y = scan[k].y;
    // The list is read in scan order but the result is stored by position. A flat list of 16 with
    // m = 1 gives 16 * 11 = 176 at the DC.
    ls[y * n + x] = list[k] * (n == 4 ? norm4(m, x, y) : norm8(m, x, y));
  }
}

// 8.5.12.1 and 8.5.13.1.
inline long long scale(int c, int ls, int qp, int n) {
  // The shift changes direction at QP 24 for 4x4 and QP 36 for 8x8. Below that the right shift is
  // at least 1, so the rounding term is well defined: c = 1, ls = 176 at QP 1 gives (176 + 8) >> 4
  // = 11. Above it a multiplication stands in for a left shift because p may be negative.
  int sh = n == 4 ? 4 : 6;
  long long p = static_cast<long long>(c) * ls;
  if (qp >= 6 * sh) return p * (1ll << (qp / 6 - sh));
  return (p + (1ll << (sh - 1 - qp / 6))) >> (sh - qp / 6);
}

// 8.5.12.2: rows then columns, each stage checked against 16 bits.
inline void idct4(const int16_t d[4][4], int r[4][4]) {
  int f[4][4], g[4][4];
  for (int i = 0; i < 4; i++) {
    long long e0 = d[i][0] + d[i][2], e1 = d[i][0] - d[i][2];
    long long e2 = (d[i][1] >> 1) - d[i][3], e3 = d[i][1] + (d[i][3] >> 1);
    f[i][0] = fit16(e0 + e3), f[i][1] = fit16(e1 + e2), f[i][2] = fit16(e1 - e2),
    f[i][3] = fit16(e0 - e3);
  }
  for (int j = 0; j < 4; j++) {
    long long g0 = f[0][j] + f[2][j], g1 = f[0][j] - f[2][j];
    long long g2 = (f[1][j] >> 1) - f[3][j], g3 = f[1][j] + (f[3][j] >> 1);
    g[0][j] = fit16(g0 + g3), g[1][j] = fit16(g1 + g2), g[2][j] = fit16(g1 - g2),
    g[3][j] = fit16(g0 - g3);
  }
  // The rounding is done in int, so adding 32 to a value near 32767 cannot wrap, and the sum is
  // not held to the 16-bit limit.
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) r[i][j] = (g[i][j] + 32) >> 6;
}

// Intermediates are long long and go unchecked; the eight outputs are what fit16 bounds. It can
// throw, so callers need to be inside the try block of draw.
inline void idct8_1d(const long long* d, long long* out) {
  long long a0 = d[0] + d[4], a4 = d[0] - d[4];
  long long a2 = (d[2] >> 1) - d[6], a6 = d[2] + (d[6] >> 1);
  long long b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
  long long a1 = -d[3] + d[5] - d[7] - (d[7] >> 1);
  long long a3 = d[1] + d[7] - d[3] - (d[3] >> 1);
  long long a5 = -d[1] + d[7] + d[5] + (d[5] >> 1);
  long long a7 = d[3] + d[5] + d[1] + (d[1] >> 1);
  long long b1 = a1 + (a7 >> 2), b7 = a7 - (a1 >> 2);
  long long b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5;
  long long f[8] = {b0 + b7, b2 + b5, b4 + b3, b6 + b1, b6 - b1, b4 - b3, b2 - b5, b0 - b7};
  for (int i = 0; i < 8; i++) out[i] = fit16(f[i]);
}

// 8.5.13.2.
inline void idct8(const int16_t d[8][8], int r[8][8]) {
  long long f[8][8], g[8][8];
  for (int i = 0; i < 8; i++) {
    // Rows are widened to long long first, so both passes can use the same one-dimensional
    // routine.
    long long row[8];
    for (int j = 0; j < 8; j++) row[j] = d[i][j];
    idct8_1d(row, f[i]);
  }
  for (int j = 0; j < 8; j++) {
    long long col[8], out[8];
    for (int i = 0; i < 8; i++) col[i] = f[i][j];
    idct8_1d(col, out);
    for (int i = 0; i < 8; i++) g[i][j] = out[i];
  }
  for (int i = 0; i < 8; i++)
    for (int j = 0; j < 8; j++) r[i][j] = static_cast<int>((g[i][j] + 32) >> 6);
}

// ------------------------------------------------------------ a macroblock
// In slot order: 275 luma 8x8, 276 luma 4x4, 277 Intra16x16, 278 chroma.
enum kind { kLuma8x8, kLuma4x4, kIntra16x16, kChroma };
// Indexed by kind, so the order has to follow the enum.
inline const char* const kKindNames[4] = {"Luma8x8", "Luma4x4", "Intra16x16", "Chroma"};

// The alignment also holds for rec, as it is the first member.
struct alignas(64) mb_case {
  h264_mb_record rec;      // the kernels' input
  int residual_y[16][16];  // the model's output, natural order
  int residual_c[8][16];
};

// Draws levels and computes the model; false when some stage leaves 16 bits.
inline bool draw(std::mt19937& rng, int amp, kind k, const int* ls_y, const int* ls_cb,
                 const int* ls_cr, int qp_y, int qp_cb, int qp_cr, mb_case* mc) {
  // Clearing first matters because blocks without flags are skipped below and must count as zero.
  // When the result is false, mc is partly filled and has to be thrown away; rng has moved on, so
  // another call draws a different case.
  h264_mb_record& r = mc->rec;
  memset(&r, 0, sizeof r);
  memset(mc->residual_y, 0, sizeof mc->residual_y);
  memset(mc->residual_c, 0, sizeof mc->residual_c);
  auto level = [&](int amp) {
    // Uniform from -amp to amp: amp = 2 takes the remainder of 5 and gives -2 to 2. Two draws are
    // used even when the level becomes 0.
    int v = static_cast<int>(rng() % (2 * amp + 1)) - amp;
    return rng() % 3 ? 0 : v;  // sparse, like real residual
  };
  try {
    if (k == kLuma4x4 || k == kIntra16x16) {
      // Bits 0 to 15 flag AC blocks and bit 16, drawn for Intra16x16 alone, flags the DC block. A
      // flag may be set while all its levels come out 0.
      r.cbf_y = rng() & (k == kIntra16x16 ? 0x1ffff : 0xffff);
      int dc[16] = {};
      if (k == kIntra16x16 && (r.cbf_y & 0x10000)) {
        // 8.5.10: c natural [by][bx], f = H c H, dcY at block (bx, by).
        int c[4][4], t[4][4], f[4][4];
        static const int H[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
        for (int y = 0; y < 4; y++)
          for (int x = 0; x < 4; x++) {
            c[y][x] = level(amp);
            // The record keeps DC levels transposed, while the model works on c[y][x].
            r.dc_y[4 * x + y] = static_cast<int16_t>(c[y][x]);
          }
        for (int i = 0; i < 4; i++)
          for (int j = 0; j < 4; j++) {
            // First H * c, then the result times H. H is symmetric, so no transposed copy is
            // needed.
            t[i][j] = 0;
            for (int l = 0; l < 4; l++) t[i][j] += H[i][l] * c[l][j];
          }
        for (int i = 0; i < 4; i++)
          for (int j = 0; j < 4; j++) {
            f[i][j] = 0;
            for (int l = 0; l < 4; l++) f[i][j] += t[i][l] * H[l][j];
          }
        for (int by = 0; by < 4; by++)
          for (int bx = 0; bx < 4; bx++) {
            // The standard bounds f to 16 bits as well.
            long long p = static_cast<long long>(fit16(f[by][bx])) * ls_y[0];
            // The DC uses a shift of 6 where AC uses 4, with its turning point at QP 36. For f =
            // 10 and ls = 256 at QP 28 this is (2560 + 2) >> 2 = 640.
            long long v = qp_y >= 36 ? p * (1ll << (qp_y / 6 - 6))
                                     : (p + (1ll << (5 - qp_y / 6))) >> (6 - qp_y / 6);
            // Turns block coordinates into the coding order, which goes through 8x8 quadrants
            // first. by = 1, bx = 2 gives 4 + 2 = 6, and the ox, oy line below undoes this.
            int blk = 8 * (by >> 1) + 4 * (bx >> 1) + 2 * (by & 1) + (bx & 1);
            dc[blk] = fit16(v);
          }
      }
      for (int b = 0; b < 16; b++) {
        bool ac = (r.cbf_y >> b) & 1, has_dc = k == kIntra16x16 && (r.cbf_y & 0x10000);
        // Once the DC block is present every block has to be transformed, even one without AC
        // levels, since its DC may be nonzero.
        if (!ac && !has_dc) continue;
        int ox = 4 * (b & 1) + 8 * ((b >> 2) & 1), oy = 4 * ((b >> 1) & 1) + 8 * (b >> 3);
        int16_t d[4][4] = {};
        for (int y = 0; y < 4; y++)
          for (int x = 0; x < 4; x++) {
            // The DC travels in dc_y, so its place in coef_y stays zero for the kernels.
            if (k == kIntra16x16 && x == 0 && y == 0) continue;
            int c = ac ? level(amp) : 0;
            r.coef_y[16 * (oy + x) + ox + y] = static_cast<int16_t>(c);  // transposed
            d[y][x] = fit16(scale(c, ls_y[4 * y + x], qp_y, 4));
          }
        // Already scaled and bounded above, so it must not go through scale again.
        if (k == kIntra16x16) d[0][0] = static_cast<int16_t>(dc[b]);
        int res[4][4];
        idct4(d, res);
        for (int y = 0; y < 4; y++)
          for (int x = 0; x < 4; x++) mc->residual_y[oy + y][ox + x] = res[y][x];
      }
    } else if (k == kLuma8x8) {
      r.cbf_y = rng() & 0xffff;
      for (int b = 0; b < 4; b++) {
        // One 8x8 block owns four flag bits and counts as coded if at least one is set: 0x0200
        // selects block 2.
        if (!((r.cbf_y >> (4 * b)) & 15)) continue;
        int ox = 8 * (b & 1), oy = 8 * (b >> 1);
        int16_t d[8][8];
        for (int y = 0; y < 8; y++)
          for (int x = 0; x < 8; x++) {
            int c = level(amp);
            r.coef_y[16 * (oy + x) + ox + y] = static_cast<int16_t>(c);
            d[y][x] = fit16(scale(c, ls_y[8 * y + x], qp_y, 8));
          }
        int res[8][8];
        idct8(d, res);
        for (int y = 0; y < 8; y++)
          for (int x = 0; x < 8; x++) mc->residual_y[oy + y][ox + x] = res[y][x];
      }
    } else {
      // Bits 0 to 3 are Cb AC, 4 to 7 Cr AC, 8 Cb DC and 9 Cr DC.
      r.cbf_c = rng() & 0x3ff;
      for (int comp = 0; comp < 2; comp++) {
        const int* ls = comp ? ls_cr : ls_cb;
        int qp = comp ? qp_cr : qp_cb;
        bool has_dc = r.cbf_c & (0x100u << comp);
        int dc[4] = {};
        if (has_dc) {
          // 8.5.11.2: f = [1 1; 1 -1] c [1 1; 1 -1], dcC_ij to block 2i + j.
          int c[4];
          for (int i = 0; i < 4; i++) c[i] = level(amp);
          // Unlike the luma DC, these four levels are stored in natural order, with c[1] to the
          // right of c[0].
          for (int i = 0; i < 4; i++) (comp ? r.dc_cr : r.dc_cb)[i] = static_cast<int16_t>(c[i]);
          int f[2][2] = {{c[0] + c[1] + c[2] + c[3], c[0] - c[1] + c[2] - c[3]},
                         {c[0] + c[1] - c[2] - c[3], c[0] - c[1] - c[2] + c[3]}};
          // Scaled by a left shift of QP / 6 and then >> 5, without rounding: f = 1 and ls = 176
          // at QP 1 give 5.
          for (int i = 0; i < 2; i++)
            for (int j = 0; j < 2; j++)
              dc[2 * i + j] =
                  fit16(((static_cast<long long>(fit16(f[i][j])) * ls[0]) << (qp / 6)) >> 5);
        }
        for (int b = 0; b < 4; b++) {
          bool ac = (r.cbf_c >> (4 * comp + b)) & 1;
          if (!ac && !has_dc) continue;
          // Both components share one area 16 wide, with Cr starting at column 8. Block 3 of Cr
          // lands at column 12, row 4.
          int ox = 8 * comp + 4 * (b & 1), oy = 4 * (b >> 1);
          int16_t d[4][4] = {};
          for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) {
              if (x == 0 && y == 0) continue;
              int c = ac ? level(amp) : 0;
              r.coef_c[16 * (oy + x) + ox + y] = static_cast<int16_t>(c);
              d[y][x] = fit16(scale(c, ls[4 * y + x], qp, 4));
            }
          // Without a DC block dc is all zero, so this also covers blocks that have AC levels
          // alone.
          d[0][0] = static_cast<int16_t>(dc[b]);
          int res[4][4];
          idct4(d, res);
          for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) mc->residual_c[oy + y][ox + x] = res[y][x];
        }
      }
    }
  } catch (overflow) {
    return false;
  }
  return true;
}

}  // namespace residual_model
