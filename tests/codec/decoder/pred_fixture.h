// Fixture of the neighbour, vector, intra-mode and direct prediction tests:
// a zeroed worker context with one macroblock's record, cache and side
// record, random cache contents that keep the storage conventions, and a
// readable diff of two caches.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "codec/core/mb_info.h"
#include "codec/core/slice_parts.h"
#include "codec/dsp/mb_ctx.h"

namespace pred_test {

using cache_b = h264_mb_cache_b;

// One macroblock's records in a zeroed worker context.
struct mb_env {
  std::unique_ptr<h264_mb_ctx> ctx{new h264_mb_ctx()};
  std::unique_ptr<h264_mb_record> rec{new h264_mb_record()};
  std::unique_ptr<cache_b> cache{new cache_b()};
  h264_mb_info_b info{};
  mb_env() {
    ctx->mb_rec = rec.get();
    ctx->mb_cache = cache.get();
    ctx->mb_info = &info.base;
    rec->cache = cache.get();
    rec->info = &info.base;
  }
};

inline int16_t rnd_mv(std::mt19937& rng, bool even) {
  // Mostly small vectors, some anywhere in 16 bits (beyond +-1023 too).
  int v = rng() % 4 == 0 ? static_cast<int16_t>(rng()) : static_cast<int>(rng() % 64) - 32;
  if (even) v &= ~1;
  return static_cast<int16_t>(v);
}

// A stored reference value: field units (even in a frame macroblock), or
// 128 / 130.
inline uint8_t rnd_ref(std::mt19937& rng, bool frame, int range = 32) {
  const unsigned r = rng() % 8;
  if (r == 0) return 128;
  if (r == 1) return 130;
  const uint8_t v = static_cast<uint8_t>(rng() % range);
  return frame ? v & 0xfe : v;
}

// Every byte random, then the grids rewritten to what a parsed macroblock of
// the given kind may hold: even reference values and even vertical vector
// and difference components in field macroblocks' frame units.
inline void fill_cache(std::mt19937& rng, cache_b* c, uint32_t flags, bool field) {
  auto* bytes = reinterpret_cast<uint8_t*>(c);
  for (size_t i = 0; i < sizeof *c; i++) bytes[i] = static_cast<uint8_t>(rng());
  c->flags = flags;
  for (int l = 0; l < 2; l++) {
    h264_mb_list_grids* g = h264_mb_grids(c, l);
    for (auto& row : g->ref_grid)
      for (auto& v : row) v = static_cast<int8_t>(rnd_ref(rng, !field));
    for (auto& row : g->mv_grid)
      for (auto& v : row) {
        v[0] = rnd_mv(rng, false);
        v[1] = rnd_mv(rng, field);
      }
    for (auto& row : g->mvd_grid)
      for (auto& v : row) {
        v[0] = rnd_mv(rng, false);
        v[1] = rnd_mv(rng, field);
      }
  }
}

// Names every differing field and cell of two caches.
inline std::string cache_diff(const cache_b& got, const cache_b& want) {
  std::ostringstream o;
  auto word = [&](const char* n, uint32_t g, uint32_t w) {
    if (g != w) o << n << ": got 0x" << std::hex << g << " want 0x" << w << std::dec << "\n";
  };
  word("flags", got.flags, want.flags);
  word("flags_a", got.flags_a, want.flags_a);
  word("flags_a2", got.flags_a2, want.flags_a2);
  word("flags_b", got.flags_b, want.flags_b);
  word("flags_c", got.flags_c, want.flags_c);
  word("flags_d", got.flags_d, want.flags_d);
  word("mbaff_subst", got.mbaff_subst, want.mbaff_subst);
  auto grid = [&](const char* n, const auto& g, const auto& w, int rows, int cols) {
    for (int r = 0; r < rows; r++)
      for (int c = 0; c < cols; c++)
        if (g[r][c] != w[r][c])
          o << n << " (" << c << "," << r << "): got " << int{g[r][c]} << " want " << int{w[r][c]}
            << "\n";
  };
  grid("coef_grid", got.coef_grid, want.coef_grid, 5, 5);
  grid("cb_grid", got.cb_grid, want.cb_grid, 3, 3);
  grid("cr_grid", got.cr_grid, want.cr_grid, 3, 3);
  grid("mode_grid", got.mode_grid, want.mode_grid, 5, 5);
  grid("ctx8_grid", got.ctx8_grid, want.ctx8_grid, 3, 3);
  for (int l = 0; l < 2; l++) {
    const h264_mb_list_grids& g = l ? got.l1 : got.l0;
    const h264_mb_list_grids& w = l ? want.l1 : want.l0;
    const std::string p = l ? "l1." : "l0.";
    grid((p + "ref_grid").c_str(), g.ref_grid, w.ref_grid, 5, 6);
    for (int r = 0; r < 5; r++)
      for (int c = 0; c < 6; c++)
        for (int k = 0; k < 2; k++) {
          if (c < 5 && g.mvd_grid[r][c][k] != w.mvd_grid[r][c][k])
            o << p << "mvd_grid (" << c << "," << r << ")[" << k << "]: got " << g.mvd_grid[r][c][k]
              << " want " << w.mvd_grid[r][c][k] << "\n";
          if (g.mv_grid[r][c][k] != w.mv_grid[r][c][k])
            o << p << "mv_grid (" << c << "," << r << ")[" << k << "]: got " << g.mv_grid[r][c][k]
              << " want " << w.mv_grid[r][c][k] << "\n";
        }
  }
  return o.str();
}

}  // namespace pred_test
