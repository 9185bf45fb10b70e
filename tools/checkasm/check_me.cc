// Motion search: the interpolation entries (slots 145-256) and the
// zero-motion and candidate tests (337-345). Each function runs in random
// stateful sequences of macroblock searches named after it, driven as the
// encoder's searches drive them: per macroblock the zero test at a random
// position (corners too), a 16x16 search with candidates near the best and
// far, the 16x16 life-cycle step, then searches of the function's partition
// shape with their resets. Two caches on two pictures take turns; vectors lie
// inside the picture, across each edge and wholly outside up to the reach;
// the pictures take every checker pattern and the two centre patterns.
//
// Before every entry and zero test the samples outside each valid rectangle
// of the cache's windows, and the windows' pads, get fresh random bytes.
// After every call:
// - an entry's pred is (bx, by) of its plane in cur, or mc_tmp, and its
//   block equals h264_mc_luma_c of the same slot and position;
// - an entry wrote only pred, cur, the cache's windows and mc_tmp's block
//   (0x99 around it), a candidate test only the best fields, the cache's best
//   and its minima; nothing else in the context changed (the other caches
//   included), and best's window was not re-centred;
// - results, costs, vector costs, vectors and minima equal a plain model (SAD
//   against the oracle block, table costs, strict <, full-width sums, the
//   zero test's saturation); above the reference level the portable kernels
//   run the same sequence beside the level's table and must agree;
// - every sample inside each valid rectangle of cur equals the plane of a
//   model window over the clamped reference (every live window is checked at
//   each macroblock's end).
// An entry's sequences must also reuse a window (best, and home below
// 16x16), re-centre one and grow a plane on each side.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/core/codec_kernels.h"
#include "codec/dsp/dsp.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/dsp/mc.h"
#include "codec/me/me.h"
#include "codec/me/window.h"
#include "tools/checkasm/codec.h"

namespace {

using checkasm::rnd;
using checkasm::rnd_range;

constexpr int kPicW = 64, kPicH = 48;
constexpr int kW[7] = {16, 16, 8, 8, 8, 4, 4};
constexpr int kH[7] = {16, 8, 16, 8, 4, 8, 4};
// Calls of the function under test per sequence.
constexpr int kFocusCalls = 200;
// Block positions stay this far around the picture, where a window around
// them is still inside the row lists' and column maps' 1024-sample reach.
constexpr int kReach = 990;

constexpr const char* kTestNames[9] = {"me_zero_16x16", "me_try_16x16", "me_try_8x8_sub",
                                       "me_try_16x8",   "me_try_8x16",  "me_try_8x8",
                                       "me_try_8x4",    "me_try_4x8",   "me_try_4x4"};
// Partition shape (size index) each test scores.
constexpr int kTestShape[9] = {0, 0, 3, 1, 2, 3, 4, 5, 6};

int tap6(int e, int f, int g, int h, int i, int j) {
  return e - 5 * f + 20 * g + 20 * h - 5 * i + j;
}
int clip1(int v) {
  return std::clamp(v, 0, 255);
}

// ------------------------------------------------------------ model windows
// The planes a window at (org_x, org_y) must hold, from the clamped picture.
struct model_window {
  int gen = -1, org_x = 0, org_y = 0;
  uint8_t g[32][32], b[32][32], h[32][32], j[32][32];
  int16_t b1[32][32];
};

void build_model(const checkasm::ref_picture& pic, int gen, int org_x, int org_y, model_window* m) {
  m->gen = gen;
  m->org_x = org_x;
  m->org_y = org_y;
  // Samples of window rows and columns -2 .. 34, clamped into the picture.
  static int samples[37][37];
  for (int y = 0; y < 37; y++)
    for (int x = 0; x < 37; x++) samples[y][x] = pic.clamped(0, org_x + x - 2, org_y + y - 2);
  auto S = [&](int x, int y) { return samples[y + 2][x + 2]; };
  static int b1[37][32];  // rows -2 .. 34
  for (int y = -2; y < 35; y++)
    for (int x = 0; x < 32; x++)
      b1[y + 2][x] = tap6(S(x - 2, y), S(x - 1, y), S(x, y), S(x + 1, y), S(x + 2, y), S(x + 3, y));
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) {
      m->g[y][x] = static_cast<uint8_t>(S(x, y));
      m->b1[y][x] = static_cast<int16_t>(b1[y + 2][x]);
      m->b[y][x] = static_cast<uint8_t>(clip1((b1[y + 2][x] + 16) >> 5));
      const int h1 = tap6(S(x, y - 2), S(x, y - 1), S(x, y), S(x, y + 1), S(x, y + 2), S(x, y + 3));
      m->h[y][x] = static_cast<uint8_t>(clip1((h1 + 16) >> 5));
      const int j1 =
          tap6(b1[y][x], b1[y + 1][x], b1[y + 2][x], b1[y + 3][x], b1[y + 4][x], b1[y + 5][x]);
      m->j[y][x] = static_cast<uint8_t>(clip1((j1 + 512) >> 10));
    }
}

// What a path's window planes hold: the h16 bias, and the columns of h16, b
// and j whose samples are defined (a path may fill strips wider than its
// requests).
struct path_rules {
  int h16_bias = 0;
  int col_lo = 0, col_hi = 32;
  bool sse2 = false;
};

// The half-open bounds of the SSE2 position groups (full, b, h, j).
constexpr int kBounds[4][4] = {{0, 0, 32, 32}, {2, 0, 29, 32}, {0, 2, 32, 29}, {2, 2, 29, 29}};
constexpr int group_of(int slot) {
  const int dx = slot & 3, dy = (slot >> 2) & 3;
  return dx == 0 && dy == 0 ? 0 : dy == 0 ? 1 : dx == 0 ? 2 : 3;
}

// The entry of `slot` uses a window without selecting when its block lies
// at (bx, by): the portable fit test per axis, or the SSE2 group bound.
bool fits(const path_rules& r, int slot, int bx, int by) {
  const int s = slot / 16, w = kW[s], h = kH[s];
  if (r.sse2) {
    const int* b = kBounds[group_of(slot)];
    return bx >= b[0] && by >= b[1] && bx + w - 1 < b[2] && by + h - 1 < b[3];
  }
  auto axis = [](int p, int n, int d) {
    return d == 0 ? p >= 0 && p <= 31 - n : p >= 2 && p <= 28 - n;
  };
  return axis(bx, w, slot & 3) && axis(by, h, (slot >> 2) & 3);
}

// The selection reuses a window holding the block within columns and rows
// 3..26 (portable) or 4..26 (SSE2).
bool reusable(const path_rules& r, int s, int bx, int by) {
  const int lo = r.sse2 ? 4 : 3;
  return bx >= lo && by >= lo && bx + kW[s] - 1 <= 26 && by + kH[s] - 1 <= 26;
}

bool rect_sane(const h264_qpel_rect& r) {
  if (r.x0 == H264_QPEL_RECT_EMPTY && r.y0 == H264_QPEL_RECT_EMPTY) return true;
  return r.x0 >= 0 && r.x0 <= r.x1 && r.x1 <= 32 && r.y0 >= 0 && r.y0 <= r.y1 && r.y1 <= 32;
}
bool rect_empty(const h264_qpel_rect& r) {
  return r.x0 == H264_QPEL_RECT_EMPTY && r.y0 == H264_QPEL_RECT_EMPTY;
}

// Every sample inside a valid rectangle of w equals the model's.
bool check_window(const h264_qpel_window& w, const model_window& m, const path_rules& rules,
                  const char* what) {
  const h264_qpel_rect* rects[5] = {&w.full_rect, &w.b_rect, &w.h_rect, &w.j_rect, &w.h16_rect};
  static const char* const names[5] = {"full", "b", "h", "j", "h16"};
  for (int p = 0; p < 5; p++)
    if (!rect_sane(*rects[p]))
      return checkasm::fail("%s: %s_rect {%d, %d, %d, %d} is not a window rectangle", what,
                            names[p], rects[p]->x0, rects[p]->y0, rects[p]->x1, rects[p]->y1);
  if (w.full_rect.y1 > w.full_rect.y0 && (w.full_rect.x0 != 0 || w.full_rect.x1 != 32))
    return checkasm::fail("%s: full_rect {%d, %d, %d, %d} does not span the row", what,
                          w.full_rect.x0, w.full_rect.y0, w.full_rect.x1, w.full_rect.y1);
  for (int p = 0; p < 5; p++) {
    const h264_qpel_rect& r = *rects[p];
    if (rect_empty(r)) continue;
    const bool strips = p == 1 || p == 3 || p == 4;
    const int x0 = strips ? std::max<int>(r.x0, rules.col_lo) : r.x0;
    const int x1 = strips ? std::min<int>(r.x1, rules.col_hi) : r.x1;
    for (int y = r.y0; y < r.y1; y++)
      for (int x = x0; x < x1; x++) {
        int got, want;
        switch (p) {
          case 0:
            got = w.full()[y][x], want = m.g[y][x];
            break;
          case 1:
            got = w.b[y][x], want = m.b[y][x];
            break;
          case 2:
            got = w.h[y][x], want = m.h[y][x];
            break;
          case 3:
            got = w.j[y][x], want = m.j[y][x];
            break;
          default:
            got = w.h16[y][x] - rules.h16_bias, want = m.b1[y][x];
            break;
        }
        if (got != want)
          return checkasm::fail(
              "%s: %s at window (%d, %d) is %d, the clamped reference gives %d (rect {%d, %d, "
              "%d, %d}, origin (%d, %d))",
              what, names[p], x, y, got, want, r.x0, r.y0, r.x1, r.y1, w.org_x, w.org_y);
      }
  }
  return true;
}

// ------------------------------------------------------------ window headers
struct window_header {
  int16_t org_x, org_y;
  h264_qpel_rect rects[5];
};
window_header header_of(const h264_qpel_window& w) {
  return {w.org_x, w.org_y, {w.full_rect, w.b_rect, w.h_rect, w.j_rect, w.h16_rect}};
}
bool rect_holds(const h264_qpel_rect& big, const h264_qpel_rect& small) {
  return big.x0 <= small.x0 && big.y0 <= small.y0 && big.x1 >= small.x1 && big.y1 >= small.y1;
}
// A window that moved or lost part of a valid area has been re-centred.
bool recentred(const window_header& before, const window_header& after) {
  if (before.org_x != after.org_x || before.org_y != after.org_y) return true;
  for (int p = 0; p < 5; p++) {
    const h264_qpel_rect& b = before.rects[p];
    if (p == 0 ? b.y1 <= b.y0 : rect_empty(b)) continue;
    if (rect_empty(after.rects[p]) || !rect_holds(after.rects[p], b)) return true;
  }
  return false;
}

// Events an entry's sequences must show.
enum event : unsigned {
  kReuseBest = 1u << 0,
  kReuseHome = 1u << 1,
  kRecentre = 1u << 2,
  kGrowLeft = 1u << 3,
  kGrowTop = 1u << 4,
  kGrowRight = 1u << 5,
  kGrowBottom = 1u << 6,
  // Where the SSE2 path's rules differ from the portable ones.
  kFarIn = 1u << 7,       // the block ends on the last column or row of its bound
  kFarOut = 1u << 8,      // one past it
  kSelect3 = 1u << 9,     // a tested window holds the block from row or column 3
  kSelect4 = 1u << 10,    // from 4
  kSelect26 = 1u << 11,   // to 26
  kSelect27 = 1u << 12,   // to 27
  kOffPicture = 1u << 13  // the block lies wholly outside the picture
};
constexpr const char* kEventNames[14] = {
    "reuses best",
    "reuses home",
    "re-centres",
    "grows left",
    "grows up",
    "grows right",
    "grows down",
    "ends a block on the last column or row of its bound",
    "ends a block one past its bound",
    "selects with the block at column or row 3 of a tested window",
    "selects with the block at column or row 4 of a tested window",
    "selects with the block ending at column or row 26 of a tested window",
    "selects with the block ending at column or row 27 of a tested window",
    "predicts a block wholly outside the picture"};

unsigned growth(const window_header& before, const window_header& after) {
  unsigned e = 0;
  for (int p = 0; p < 5; p++) {
    const h264_qpel_rect& b = before.rects[p];
    const h264_qpel_rect& a = after.rects[p];
    if (p == 0 ? b.y1 <= b.y0 : rect_empty(b)) continue;
    if (a.y0 < b.y0) e |= kGrowTop;
    if (a.y1 > b.y1) e |= kGrowBottom;
    if (p && a.x0 < b.x0) e |= kGrowLeft;
    if (p && a.x1 > b.x1) e |= kGrowRight;
  }
  return e;
}

// ------------------------------------------------------------ lanes
// One work context running one kernel table through the sequence.
struct lane {
  lane() : buf(sizeof(h264_mb_ctx), 1, sizeof(h264_mb_ctx)) {
    ctx = reinterpret_cast<h264_mb_ctx*>(buf.data());
    snap.resize(sizeof(h264_mb_ctx));
  }
  checkasm::guarded_buf buf;
  h264_mb_ctx* ctx;
  h264_dsp_table t;
  path_rules rules;
  const char* name = "";
  std::vector<uint8_t> snap;
  model_window models[2][3];  // per cache and window
};

struct span {
  size_t ofs, n;
};

// Bytes of the context that a call changed outside the spans it may write.
bool only_wrote(const lane& L, std::vector<span> may) {
  const auto* now = reinterpret_cast<const uint8_t*>(L.ctx);
  std::sort(may.begin(), may.end(), [](const span& a, const span& b) { return a.ofs < b.ofs; });
  size_t at = 0;
  auto check_to = [&](size_t end) {
    if (end > at && memcmp(now + at, L.snap.data() + at, end - at)) {
      for (size_t o = at; o < end; o++)
        if (now[o] != L.snap[o])
          return checkasm::fail("%s version changed context byte %zu (%s) that it may not write",
                                L.name, o, checkasm::mb_ctx_field_name(o));
    }
    return true;
  };
  for (const span& s : may) {
    if (!check_to(s.ofs)) return false;
    at = std::max(at, s.ofs + s.n);
  }
  return check_to(sizeof(h264_mb_ctx));
}

template <class T>
span span_of(const lane& L, const T* p, size_t n = sizeof(T)) {
  return {static_cast<size_t>(reinterpret_cast<const uint8_t*>(p) -
                              reinterpret_cast<const uint8_t*>(L.ctx)),
          n};
}

// ------------------------------------------------------------ the sequence
struct focus {
  bool entry;  // interpolation entry (index = slot - 145) or test (index 0..8)
  int index;
};

class sequence {
 public:
  sequence(const focus& f, const h264_dsp_table& level, void* ref_fn, bool sse2_path)
      : f_(f), pic_{checkasm::ref_picture(kPicW, kPicH), checkasm::ref_picture(kPicW, kPicH)} {
    for (int i = 0; i < 2; i++) planes_[i] = pic_[i].planes();
    // The portable kernels beside the level's table: the focus's reference
    // in its own slot.
    auto ref = std::make_unique<lane>();
    h264_dsp_build(&ref->t, 0, nullptr, h264_codec_installers);
    void** slot = reinterpret_cast<void**>(&ref->t) +
                  (f.entry ? H264_DSP_ME_INTERP + f.index : H264_DSP_ME_ZERO + f.index);
    *slot = ref_fn;
    ref->name = "reference";
    auto cand = std::make_unique<lane>();
    cand->t = level;
    cand->name = "new";
    if (sse2_path) cand->rules = {16, 2, 29, true};
    bool same = true;
    for (int s = H264_DSP_ME_INTERP; s < H264_DSP_ME_INTERP + 112; s++)
      same &= h264_dsp_slot(&ref->t, s) == h264_dsp_slot(&cand->t, s);
    for (int s = H264_DSP_ME_ZERO; s < H264_DSP_ME_ZERO + 9; s++)
      same &= h264_dsp_slot(&ref->t, s) == h264_dsp_slot(&cand->t, s);
    if (!same) lanes_.push_back(std::move(ref));
    lanes_.push_back(std::move(cand));

    oracle_ctx_.reset(static_cast<h264_mb_ctx*>(aligned_alloc(64, sizeof(h264_mb_ctx))));
    memset(oracle_ctx_.get(), 0, sizeof(h264_mb_ctx));
    cost_store_.assign(2 * kCostHalf, 0);
    // Two caches of the six, one per picture; the rest keep random bytes.
    state_[0] = rnd_range(0, 2);
    state_[1] = rnd_range(3, 5);
    for (auto& L : lanes_) {
      checkasm::fill_random_bytes(L->ctx, sizeof(h264_mb_ctx));
      L->ctx->mvcost_x = cost_x();
      L->ctx->mvcost_y = cost_y();
    }
    mirror_all();
  }

  void run() {
    for (int mb = 0; focus_calls_ < kFocusCalls && !checkasm::failed(); mb++) macroblock(mb);
    if (!checkasm::failed() && f_.entry) check_events();
  }

  h264_mb_ctx* cand_ctx() { return lanes_.back()->ctx; }

 private:
  // Vectors reach about 4 x 1100 quarter samples either way.
  static constexpr int kCostHalf = 16384;
  const uint16_t* cost_x() const { return cost_store_.data() + kCostHalf / 2; }
  const uint16_t* cost_y() const { return cost_store_.data() + kCostHalf + kCostHalf / 2; }

  // The lanes start from the same bytes; pointers into a context are set in
  // each lane to its own.
  void mirror_all() {
    for (size_t i = 1; i < lanes_.size(); i++)
      memcpy(lanes_[i]->ctx, lanes_[0]->ctx, sizeof(h264_mb_ctx));
  }

  h264_mb_ctx* first() { return lanes_[0]->ctx; }

  // ---------------------------------------------------------- macroblocks
  void macroblock(int mb) {
    if (mb % 2 == 0) {
      gen_++;
      const int pattern = (mb / 2) % checkasm::kMcPatterns;
      for (auto& p : pic_) checkasm::fill_mc_picture(p, pattern);
      pattern_ = pattern;
    }
    // Macroblock positions of the picture, corners often.
    static const int corners[4][2] = {
        {0, 0}, {kPicW - 16, 0}, {0, kPicH - 16}, {kPicW - 16, kPicH - 16}};
    if (rnd() % 3 == 0) {
      const int c = rnd() % 4;
      pos_x_ = corners[c][0], pos_y_ = corners[c][1];
    } else {
      pos_x_ = 16 * rnd_range(0, kPicW / 16 - 1);
      pos_y_ = 16 * rnd_range(0, kPicH / 16 - 1);
    }
    fill_costs();
    fill_source();
    for (auto& L : lanes_) {
      L->ctx->pos_x = static_cast<int16_t>(pos_x_);
      L->ctx->pos_y = static_cast<int16_t>(pos_y_);
    }

    const int shape = f_.entry ? f_.index / 16 : kTestShape[f_.index];
    const bool zero_focus = !f_.entry && f_.index == 0;
    // The 16x16 search of each reference, then the partition searches.
    const int n16 = shape == 0 && !zero_focus ? 12 : zero_focus ? 2 : 4;
    for (int cache = 0; cache < 2 && !checkasm::failed(); cache++) search16(cache, n16);
    if (shape != 0) partitions(shape);
    if (!checkasm::failed()) end_of_macroblock();
  }

  // Vector costs: per component a table over -8192 .. 8191 quarter samples.
  void fill_costs() {
    const int mode = rnd() % 6;
    const int lambda = rnd_range(1, 16), px = rnd_range(-40, 40), py = rnd_range(-40, 40);
    const int c = rnd_range(0, 40);
    for (int k = 0; k < 2; k++)
      for (int i = 0; i < kCostHalf; i++) {
        const int v = i - kCostHalf / 2;
        int cost;
        switch (mode) {
          case 0:
          case 1: {  // lambda times the length of the difference's se(v) code
            int d = std::abs(v - (k ? py : px)), len = 1;
            for (int u = 2 * d; u > 0; u >>= 1) len += 2;
            cost = lambda * len;
            break;
          }
          case 2:  // flat: equal vectors' costs tie
            cost = c;
            break;
          case 3:
            cost = 0;
            break;
          case 4:  // any 16-bit cost: sums pass 65535
            cost = static_cast<int>(rnd() & 0xffff);
            break;
          default:
            cost = 65535;
            break;
        }
        cost_store_[k * kCostHalf + i] = static_cast<uint16_t>(cost);
      }
  }

  // The source macroblock: each quadrant a block of one picture moved by a
  // vector of its own (often near zero, sometimes far), with noise; or a
  // checker pattern.
  void fill_source() {
    alignas(16) uint8_t src[256];
    if (rnd() % 4 == 0 || pattern_ == checkasm::kZero) {
      int pattern = rnd() % checkasm::kPatterns;
      if (pattern_ == checkasm::kZero && rnd() % 2) pattern = checkasm::kMax;
      checkasm::fill_u8(src, 16, 16, 16, pattern);
    } else {
      const int pic = rnd() % 2;
      for (int q = 0; q < 4; q++) {
        const int far = rnd() % 3 == 0;
        const int mx = far ? rnd_range(-120, 120) : rnd_range(-12, 12);
        const int my = far ? rnd_range(-120, 120) : rnd_range(-12, 12);
        const int qx = 8 * (q & 1), qy = 8 * (q >> 1);
        const int slot = 16 * 3 + (mx & 3) + 4 * (my & 3);
        oracle(pic, slot, pos_x_ + qx + (mx >> 2), pos_y_ + qy + (my >> 2));
        const int noise = rnd() % 3 == 0 ? 0 : rnd_range(1, 6);
        for (int y = 0; y < 8; y++)
          for (int x = 0; x < 8; x++)
            src[(qy + y) * 16 + qx + x] = static_cast<uint8_t>(
                clip1(oracle_[y * 32 + x] + (noise ? rnd_range(-noise, noise) : 0)));
      }
    }
    for (auto& L : lanes_) memcpy(L->ctx->src, src, 256);
  }

  // The 16x16 search of one reference.
  void search16(int cache, int candidates) {
    if (!zero_test(cache)) return;
    for (int n = 0; n < candidates && !checkasm::failed(); n++) candidate(cache, 0, 0, 0);
    if (checkasm::failed()) return;
    for (auto& L : lanes_) {
      bind(*L, cache);
      h264_me_end_16x16(L->ctx);
    }
  }

  // Searches of partitions of the shape (four of them at most, in turn from
  // a random one), the references taking turns, now and then alternating
  // inside one search.
  void partitions(int shape) {
    const int w = kW[shape], h = kH[shape];
    const bool sub_focus = !f_.entry && f_.index == 2;
    const int per = shape >= 4 ? 4 : 5;
    const int count = (16 / w) * (16 / h), start = rnd_range(0, count - 1);
    for (int k = 0; k < std::min(count, 4); k++) {
      const int part = (start + k) % count;
      const int px = w * (part % (16 / w)), py = h * (part / (16 / w));
      for (int cache = 0; cache < 2 && !checkasm::failed(); cache++) {
        const bool sub = shape == 3 && (sub_focus || (f_.entry && rnd() % 2));
        for (auto& L : lanes_) {
          bind(*L, cache);
          h264_me_begin_partition(L->ctx, sub);
        }
        const bool mix = rnd() % 4 == 0;
        for (int n = 0; n < per && !checkasm::failed(); n++)
          candidate(mix && n % 2 ? 1 - cache : cache, shape, px, py, sub, n == 0);
      }
    }
  }

  // One candidate of the partition at (px, py): an entry, then its test.
  // The first candidate of a partition search is often far, so that its
  // best lies apart from home and later candidates near home reuse it.
  void candidate(int cache, int shape, int px, int py, bool sub = false, bool first_one = false) {
    int mx, my;
    const h264_mb_ctx* c = first();
    const h264_qpel_window_cache* mc = &c->me_states[state_[cache]];
    const int kind = shape && first_one && rnd() % 2 ? 8 : static_cast<int>(rnd() % 9);
    switch (kind) {
      case 0:
      case 1:
      case 2:  // near the best
        mx = c->best_mv[0] + rnd_range(-6, 6);
        my = c->best_mv[1] + rnd_range(-6, 6);
        break;
      case 3:
      case 4:  // near the 16x16 result (home below 16x16)
        mx = (shape ? mc->best16_mv[0] : 0) + rnd_range(-10, 10);
        my = (shape ? mc->best16_mv[1] : 0) + rnd_range(-10, 10);
        break;
      case 5:  // a jump of up to 16 samples
        mx = c->best_mv[0] + rnd_range(-64, 64);
        my = c->best_mv[1] + rnd_range(-64, 64);
        break;
      case 6: {  // around the picture's edges
        const int ex = rnd() % 2 ? rnd_range(-24, 8) : rnd_range(kPicW - 24, kPicW + 8);
        const int ey = rnd() % 2 ? rnd_range(-24, 8) : rnd_range(kPicH - 24, kPicH + 8);
        mx = 4 * (ex - pos_x_ - px) + static_cast<int>(rnd() % 4);
        my = 4 * (ey - pos_y_ - py) + static_cast<int>(rnd() % 4);
        break;
      }
      default: {  // anywhere up to the reach
        const int ex = rnd_range(-kReach, kPicW + kReach - 32);
        const int ey = rnd_range(-kReach, kPicH + kReach - 32);
        mx = 4 * (ex - pos_x_ - px) + static_cast<int>(rnd() % 4);
        my = 4 * (ey - pos_y_ - py) + static_cast<int>(rnd() % 4);
        break;
      }
    }
    // The function under test takes its own fraction most of the time, and
    // now and then a position at the edges of the new path's rules.
    const bool own_shape = f_.entry ? f_.index / 16 == shape : kTestShape[f_.index] == shape;
    if (f_.entry && own_shape && rnd() % 4 != 0) {
      mx = (mx & ~3) | (f_.index & 3);
      my = (my & ~3) | ((f_.index >> 2) & 3);
      if (rnd() % 2 == 0) probe(cache, px, py, &mx, &my);
    }
    // Keep the block inside the reach.
    const int bx0 = pos_x_ + px, by0 = pos_y_ + py;
    mx = std::clamp(mx, 4 * (-kReach - bx0), 4 * (kPicW + kReach - 32 - bx0) + 3);
    my = std::clamp(my, 4 * (-kReach - by0), 4 * (kPicH + kReach - 32 - by0) + 3);
    const int slot = 16 * shape + (mx & 3) + 4 * (my & 3);
    for (auto& L : lanes_) {
      L->ctx->cand_mv[0] = static_cast<int16_t>(mx);
      L->ctx->cand_mv[1] = static_cast<int16_t>(my);
      L->ctx->part_ofs = py * 16 + px;
    }
    if (!entry(cache, slot, bx0 + (mx >> 2), by0 + (my >> 2))) return;
    int test = 1;  // me_try_16x16
    if (shape == 3)
      test = sub ? 2 : 5;
    else if (shape)
      test = shape + 2;
    try_test(cache, test);
  }

  // Moves the focus entry's block to an edge of the new lane's rules: the
  // last column or row of cur's bound or one past it, or column or row 3, 4
  // (from the near side) or 26, 27 (to the far side) of best or home.
  void probe(int cache, int px, int py, int* mx, int* my) {
    const lane& L = *lanes_.back();
    const h264_qpel_window_cache& mc = L.ctx->me_states[state_[cache]];
    const int slot = f_.index, s = slot / 16, w = kW[s], h = kH[s];
    const int dx = slot & 3, dy = (slot >> 2) & 3;
    const h264_qpel_window* other = mc.best != mc.cur ? mc.best : mc.home;
    // The edges in turn, those the sequence has not reached yet first:
    // inside and one past cur's far bound, then 3, 4, 26 and 27 of best or
    // home.
    static const unsigned kTurnEvents[6] = {kFarIn,   kFarOut,   kSelect3,
                                            kSelect4, kSelect26, kSelect27};
    int turn = probe_turn_++ % 6;
    for (int k = 0; k < 6; k++) {
      const int t = (turn + k) % 6;
      if (!(events_ & kTurnEvents[t]) && (t < 2 || other != mc.cur)) {
        turn = t;
        break;
      }
    }
    const bool select = other != mc.cur && turn >= 2;
    for (int attempt = 0; attempt < 4; attempt++) {
      const bool on_y = rnd() % 2;
      const int n = on_y ? h : w, m = on_y ? w : h;
      int along;  // block position on the probed axis
      const h264_qpel_window* win = mc.cur;
      if (!select) {
        int far;
        if (L.rules.sse2) {
          const int* b = kBounds[group_of(slot)];
          far = (on_y ? b[3] : b[2]) - 1;
        } else {
          far = (on_y ? dy : dx) ? 27 : 30;
        }
        along = far - (n - 1) + (turn & 1);
      } else {
        win = other;
        static const int edges[4] = {3, 4, 26, 27};
        const int e = edges[turn - 2];
        along = e < 10 ? e : e - (n - 1);
      }
      const int across = rnd_range(4, 26 - (m - 1));
      const int bx = on_y ? across : along, by = on_y ? along : across;
      *mx = 4 * (win->org_x + bx - pos_x_ - px) + dx;
      *my = 4 * (win->org_y + by - pos_y_ - py) + dy;
      // A selection probe is one only when the block leaves cur.
      const int cx = static_cast<int16_t>(win->org_x + bx - mc.cur->org_x);
      const int cy = static_cast<int16_t>(win->org_y + by - mc.cur->org_y);
      if (!select || !fits(L.rules, slot, cx, cy)) return;
    }
  }

  // ---------------------------------------------------------- calls
  void bind(lane& L, int cache) {
    h264_mb_ctx* c = L.ctx;
    c->me_cache = &c->me_states[state_[cache]];
    c->ref = &planes_[cache];
    c->col_ofs_y = pic_[cache].col_ofs_y();
  }

  // h264_mc_luma_c of `slot` at (x, y) of picture `pic` into oracle_.
  void oracle(int pic, int slot, int x, int y) {
    h264_mb_ctx* o = oracle_ctx_.get();
    o->ref = &planes_[pic];
    o->col_ofs_y = pic_[pic].col_ofs_y();
    o->ref_x = static_cast<int16_t>(x);
    o->ref_y = static_cast<int16_t>(y);
    o->pred = o->scratch_pred;
    h264_mc_luma_c[slot](o);
    memcpy(oracle_, o->scratch_pred, sizeof oracle_);
  }

  // Fresh random bytes outside every valid area of the cache's windows and
  // in their pads.
  void poison(lane& L, int cache) {
    static_assert(sizeof noise_ % 8 == 0);
    uint64_t x = (static_cast<uint64_t>(rnd()) << 32) | rnd() | 1;
    for (size_t i = 0; i < sizeof noise_; i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      memcpy(noise_ + i, &x, 8);
    }
    const uint8_t* n = noise_;
    // Rows of `bytes` bytes (32 samples) of a plane, outside r.
    auto outside = [&](void* plane, int rows, int size, const h264_qpel_rect& r) {
      auto* p = static_cast<uint8_t*>(plane);
      const int bytes = 32 * size;
      // A window not set up yet holds any bytes: its rectangles count as empty.
      const bool empty = rect_empty(r) || !rect_sane(r);
      for (int y = 0; y < rows; y++, p += bytes, n += bytes) {
        if (empty || y < r.y0 || y >= r.y1) {
          memcpy(p, n, bytes);
        } else {
          memcpy(p, n, r.x0 * size);
          memcpy(p + r.x1 * size, n + r.x1 * size, (32 - r.x1) * size);
        }
      }
    };
    for (h264_qpel_window& w : L.ctx->me_states[state_[cache]].win) {
      n = noise_ + (rnd() & 1023);
      memcpy(w.full_padded, n, H264_QPEL_FULL_PAD_BEFORE);
      memcpy(w.full_padded + H264_QPEL_FULL_PAD_BEFORE + 32 * 32, n + 16, H264_QPEL_FULL_PAD_AFTER);
      const h264_qpel_rect rows = w.full_rect.y1 > w.full_rect.y0
                                      ? h264_qpel_rect{0, w.full_rect.y0, 32, w.full_rect.y1}
                                      : h264_qpel_rect{0, 0, 0, 0};
      n += 48;
      outside(w.full(), 32, 1, rows);
      outside(w.b, 32, 1, w.b_rect);
      outside(w.h, 32, 1, w.h_rect);
      outside(w.j, 32, 1, w.j_rect);
      outside(w.h16, 38, 2, w.h16_rect);
    }
  }

  model_window& model_of(lane& L, int cache, const h264_qpel_window* w) {
    const h264_qpel_window_cache& c = L.ctx->me_states[state_[cache]];
    model_window& m = L.models[cache][w - c.win];
    if (m.gen != gen_ || m.org_x != w->org_x || m.org_y != w->org_y)
      build_model(pic_[cache], gen_, w->org_x, w->org_y, &m);
    return m;
  }

  // The windows re-centred (or set up) since the pictures were last filled.
  void mark_live(size_t lane_index, int cache, int win) { live_[lane_index][cache][win] = gen_; }

  bool entry(int cache, int slot, int rx, int ry) {
    const int s = slot / 16, dx = slot & 3, dy = (slot >> 2) & 3;
    const int w = kW[s], h = kH[s];
    oracle(cache, slot, rx, ry);
    const bool is_focus = f_.entry && f_.index == slot;
    for (size_t l = 0; l < lanes_.size(); l++) {
      lane& L = *lanes_[l];
      h264_mb_ctx* c = L.ctx;
      bind(L, cache);
      c->ref_x = static_cast<int16_t>(rx);
      c->ref_y = static_cast<int16_t>(ry);
      poison(L, cache);
      memset(c->mc_tmp, checkasm::kCanary, sizeof c->mc_tmp);
      h264_qpel_window_cache* mc = c->me_cache;
      window_header before[3];
      for (int i = 0; i < 3; i++) before[i] = header_of(mc->win[i]);
      h264_qpel_window* const cur0 = mc->cur;
      h264_qpel_window* const best0 = mc->best;
      h264_qpel_window* const home0 = mc->home;
      // The window the entry must end on: cur when the block fits it, else
      // best, then home (not for portable 16x16 blocks), when it holds the
      // block; else a re-centred one, never best.
      const path_rules& pr = L.rules;
      auto at = [&](const h264_qpel_window* w, int* bx, int* by) {
        *bx = static_cast<int16_t>(rx - w->org_x);
        *by = static_cast<int16_t>(ry - w->org_y);
      };
      auto holds = [&](const h264_qpel_window* w) {
        int bx, by;
        at(w, &bx, &by);
        return reusable(pr, s, bx, by);
      };
      int bx0, by0;
      at(cur0, &bx0, &by0);
      const bool select = !fits(pr, slot, bx0, by0);
      h264_qpel_window* want_cur = cur0;
      bool recentre = false;
      unsigned seen = 0;
      if (select) {
        const bool try_best = best0 != cur0,
                   try_home = (pr.sse2 || s != 0) && home0 != best0 && home0 != cur0;
        for (const h264_qpel_window* t : {try_best ? best0 : nullptr, try_home ? home0 : nullptr}) {
          if (!t) continue;
          int bx, by;
          at(t, &bx, &by);
          const int lo = std::min(bx, by), hi = std::max(bx + w - 1, by + h - 1);
          if (hi <= 26 && lo == 3) seen |= kSelect3;
          if (hi <= 26 && lo == 4) seen |= kSelect4;
          if (lo >= 4 && hi == 26) seen |= kSelect26;
          if (lo >= 4 && hi == 27) seen |= kSelect27;
          if (holds(t)) break;
        }
        if (try_best && holds(best0)) {
          want_cur = best0;
        } else if (try_home && holds(home0)) {
          want_cur = home0;
        } else {
          recentre = true;
          if (!pr.sse2 && s == 0)
            want_cur = best0 == &mc->win[0] ? &mc->win[1] : &mc->win[0];
          else
            want_cur = mc->spare[0] == best0 ? mc->spare[1] : mc->spare[0];
        }
      } else if (pr.sse2) {
        const int* b = kBounds[group_of(slot)];
        if (bx0 + w == b[2] || by0 + h == b[3]) seen |= kFarIn;
      }
      if (select && pr.sse2) {
        const int* b = kBounds[group_of(slot)];
        if (bx0 >= b[0] && by0 >= b[1] && bx0 + w <= b[2] + 1 && by0 + h <= b[3] + 1)
          seen |= kFarOut;
      }
      if (rx + w <= 0 || rx >= kPicW || ry + h <= 0 || ry >= kPicH) seen |= kOffPicture;
      memcpy(L.snap.data(), c, sizeof(h264_mb_ctx));

      L.t.me_interp[slot](c);

      auto say = [&](const char* what) {
        return checkasm::fail("%s: %s at ref (%d, %d), cand_mv (%d, %d), cache %d, pattern %d",
                              h264_dsp_slot_name(H264_DSP_ME_INTERP + slot), what, rx, ry,
                              c->cand_mv[0], c->cand_mv[1], cache, pattern_);
      };
      h264_qpel_window* cur = mc->cur;
      if (cur < mc->win || cur > mc->win + 2) return say("cur is not a window of the cache");
      const int ci = static_cast<int>(cur - mc->win);
      // Writes: pred, cur, the windows, mc_tmp's block.
      std::vector<span> may = {span_of(L, &c->pred), span_of(L, &mc->cur),
                               span_of(L, &mc->win[0], sizeof mc->win)};
      const bool quarter = (dx & 1) || (dy & 1);
      if (quarter)
        for (int y = 0; y < h; y++) may.push_back(span_of(L, c->mc_tmp + 32 * y, w));
      if (!only_wrote(L, may)) return say("stray write");
      for (int i = 0; i < 3; i++) {
        const window_header now = header_of(mc->win[i]);
        if (i != ci && memcmp(&now, &before[i], sizeof now))
          return say("changed a window other than cur");
      }
      const window_header after = header_of(*cur);
      if (best0 >= mc->win && best0 <= mc->win + 2 &&
          recentred(before[best0 - mc->win], header_of(*best0)))
        return say("re-centred the window best points at");
      if (cur != want_cur) {
        char what[96];
        snprintf(what, sizeof what, "ended on win[%d], the selection rules give win[%d]", ci,
                 static_cast<int>(want_cur - mc->win));
        return say(what);
      }
      if (recentre) {
        const int ox = pr.sse2 ? rx - 8 : static_cast<int16_t>((rx - 6) & ~3), oy = ry - 8;
        if (cur->org_x != ox || cur->org_y != oy || cur->rows != planes_[cache].rows_y + oy ||
            cur->col_ofs[0] != pic_[cache].col_ofs_y()[ox] ||
            cur->col_ofs[1] != pic_[cache].col_ofs_y()[ox + 16])
          return say("re-centred cur away from the block's origin");
        mark_live(l, cache, ci);
      } else if (recentred(before[ci], after)) {
        return say("re-centred a window the selection rules keep");
      }
      // pred: the block of its plane in cur, or mc_tmp.
      const int bx = static_cast<int16_t>(rx - cur->org_x),
                by = static_cast<int16_t>(ry - cur->org_y);
      const uint8_t* want = c->mc_tmp;
      if (!quarter) {
        if (bx < 0 || bx > 32 - w || by < 0 || by > 32 - h)
          return say("the block lies outside cur");
        const uint8_t(*plane)[32] =
            dx == 0 ? (dy == 0 ? cur->full() : cur->h) : (dy == 0 ? cur->b : cur->j);
        want = &plane[by][bx];
      }
      if (c->pred != want) return say("pred is not (bx, by) of its plane in cur, nor mc_tmp");
      if (!checkasm::compare_2d("pred", oracle_, 32, c->pred, 32, w, h))
        return say("pred differs from motion compensation");
      if (!check_window(*cur, model_of(L, cache, cur), L.rules, "cur")) return say("window");
      if (is_focus && l + 1 == lanes_.size()) {
        events_ |= seen;
        if (recentre)
          events_ |= kRecentre;
        else {
          if (cur != cur0 && cur == best0) events_ |= kReuseBest;
          if (cur != cur0 && cur == home0 && cur != best0) events_ |= kReuseHome;
          events_ |= growth(before[ci], after);
        }
      }
    }
    if (is_focus) focus_calls_++;
    return true;
  }

  // The model of a test: SADs of the oracle block against the source.
  struct expected {
    int result;
    uint16_t best_cost, best_mv_cost;
    int16_t best_mv[2];
    h264_me_min_rec mins[4];
    bool improved;
  };

  bool zero_test(int cache) {
    oracle(cache, 0, pos_x_, pos_y_);
    for (size_t l = 0; l < lanes_.size(); l++) {
      lane& L = *lanes_[l];
      h264_mb_ctx* c = L.ctx;
      bind(L, cache);
      poison(L, cache);
      h264_qpel_window_cache* mc = c->me_cache;
      // The model.
      int sum = 0;
      h264_me_min_rec mins[4];
      for (int q = 0; q < 4; q++) {
        const int qx = 8 * (q & 1), qy = 8 * (q >> 1);
        int s = 0;
        for (int y = 0; y < 8; y++)
          for (int x = 0; x < 8; x++)
            s += std::abs(c->src[(qy + y) * 16 + qx + x] - oracle_[(qy + y) * 32 + qx + x]);
        mins[q] = {static_cast<uint16_t>(s), mc->quad_min[q].satd, {0, 0}};
        sum += s;
      }
      const int mc0 = c->mvcost_x[0] + c->mvcost_y[0];
      const int want = sum + mc0;
      memcpy(L.snap.data(), c, sizeof(h264_mb_ctx));

      const int got = L.t.me_zero(c);

      auto say = [&](const char* what) {
        return checkasm::fail("me_zero_16x16: %s at pos (%d, %d), cache %d, pattern %d", what,
                              pos_x_, pos_y_, cache, pattern_);
      };
      std::vector<span> may = {span_of(L, &c->pred), span_of(L, &c->best_cost, 8),
                               span_of(L, mc, 5 * sizeof(void*)), span_of(L, &mc->win[0]),
                               span_of(L, mc->quad_min, sizeof mc->quad_min)};
      if (!only_wrote(L, may)) return say("stray write");
      if (!checkasm::compare_int("result", want, got) ||
          !checkasm::compare_int("best_cost", std::min(want, 65535), c->best_cost) ||
          !checkasm::compare_int("best_mv_cost", std::min(mc0, 65535), c->best_mv_cost) ||
          !checkasm::compare_int("best_mv", 0, c->best_mv[0] | c->best_mv[1]) ||
          !checkasm::compare_bytes("quad_min", mins, mc->quad_min, sizeof mins))
        return say("result");
      h264_qpel_window* w0 = &mc->win[0];
      if (mc->home != w0 || mc->best != w0 || mc->cur != w0 || mc->spare[0] != w0 ||
          mc->spare[1] != &mc->win[1])
        return say(
            "the cache's pointers are not home = best = cur = spare[0] = win[0], "
            "spare[1] = win[1]");
      if (w0->org_x != pos_x_ - 8 || w0->org_y != pos_y_ - 8 ||
          w0->rows != planes_[cache].rows_y + (pos_y_ - 8) ||
          w0->col_ofs[0] != pic_[cache].col_ofs_y()[pos_x_ - 8] ||
          w0->col_ofs[1] != pic_[cache].col_ofs_y()[pos_x_ + 8])
        return say("win[0] is not set up around the macroblock");
      const h264_qpel_rect& fr = w0->full_rect;
      if (fr.x0 != 0 || fr.y0 != 8 || fr.x1 != 32 || fr.y1 != 24 || !rect_empty(w0->b_rect) ||
          !rect_empty(w0->h_rect) || !rect_empty(w0->j_rect) || !rect_empty(w0->h16_rect))
        return say("win[0] does not hold exactly full rows 8..23");
      if (c->pred != &w0->full()[8][8]) return say("pred is not (8, 8) of win[0]");
      mark_live(l, cache, 0);
      if (!check_window(*w0, model_of(L, cache, w0), L.rules, "win[0]")) return say("window");
    }
    if (!f_.entry && f_.index == 0) focus_calls_++;
    return true;
  }

  bool try_test(int cache, int test) {
    const int shape = kTestShape[test];
    const int w = kW[shape], h = kH[shape];
    for (auto& Lp : lanes_) {
      lane& L = *Lp;
      h264_mb_ctx* c = L.ctx;
      bind(L, cache);
      h264_qpel_window_cache* mc = c->me_cache;
      // The model.
      const uint8_t* src = c->src + c->part_ofs;
      auto sad = [&](int x0, int y0, int bw, int bh) {
        int s = 0;
        for (int y = y0; y < y0 + bh; y++)
          for (int x = x0; x < x0 + bw; x++) s += std::abs(src[y * 16 + x] - oracle_[y * 32 + x]);
        return s;
      };
      h264_me_min_rec* mins = test == 1 ? mc->quad_min : test == 2 ? mc->sub4_min : nullptr;
      expected e{};
      int sum = 0;
      if (mins) {
        const int n = test == 1 ? 8 : 4;
        for (int q = 0; q < 4; q++) {
          const int s = sad(n * (q & 1), n * (q >> 1), n, n);
          e.mins[q] = mins[q];
          if (s < e.mins[q].sad)
            e.mins[q] = {static_cast<uint16_t>(s), mins[q].satd, {c->cand_mv[0], c->cand_mv[1]}};
          sum += s;
        }
      } else {
        sum = sad(0, 0, w, h);
      }
      const int mcost = c->mvcost_x[c->cand_mv[0]] + c->mvcost_y[c->cand_mv[1]];
      const int cost = sum + mcost;
      e.improved = cost < c->best_cost;
      e.result = e.improved;
      e.best_cost = e.improved ? static_cast<uint16_t>(cost) : c->best_cost;
      e.best_mv_cost = e.improved ? static_cast<uint16_t>(mcost) : c->best_mv_cost;
      e.best_mv[0] = e.improved ? c->cand_mv[0] : c->best_mv[0];
      e.best_mv[1] = e.improved ? c->cand_mv[1] : c->best_mv[1];
      h264_qpel_window* want_best = e.improved ? mc->cur : mc->best;
      const int best_before = c->best_cost;
      memcpy(L.snap.data(), c, sizeof(h264_mb_ctx));

      const int got = L.t.me_try[test - 1](c);

      auto say = [&](const char* what) {
        return checkasm::fail(
            "%s: %s at cand_mv (%d, %d), part_ofs %d, cost %d (sad %d + %d) "
            "against %d, pattern %d",
            kTestNames[test], what, c->cand_mv[0], c->cand_mv[1], c->part_ofs, cost, sum, mcost,
            best_before, pattern_);
      };
      std::vector<span> may = {span_of(L, &c->best_cost, 8), span_of(L, &mc->best)};
      if (mins) may.push_back(span_of(L, mins, 4 * sizeof *mins));
      if (!only_wrote(L, may)) return say("stray write");
      if (!checkasm::compare_int("result", e.result, got) ||
          !checkasm::compare_int("best_cost", e.best_cost, c->best_cost) ||
          !checkasm::compare_int("best_mv_cost", e.best_mv_cost, c->best_mv_cost) ||
          !checkasm::compare_int("best_mv.x", e.best_mv[0], c->best_mv[0]) ||
          !checkasm::compare_int("best_mv.y", e.best_mv[1], c->best_mv[1]) ||
          (mins && !checkasm::compare_bytes(test == 1 ? "quad_min" : "sub4_min", e.mins, mins,
                                            sizeof e.mins)))
        return say("result");
      if (mc->best != want_best)
        return say(e.improved ? "best is not cur after an improvement" : "best moved");
    }
    if (!f_.entry && f_.index == test) focus_calls_++;
    return true;
  }

  void end_of_macroblock() {
    for (size_t l = 0; l < lanes_.size(); l++) {
      lane& L = *lanes_[l];
      for (int cache = 0; cache < 2; cache++)
        for (int i = 0; i < 3; i++) {
          h264_qpel_window& w = L.ctx->me_states[state_[cache]].win[i];
          if (live_[l][cache][i] != gen_) continue;
          char what[64];
          snprintf(what, sizeof what, "cache %d, win[%d] at the macroblock's end", cache, i);
          if (!check_window(w, model_of(L, cache, &w), L.rules, what)) return;
        }
      if (!L.buf.canaries_ok(L.name)) return;
    }
    // The lanes agree on every result (each against the model already).
  }

  void check_events() {
    const int slot = f_.index, s = slot / 16;
    unsigned need = kReuseBest | kRecentre | kGrowTop | kGrowBottom;
    if (s != 0) need |= kReuseHome;
    if (slot % 16) need |= kGrowLeft | kGrowRight;
    if (lanes_.back()->rules.sse2)
      need |= kFarIn | kFarOut | kSelect3 | kSelect4 | kSelect26 | kSelect27 | kOffPicture;
    const unsigned missing = need & ~events_;
    for (int e = 0; e < 14; e++)
      if (missing & (1u << e))
        checkasm::fail("%s: no call of its sequences %s",
                       h264_dsp_slot_name(H264_DSP_ME_INTERP + slot), kEventNames[e]);
  }

  focus f_;
  checkasm::ref_picture pic_[2];
  h264_ref_planes planes_[2];
  std::vector<std::unique_ptr<lane>> lanes_;
  struct free_deleter {
    void operator()(h264_mb_ctx* c) const { free(c); }
  };
  std::unique_ptr<h264_mb_ctx, free_deleter> oracle_ctx_;
  alignas(16) uint8_t oracle_[16 * 32] = {};
  // Random bytes for the poisoning: one window's planes from any of 1024 starts.
  alignas(8) uint8_t noise_[1024 + 48 + 4 * 1024 + 38 * 64];
  std::vector<uint16_t> cost_store_;
  int state_[2] = {0, 3};
  int live_[2][2][3] = {};
  int gen_ = 0, pattern_ = 0;
  int pos_x_ = 0, pos_y_ = 0;
  int focus_calls_ = 0;
  int probe_turn_ = 0;
  unsigned events_ = 0;
};

// ------------------------------------------------------------ timing
// An entry warm (the planes it needs valid: it only points or averages) and
// cold (on a fresh window that it fills). The cold calls reset cur first,
// in both versions alike.
h264_me_interp_fn* g_cold_entry[2];
void fresh(h264_mb_ctx* c) {
  qpel_window_setup(c, c->me_cache->cur, c->ref_x - 8, c->ref_y - 8);
}
void cold_ref(h264_mb_ctx* c) {
  fresh(c);
  g_cold_entry[0](c);
}
void cold_new(h264_mb_ctx* c) {
  fresh(c);
  g_cold_entry[1](c);
}

void bench_entry(h264_me_interp_fn* ref, h264_me_interp_fn* cand, h264_mb_ctx* c) {
  if (!checkasm::bench_enabled() || checkasm::failed() || ref == cand) return;
  h264_qpel_window_cache* mc = &c->me_states[0];
  c->me_cache = mc;
  mc->home = mc->best = mc->cur = mc->spare[0] = &mc->win[0];
  mc->spare[1] = &mc->win[1];
  c->ref_x = 21;
  c->ref_y = 13;
  fresh(c);
  cand(c);
  checkasm::bench_as("warm", ref, cand, c);
  g_cold_entry[0] = ref;
  g_cold_entry[1] = cand;
  checkasm::bench_as("cold", cold_ref, cold_new, c);
}

}  // namespace

CHECKASM_FAMILY(me) {
  const h264_dsp_table& t = checkasm::dsp_table_for_level();
  h264_dsp_version v[H264_DSP_SLOTS];
  h264_dsp_table tmp;
  h264_dsp_build(&tmp, checkasm::cpu_flags(), v, h264_codec_installers);
  const bool sse2_path = v[H264_DSP_ME_INTERP] == H264_DSP_SSE2;
  for (int slot = 0; slot < 112; slot++) {
    auto* ref = checkasm::check_dsp_func(t.me_interp[slot], "%s",
                                         h264_dsp_slot_name(H264_DSP_ME_INTERP + slot));
    if (!ref) continue;
    sequence seq({true, slot}, t, reinterpret_cast<void*>(ref), sse2_path);
    seq.run();
    bench_entry(ref, t.me_interp[slot], seq.cand_ctx());
  }
  checkasm::report("me_interp");
  for (int test = 0; test < 9; test++) {
    void* ref = nullptr;
    if (test == 0) {
      if (auto* r = checkasm::check_dsp_func(t.me_zero, "%s", kTestNames[0]))
        ref = reinterpret_cast<void*>(r);
    } else if (auto* r = checkasm::check_dsp_func(t.me_try[test - 1], "%s", kTestNames[test])) {
      ref = reinterpret_cast<void*>(r);
    }
    if (!ref) continue;
    sequence seq({false, test}, t, ref, sse2_path);
    seq.run();
    h264_mb_ctx* c = seq.cand_ctx();
    c->pred = c->mc_tmp;
    if (test == 0)
      checkasm::bench(reinterpret_cast<h264_me_zero_fn*>(ref), t.me_zero, c);
    else
      checkasm::bench(reinterpret_cast<h264_me_try_fn*>(ref), t.me_try[test - 1], c);
  }
  checkasm::report("me_test");
}
