// A model of H.264 intra prediction written from clause 8.3 as it reads:
// neighbour samples p[x, y] with their availability, the substitutions and
// the filtering the clause defines, then each mode's equations case by case.
// It shares nothing with the kernels.
#pragma once

#include <cstdint>
#include <functional>

namespace intra_model {

// p[x, y] relative to the block's top-left sample; false when "not
// available for Intra prediction".
using sample_fn = std::function<bool(int x, int y, int* value)>;

// Needed by the plane modes alone, which extrapolate past the neighbours. The other modes copy or
// average samples, so their results stay within 0..255 by themselves.
inline int clip1(int v) {
  return v < 0 ? 0 : v > 255 ? 255 : v;
}

// 8.3.1.2: Intra_4x4 prediction of mode m into pred[y][x]. Returns false when
// a sample the mode uses is not available.
inline bool predict4x4(int mode, const sample_fn& src, int pred[4][4]) {
  // Only row -1 and column -1 are filled; the cells inside the block stay 0 and no mode reads
  // them.
  int P[9][5] = {};  // P[x + 1][y + 1] for x = -1..7, y = -1..3
  bool A[9][5] = {};
  // Returning a reference lets src write a sample straight into its place while its return value
  // goes into the matching cell of A.
  auto p = [&](int x, int y) -> int& { return P[x + 1][y + 1]; };
  auto av = [&](int x, int y) -> bool& { return A[x + 1][y + 1]; };
  for (int x = -1; x < 8; x++) av(x, -1) = src(x, -1, &p(x, -1));
  for (int y = 0; y < 4; y++) av(-1, y) = src(-1, y, &p(-1, y));
  // p[x, -1], x = 4..7, not available while p[3, -1] is: substituted.
  if (av(3, -1) && !(av(4, -1) && av(5, -1) && av(6, -1) && av(7, -1)))
    for (int x = 4; x < 8; x++) {
      p(x, -1) = p(3, -1);
      av(x, -1) = true;
    }
  // Modes 3 and 7 ask for 8 samples, the others that read the row above for 4. After the
  // substitution, top(8) holds whenever top(4) does.
  auto top = [&](int n) {
    for (int x = 0; x < n; x++)
      if (!av(x, -1)) return false;
    return true;
  };
  auto left = [&] { return av(-1, 0) && av(-1, 1) && av(-1, 2) && av(-1, 3); };
  // Availability does not depend on x or y, so a mode that cannot be used returns at the first
  // sample, before anything is written to pred. A mode outside 0..8 matches no case and fills the
  // block with 0.
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) {
      int v = 0;
      switch (mode) {
        case 0:  // Vertical
          if (!top(4)) return false;
          v = p(x, -1);
          break;
        case 1:  // Horizontal
          if (!left()) return false;
          v = p(-1, y);
          break;
        case 2:  // DC
          // DC cannot fail: it averages whichever full edges exist and falls back to 128, the
          // middle of the 8-bit range. The rounding term is half the number of samples, 4 for
          // eight and 2 for four.
          if (top(4) && left())
            v = (p(0, -1) + p(1, -1) + p(2, -1) + p(3, -1) + p(-1, 0) + p(-1, 1) + p(-1, 2) +
                 p(-1, 3) + 4) >>
                3;
          else if (left())
            v = (p(-1, 0) + p(-1, 1) + p(-1, 2) + p(-1, 3) + 2) >> 2;
          else if (top(4))
            v = (p(0, -1) + p(1, -1) + p(2, -1) + p(3, -1) + 2) >> 2;
          else
            v = 128;
          break;
        case 3:  // Diagonal_Down_Left
          if (!top(8)) return false;
          // The general formula would need p[8, -1] here, which lies past the end of the row, so
          // p[7, -1] takes that weight too: 1 + 2 becomes 3.
          if (x == 3 && y == 3)
            v = (p(6, -1) + 3 * p(7, -1) + 2) >> 2;
          else
            v = (p(x + y, -1) + 2 * p(x + y + 1, -1) + p(x + y + 2, -1) + 2) >> 2;
          break;
        case 4:  // Diagonal_Down_Right
          if (!top(4) || !left() || !av(-1, -1)) return false;
          // The value depends on x - y alone. Next to the main diagonal, at x - y = 1, the first
          // term is p[-1, -1], which is why the corner must be available.
          if (x > y)
            v = (p(x - y - 2, -1) + 2 * p(x - y - 1, -1) + p(x - y, -1) + 2) >> 2;
          else if (x < y)
            v = (p(-1, y - x - 2) + 2 * p(-1, y - x - 1) + p(-1, y - x) + 2) >> 2;
          else
            v = (p(0, -1) + 2 * p(-1, -1) + p(-1, 0) + 2) >> 2;
          break;
        case 5: {  // Vertical_Right
          if (!top(4) || !left() || !av(-1, -1)) return false;
          // z tells where the line through the sample meets the edge. Even values fall between two
          // top samples and take the two-tap average, odd ones take the three-tap filter. -1 is
          // centred on the corner, and -2 and -3, found only at x = 0, read the left column.
          int z = 2 * x - y;
          if (z >= 0 && z % 2 == 0)
            v = (p(x - (y >> 1) - 1, -1) + p(x - (y >> 1), -1) + 1) >> 1;
          else if (z >= 0)
            v = (p(x - (y >> 1) - 2, -1) + 2 * p(x - (y >> 1) - 1, -1) + p(x - (y >> 1), -1) + 2) >>
                2;
          else if (z == -1)
            v = (p(-1, 0) + 2 * p(-1, -1) + p(0, -1) + 2) >> 2;
          else
            v = (p(-1, y - 1) + 2 * p(-1, y - 2) + p(-1, y - 3) + 2) >> 2;
          break;
        }
        case 6: {  // Horizontal_Down
          if (!top(4) || !left() || !av(-1, -1)) return false;
          // Mode 5 with the roles of x and y exchanged: here z of -2 and -3 occurs at y = 0 and
          // reads the top row.
          int z = 2 * y - x;
          if (z >= 0 && z % 2 == 0)
            v = (p(-1, y - (x >> 1) - 1) + p(-1, y - (x >> 1)) + 1) >> 1;
          else if (z >= 0)
            v = (p(-1, y - (x >> 1) - 2) + 2 * p(-1, y - (x >> 1) - 1) + p(-1, y - (x >> 1)) + 2) >>
                2;
          else if (z == -1)
            v = (p(-1, 0) + 2 * p(-1, -1) + p(0, -1) + 2) >> 2;
          else
            v = (p(x - 1, -1) + 2 * p(x - 2, -1) + p(x - 3, -1) + 2) >> 2;
          break;
        }
        case 7:  // Vertical_Left
          if (!top(8)) return false;
          // Even rows use two taps and odd rows three, and each pair of rows moves one sample to
          // the right. The furthest sample read is p[6, -1], at x = 3, y = 3.
          if (y == 0 || y == 2)
            v = (p(x + (y >> 1), -1) + p(x + (y >> 1) + 1, -1) + 1) >> 1;
          else
            v = (p(x + (y >> 1), -1) + 2 * p(x + (y >> 1) + 1, -1) + p(x + (y >> 1) + 2, -1) + 2) >>
                2;
          break;
        case 8: {  // Horizontal_Up
          if (!left()) return false;
          // z counts half-sample steps down the left column. At z = 5, for example x = 1, y = 2,
          // the three-tap filter would need p[-1, 4], so p[-1, 3] takes its weight; beyond that
          // the last sample is repeated.
          int z = x + 2 * y;
          if (z == 0 || z == 2 || z == 4)
            v = (p(-1, y + (x >> 1)) + p(-1, y + (x >> 1) + 1) + 1) >> 1;
          else if (z == 1 || z == 3)
            v = (p(-1, y + (x >> 1)) + 2 * p(-1, y + (x >> 1) + 1) + p(-1, y + (x >> 1) + 2) + 2) >>
                2;
          else if (z == 5)
            v = (p(-1, 2) + 3 * p(-1, 3) + 2) >> 2;
          else
            v = p(-1, 3);
          break;
        }
      }
      pred[y][x] = v;
    }
  return true;
}

// 8.3.2.2: Intra_8x8, reference samples filtered by 8.3.2.2.1 first.
inline bool predict8x8(int mode, const sample_fn& src, int pred[8][8]) {
  // The filter must read unfiltered neighbours, so its results go to a separate array. From the
  // filtering on, the modes read Q and not P.
  int P[17][9] = {}, Q[17][9] = {};  // p and p' at [x + 1][y + 1], x = -1..15, y = -1..7
  bool A[17][9] = {};
  auto p = [&](int x, int y) -> int& { return P[x + 1][y + 1]; };
  auto q = [&](int x, int y) -> int& { return Q[x + 1][y + 1]; };
  auto av = [&](int x, int y) -> bool& { return A[x + 1][y + 1]; };
  for (int x = -1; x < 16; x++) av(x, -1) = src(x, -1, &p(x, -1));
  for (int y = 0; y < 8; y++) av(-1, y) = src(-1, y, &p(-1, y));
  bool tr = true;
  // One missing sample among the eight at the upper right replaces all eight. This comes before
  // the filter, so that q[7, -1] onwards are computed from the substituted values.
  for (int x = 8; x < 16; x++) tr = tr && av(x, -1);
  if (!tr && av(7, -1))
    for (int x = 8; x < 16; x++) {
      p(x, -1) = p(7, -1);
      av(x, -1) = true;
    }
  bool top = true, left = true;
  // Checking all 16 samples is the same as checking the first 8, since the substitution has filled
  // the rest whenever p[7, -1] exists.
  for (int x = 0; x < 16; x++) top = top && av(x, -1);
  for (int y = 0; y < 8; y++) left = left && av(-1, y);
  // A missing corner rules out modes 4, 5 and 6 only; for the others it just changes the filter at
  // the first sample of each edge.
  bool corner = av(-1, -1);
  // 8.3.2.2.1
  if (top) {
    // The weights always add up to 4. Without a corner, the sample's own weight rises from 2 to 3.
    q(0, -1) = corner ? (p(-1, -1) + 2 * p(0, -1) + p(1, -1) + 2) >> 2
                      : (3 * p(0, -1) + p(1, -1) + 2) >> 2;
    for (int x = 1; x < 15; x++) q(x, -1) = (p(x - 1, -1) + 2 * p(x, -1) + p(x + 1, -1) + 2) >> 2;
    q(15, -1) = (p(14, -1) + 3 * p(15, -1) + 2) >> 2;
  }
  if (corner) {
    // The corner is filtered with whichever edges exist: both, one with the corner weighted 3, or
    // none, in which case it is kept as it is.
    if (!top || !left) {
      if (top)
        q(-1, -1) = (3 * p(-1, -1) + p(0, -1) + 2) >> 2;
      else if (left)
        q(-1, -1) = (3 * p(-1, -1) + p(-1, 0) + 2) >> 2;
      else
        q(-1, -1) = p(-1, -1);
    } else {
      q(-1, -1) = (p(0, -1) + 2 * p(-1, -1) + p(-1, 0) + 2) >> 2;
    }
  }
  if (left) {
    q(-1, 0) = corner ? (p(-1, -1) + 2 * p(-1, 0) + p(-1, 1) + 2) >> 2
                      : (3 * p(-1, 0) + p(-1, 1) + 2) >> 2;
    // The two ends are handled apart because y = 0 may lack the corner and y = 7 has no sample
    // below it.
    for (int y = 1; y < 7; y++) q(-1, y) = (p(-1, y - 1) + 2 * p(-1, y) + p(-1, y + 1) + 2) >> 2;
    q(-1, 7) = (p(-1, 6) + 3 * p(-1, 7) + 2) >> 2;
  }
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      int v = 0;
      switch (mode) {
        case 0:
          if (!top) return false;
          v = q(x, -1);
          break;
        case 1:
          if (!left) return false;
          v = q(-1, y);
          break;
        case 2: {
          int st = 0, sl = 0;
          // A missing edge adds nothing to its sum, and the choice below then uses the divisor
          // that fits: 16 samples, 8 or none.
          for (int i = 0; i < 8; i++) {
            if (top) st += q(i, -1);
            if (left) sl += q(-1, i);
          }
          v = top && left ? (st + sl + 8) >> 4 : left ? (sl + 4) >> 3 : top ? (st + 4) >> 3 : 128;
          break;
        }
        case 3:
          if (!top) return false;
          // At x = y = 7 the general formula would read q[16, -1], one past the last reference
          // sample.
          v = x == 7 && y == 7 ? (q(14, -1) + 3 * q(15, -1) + 2) >> 2
                               : (q(x + y, -1) + 2 * q(x + y + 1, -1) + q(x + y + 2, -1) + 2) >> 2;
          break;
        case 4:
          if (!top || !left || !corner) return false;
          if (x > y)
            v = (q(x - y - 2, -1) + 2 * q(x - y - 1, -1) + q(x - y, -1) + 2) >> 2;
          else if (x < y)
            v = (q(-1, y - x - 2) + 2 * q(-1, y - x - 1) + q(-1, y - x) + 2) >> 2;
          else
            v = (q(0, -1) + 2 * q(-1, -1) + q(-1, 0) + 2) >> 2;
          break;
        case 5: {
          if (!top || !left || !corner) return false;
          // As in the 4x4 mode, but z now goes down to -7, and samples with x > 0 also reach the
          // left column. Hence the 2 * x in the last branch: x = 1, y = 7 gives z = -5 and reads
          // q[-1, 4], q[-1, 3] and q[-1, 2].
          int z = 2 * x - y;
          if (z >= 0 && z % 2 == 0)
            v = (q(x - (y >> 1) - 1, -1) + q(x - (y >> 1), -1) + 1) >> 1;
          else if (z >= 0)
            v = (q(x - (y >> 1) - 2, -1) + 2 * q(x - (y >> 1) - 1, -1) + q(x - (y >> 1), -1) + 2) >>
                2;
          else if (z == -1)
            v = (q(-1, 0) + 2 * q(-1, -1) + q(0, -1) + 2) >> 2;
          else
            v = (q(-1, y - 2 * x - 1) + 2 * q(-1, y - 2 * x - 2) + q(-1, y - 2 * x - 3) + 2) >> 2;
          break;
        }
        case 6: {
          if (!top || !left || !corner) return false;
          // The mirror image of mode 5: below -1 the top row is read, shifted by 2 * y.
          int z = 2 * y - x;
          if (z >= 0 && z % 2 == 0)
            v = (q(-1, y - (x >> 1) - 1) + q(-1, y - (x >> 1)) + 1) >> 1;
          else if (z >= 0)
            v = (q(-1, y - (x >> 1) - 2) + 2 * q(-1, y - (x >> 1) - 1) + q(-1, y - (x >> 1)) + 2) >>
                2;
          else if (z == -1)
            v = (q(-1, 0) + 2 * q(-1, -1) + q(0, -1) + 2) >> 2;
          else
            v = (q(x - 2 * y - 1, -1) + 2 * q(x - 2 * y - 2, -1) + q(x - 2 * y - 3, -1) + 2) >> 2;
          break;
        }
        case 7:
          if (!top) return false;
          if (y % 2 == 0)
            v = (q(x + (y >> 1), -1) + q(x + (y >> 1) + 1, -1) + 1) >> 1;
          else
            v = (q(x + (y >> 1), -1) + 2 * q(x + (y >> 1) + 1, -1) + q(x + (y >> 1) + 2, -1) + 2) >>
                2;
          break;
        case 8: {
          if (!left) return false;
          // The limit is 13 where the 4x4 mode has 5, twice the last row number less one. At z =
          // 12 the average already reaches q[-1, 7].
          int z = x + 2 * y;
          if (z < 13 && z % 2 == 0)
            v = (q(-1, y + (x >> 1)) + q(-1, y + (x >> 1) + 1) + 1) >> 1;
          else if (z < 13)
            v = (q(-1, y + (x >> 1)) + 2 * q(-1, y + (x >> 1) + 1) + q(-1, y + (x >> 1) + 2) + 2) >>
                2;
          else if (z == 13)
            v = (q(-1, 6) + 3 * q(-1, 7) + 2) >> 2;
          else
            v = q(-1, 7);
          break;
        }
      }
      pred[y][x] = v;
    }
  return true;
}

// 8.3.3: Intra_16x16.
inline bool predict16x16(int mode, const sample_fn& src, int pred[16][16]) {
  int T[17] = {}, L[16] = {}, corner = 0;  // T[x + 1] = p[x, -1], x = -1..15
  bool top = true, left = true, has_corner = src(-1, -1, &corner);
  T[0] = corner;
  // src is called before the && so that a missing sample does not stop the later ones from being
  // fetched.
  for (int x = 0; x < 16; x++) top = src(x, -1, &T[x + 1]) && top;
  for (int y = 0; y < 16; y++) left = src(-1, y, &L[y]) && left;
  auto pt = [&](int x) { return T[x + 1]; };
  // The plane sums reach index -1, which is the corner on both edges; T holds it in front, L does
  // not.
  auto pl = [&](int y) { return y < 0 ? corner : L[y]; };
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      int v = 0;
      switch (mode) {
        case 0:
          if (!top) return false;
          v = pt(x);
          break;
        case 1:
          if (!left) return false;
          v = pl(y);
          break;
        case 2: {
          int st = 0, sl = 0;
          for (int i = 0; i < 16; i++) st += pt(i), sl += pl(i);
          // Sums over a missing edge are computed but not used, because the flags choose the
          // formula.
          v = top && left ? (st + sl + 16) >> 5 : left ? (sl + 8) >> 4 : top ? (st + 8) >> 4 : 128;
          break;
        }
        case 3: {
          if (!top || !left || !has_corner) return false;
          int H = 0, V = 0;
          for (int i = 0; i <= 7; i++) {
            // Differences across the centre are weighted by distance; at i = 7 the second sample
            // is the corner. For a top row of x + 1 with a corner of 0, H = 2 * 204 = 408 and b =
            // 2072 >> 6 = 32, which is one level per column in units of 1/32.
            H += (i + 1) * (pt(8 + i) - pt(6 - i));
            V += (i + 1) * (pl(8 + i) - pl(6 - i));
          }
          int a = 16 * (pl(15) + pt(15));
          // A negative slope needs the shift to round down: H = -408 gives -2008 >> 6 = -32, where
          // a division would give -31.
          int b = (5 * H + 32) >> 6, c = (5 * V + 32) >> 6;
          v = clip1((a + b * (x - 7) + c * (y - 7) + 16) >> 5);
          break;
        }
      }
      pred[y][x] = v;
    }
  return true;
}

// 8.3.4 for 4:2:0: one chroma plane. left_upper and left_lower say whether
// p[-1, 0..3] and p[-1, 4..7] are available; mode 0 DC, 1 H, 2 V, 3 Plane.
inline bool predict_chroma(int mode, const sample_fn& src, int pred[8][8]) {
  int T[9] = {}, L[8] = {}, corner = 0;
  bool top = true, lu = true, ll = true, has_corner = src(-1, -1, &corner);
  T[0] = corner;
  for (int x = 0; x < 8; x++) top = src(x, -1, &T[x + 1]) && top;
  // The row picks the flag to update, so the upper and lower halves of the left edge are judged
  // separately.
  for (int y = 0; y < 8; y++) (y < 4 ? lu : ll) = src(-1, y, &L[y]) && (y < 4 ? lu : ll);
  auto pt = [&](int x) { return T[x + 1]; };
  auto pl = [&](int y) { return y < 0 ? corner : L[y]; };
  if (mode == 0) {
    // 8.3.4.1 to 8.3.4.3, per chroma4x4BlkIdx with its (xO, yO).
    for (int blk = 0; blk < 4; blk++) {
      int xO = 4 * (blk & 1), yO = 4 * (blk >> 1);
      // Blocks 0 and 1 depend on the upper half of the left edge, blocks 2 and 3 on the lower
      // half.
      bool t = top, l = yO ? ll : lu;
      int st = 0, sl = 0;
      for (int i = 0; i < 4; i++) st += pt(i + xO), sl += pl(i + yO);
      int dc;
      // Blocks 0 and 3 average both edges when they can. Block 1 prefers the top and block 2 the
      // left, the edge each one touches, and turns to the other edge only if that is missing.
      if ((xO == 0 && yO == 0) || (xO > 0 && yO > 0)) {
        dc = t && l ? (st + sl + 4) >> 3 : l ? (sl + 2) >> 2 : t ? (st + 2) >> 2 : 128;
      } else if (xO > 0 && yO == 0) {
        dc = t ? (st + 2) >> 2 : l ? (sl + 2) >> 2 : 128;
      } else {
        dc = l ? (sl + 2) >> 2 : t ? (st + 2) >> 2 : 128;
      }
      for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) pred[yO + y][xO + x] = dc;
    }
    return true;
  }
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      switch (mode) {
        case 1:
          // Unlike DC, the horizontal and plane modes need the whole left edge, so both halves
          // must be available.
          if (!lu || !ll) return false;
          pred[y][x] = pl(y);
          break;
        case 2:
          if (!top) return false;
          pred[y][x] = pt(x);
          break;
        case 3: {
          if (!top || !lu || !ll || !has_corner) return false;
          int H = 0, V = 0;
          for (int i = 0; i <= 3; i++) {
            H += (i + 1) * (pt(4 + i) - pt(2 - i));
            V += (i + 1) * (pl(4 + i) - pl(2 - i));
          }
          int a = 16 * (pl(7) + pt(7));
          // The factor 34 suits sums over four differences: a top row of x + 1 with a corner of 0
          // gives H = 60 and b = 2072 >> 6 = 32, the same unit slope as in the 16x16 mode.
          int b = (34 * H + 32) >> 6, c = (34 * V + 32) >> 6;
          pred[y][x] = clip1((a + b * (x - 3) + c * (y - 3) + 16) >> 5);
          break;
        }
      }
    }
  return true;
}

}  // namespace intra_model
