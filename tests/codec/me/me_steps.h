// Scripted entry calls for the window tests of both paths: after each call
// the rectangles of cur must be the listed ones, pred the model's block, and
// with any one plane's old valid samples poisoned before the call, the call
// must leave them poisoned (nothing is computed twice) and compute its new
// samples exactly.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tests/codec/dsp/luma_model.h"
#include "tests/codec/me/me_fixture.h"

namespace me_test {

constexpr int16_t E = H264_QPEL_RECT_EMPTY;
constexpr h264_qpel_rect kEmpty = {E, E, E, E};

constexpr h264_qpel_rect R(int x0, int y0, int x1, int y1) {
  return {static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(x1),
          static_cast<int16_t>(y1)};
}

inline std::string str(const h264_qpel_rect& r) {
  if (empty(r)) return "empty";
  return "{" + std::to_string(r.x0) + ", " + std::to_string(r.y0) + ", " + std::to_string(r.x1) +
         ", " + std::to_string(r.y1) + "}";
}

// The model prediction at integer (x, y), fraction (dx, dy).
inline int model_sample(const luma_picture& p, int x, int y, int dx, int dy) {
  return h264_model_luma([&](int u, int v) { return p.G(u, v); }, x, y, dx, dy, [](int) {});
}

// Planes of a window in one order: full, b, h, j, h16.
inline const h264_qpel_rect& rect_of(const h264_qpel_window& w, int plane) {
  const h264_qpel_rect* r[5] = {&w.full_rect, &w.b_rect, &w.h_rect, &w.j_rect, &w.h16_rect};
  return *r[plane];
}
inline bool inside(const h264_qpel_rect& r, int x, int y) {
  return !empty(r) && x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
}

// Sample (x, y) of plane p: a byte of full, b, h or j, or an h16 value.
struct sample_ref {
  uint8_t* byte;
  int16_t* value;
  int get() const { return byte ? *byte : *value; }
  void set(int v) const {
    if (byte)
      *byte = static_cast<uint8_t>(v);
    else
      *value = static_cast<int16_t>(v);
  }
};
inline sample_ref sample(h264_qpel_window& w, int plane, int x, int y) {
  uint8_t(*bytes[4])[32] = {w.full(), w.b, w.h, w.j};
  if (plane < 4) return {&bytes[plane][y][x], nullptr};
  return {nullptr, &w.h16[y][x]};
}

// What a path's planes hold: h16 = b1 + bias; h16, b and j defined in
// columns [lo, hi) (the SSE2 strips' outer columns hold no sample).
struct path {
  const char* name;
  const h264_me_interp_fn* const* entries;
  h264_me_zero_fn* zero;
  int h16_bias, lo, hi;
};

inline int model_of(const luma_picture& p, const path& pa, const h264_qpel_window& w, int plane,
                    int x, int y) {
  const int rx = w.org_x + x, ry = w.org_y + y;
  switch (plane) {
    case 0:
      return p.G(rx, ry);
    case 1:
      return p.b(rx, ry);
    case 2:
      return p.h(rx, ry);
    case 3:
      return p.j(rx, ry);
    default:
      return p.b1(rx, ry) + pa.h16_bias;
  }
}
inline bool defined(const path& pa, int plane, int x) {
  return plane == 0 || plane == 2 || (x >= pa.lo && x < pa.hi);
}

// Another value the plane could hold (h16 stays inside the six-tap range,
// which the filters reading it rely on).
inline int poisoned(int plane, int v) {
  return plane == 4 ? (v <= 4000 ? v + 3000 : v - 3000) : (v ^ 0x5A);
}

struct step {
  int size, dx, dy, ref_x, ref_y;
  int cur;                  // window cur holds afterwards
  h264_qpel_rect rects[5];  // full, b, h, j, h16 of cur afterwards
};
struct script_case {
  const char* name;
  int pos_x, pos_y;
  std::vector<step> steps;
};
inline void PrintTo(const script_case& c, std::ostream* os) {
  *os << c.name;
}

// Runs the zero test at the script's position, then its steps.
inline void run_script(const path& pa, const script_case& sc) {
  luma_picture pic(64, 48, 21);
  bound_ctx b(pic);
  h264_mb_ctx* ctx = b.ctx.get();
  h264_qpel_window_cache* c = b.cache();
  ctx->pos_x = static_cast<int16_t>(sc.pos_x);
  ctx->pos_y = static_cast<int16_t>(sc.pos_y);
  pa.zero(ctx);
  auto saved = make_ctx();
  for (size_t i = 0; i < sc.steps.size(); i++) {
    const step& s = sc.steps[i];
    SCOPED_TRACE(std::string(pa.name) + " step " + std::to_string(i));
    const int slot = 16 * s.size + s.dx + 4 * s.dy;
    ctx->ref_x = static_cast<int16_t>(s.ref_x);
    ctx->ref_y = static_cast<int16_t>(s.ref_y);
    // Each plane of each window poisoned alone.
    for (int plane = 0; plane < 5; plane++) {
      memcpy(saved.get(), ctx, sizeof *ctx);
      h264_qpel_rect old[3];
      for (int k = 0; k < 3; k++) {
        h264_qpel_window& w = c->win[k];
        old[k] = rect_of(w, plane);
        if (plane == 0) old[k] = {0, w.full_rect.y0, 32, w.full_rect.y1};
        for (int y = 0; y < 32; y++)
          for (int x = 0; x < 32; x++)
            if (inside(old[k], x, y))
              sample(w, plane, x, y).set(poisoned(plane, sample(w, plane, x, y).get()));
      }
      h264_qpel_window* const cur0 = c->cur;
      pa.entries[slot](ctx);
      h264_qpel_window& w = *c->cur;
      const int k = static_cast<int>(&w - c->win);
      const h264_qpel_rect now =
          plane == 0 ? h264_qpel_rect{0, w.full_rect.y0, 32, w.full_rect.y1} : rect_of(w, plane);
      // A re-centred window starts empty: nothing of it is old.
      const bool fresh = &w != cur0 || w.org_x != saved->me_states[0].win[k].org_x ||
                         w.org_y != saved->me_states[0].win[k].org_y;
      for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
          if (!inside(now, x, y) || !defined(pa, plane, x)) continue;
          const bool was = !fresh && inside(old[k], x, y);
          const int want = model_of(pic, pa, w, plane, x, y);
          const int got = sample(w, plane, x, y).get();
          if (was)
            ASSERT_EQ(got, poisoned(plane, want))
                << "plane " << plane << " (" << x << ", " << y << ") was computed again";
          else
            ASSERT_EQ(got, want) << "plane " << plane << " (" << x << ", " << y << ")";
        }
      memcpy(ctx, saved.get(), sizeof *ctx);
    }
    // The call itself.
    pa.entries[slot](ctx);
    ASSERT_EQ(c->cur, &c->win[s.cur]);
    const h264_qpel_window& w = *c->cur;
    static const char* const names[5] = {"full", "b", "h", "j", "h16"};
    for (int plane = 0; plane < 5; plane++) {
      const h264_qpel_rect& got = rect_of(w, plane);
      const bool same = empty(s.rects[plane]) ? empty(got) : rect_eq(got, s.rects[plane]);
      EXPECT_TRUE(same) << names[plane] << "_rect " << str(got) << ", want " << str(s.rects[plane]);
    }
    const int bx = s.ref_x - w.org_x, by = s.ref_y - w.org_y;
    const bool quarter = (s.dx & 1) || (s.dy & 1);
    if (quarter) {
      EXPECT_EQ(ctx->pred, ctx->mc_tmp);
    } else {
      const uint8_t(*plane)[32] =
          s.dx == 0 ? (s.dy == 0 ? w.full() : w.h) : (s.dy == 0 ? w.b : w.j);
      EXPECT_EQ(ctx->pred, &plane[by][bx]);
    }
    for (int y = 0; y < kH[s.size]; y++)
      for (int x = 0; x < kW[s.size]; x++)
        ASSERT_EQ(ctx->pred[32 * y + x], model_sample(pic, s.ref_x + x, s.ref_y + y, s.dx, s.dy))
            << "pred (" << x << ", " << y << ")";
  }
}

// Every entry twice with one vector: the second call finds everything
// valid, writes nothing into its window and gives the same pred.
inline void same_vector_twice(const path& pa) {
  luma_picture pic(64, 48, 8);
  for (int slot = 0; slot < 112; slot++) {
    bound_ctx b(pic);
    h264_mb_ctx* ctx = b.ctx.get();
    ctx->pos_x = 32;
    ctx->pos_y = 16;
    pa.zero(ctx);
    ctx->ref_x = 33;
    ctx->ref_y = 18;
    pa.entries[slot](ctx);
    uint8_t* pred = ctx->pred;
    std::vector<uint8_t> first(pred, pred + 16 * 32);
    h264_qpel_window before;
    memcpy(&before, ctx->me_cache->cur, sizeof before);
    pa.entries[slot](ctx);
    const char* name = h264_dsp_slot_name(H264_DSP_ME_INTERP + slot);
    EXPECT_EQ(ctx->pred, pred) << pa.name << " " << name;
    EXPECT_EQ(memcmp(&before, ctx->me_cache->cur, sizeof before), 0)
        << pa.name << " " << name << " wrote its window again";
    for (int y = 0; y < kH[slot / 16]; y++)
      EXPECT_EQ(memcmp(pred + 32 * y, first.data() + 32 * y, kW[slot / 16]), 0)
          << pa.name << " " << name << " row " << y;
  }
}

}  // namespace me_test
