// The luma prediction of H.264 8.4.2.2.1 written from the clause, for the
// tests of motion compensation and motion search: S(u, v) gives the
// reference sample at (u, v) with the coordinates clamped into the picture.
#pragma once

#include <algorithm>

// The sample predicted at integer position (x, y) with fractions (dx, dy)
// (Table 8-12); j is formed from the vertical intermediates h1, as the
// clause forms it. on_j1(j1) sees every centre sum.
template <class Sample, class OnJ1>
int h264_model_luma(const Sample& S, int x, int y, int dx, int dy, const OnJ1& on_j1) {
  auto tap6 = [](int e, int f, int g, int h, int i, int j) {
    return e - 5 * f + 20 * g + 20 * h - 5 * i + j;
  };
  auto clip1 = [](int v) { return std::clamp(v, 0, 255); };
  auto b1 = [&](int u, int v) {
    return tap6(S(u - 2, v), S(u - 1, v), S(u, v), S(u + 1, v), S(u + 2, v), S(u + 3, v));
  };
  auto h1 = [&](int u, int v) {
    return tap6(S(u, v - 2), S(u, v - 1), S(u, v), S(u, v + 1), S(u, v + 2), S(u, v + 3));
  };
  auto half = [&](int v1) { return clip1((v1 + 16) >> 5); };
  auto j = [&](int u, int v) {
    const int j1 =
        tap6(h1(u - 2, v), h1(u - 1, v), h1(u, v), h1(u + 1, v), h1(u + 2, v), h1(u + 3, v));
    on_j1(j1);
    return clip1((j1 + 512) >> 10);
  };
  auto avg = [](int a, int b) { return (a + b + 1) >> 1; };
  const int G = S(x, y), H = S(x + 1, y), M = S(x, y + 1);
  const int b = half(b1(x, y)), h = half(h1(x, y));
  const int s = half(b1(x, y + 1)), m = half(h1(x + 1, y));
  switch (dx + 4 * dy) {
    case 0:
      return G;
    case 1:
      return avg(G, b);
    case 2:
      return b;
    case 3:
      return avg(H, b);
    case 4:
      return avg(G, h);
    case 5:
      return avg(b, h);  // e
    case 6:
      return avg(b, j(x, y));  // f
    case 7:
      return avg(b, m);  // g
    case 8:
      return h;
    case 9:
      return avg(h, j(x, y));  // i
    case 10:
      return j(x, y);
    case 11:
      return avg(j(x, y), m);  // k
    case 12:
      return avg(M, h);  // n
    case 13:
      return avg(h, s);  // p
    case 14:
      return avg(j(x, y), s);  // q
    default:
      return avg(m, s);  // r
  }
}
