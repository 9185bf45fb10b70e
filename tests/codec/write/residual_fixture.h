// Residual blocks for the writer tests: random levels per block kind, put
// into an h264_mb_record with the standard's scans (read from scans.txt) and
// the block placement of clause 6.4.3, and a work context to write them from.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/core/bits.h"
#include "codec/core/slice_parts.h"
#include "codec/dsp/mb_ctx.h"
#include "codec/write/residual.h"
#include "tests/support/table_files.h"

namespace write_test {

// Block kinds as the standard's residual blocks: levels per block.
enum kind { kLuma4x4, kDcY, kAcY, kChromaDc, kChromaAc, kKinds };
inline constexpr int kLevels[kKinds] = {16, 16, 15, 4, 15};
inline constexpr const char* kKindNames[kKinds] = {"Luma4x4", "Intra16x16Dc", "Intra16x16Ac",
                                                   "ChromaDc", "ChromaAc"};

// (c, r) of each 4x4 scan position, [0] zig-zag, [1] field scan.
struct scans {
  bool ok = false;
  int c[2][16], r[2][16];
};
inline const scans& scan_tables() {
  static const scans s = [] {
    scans t;
    std::vector<std::vector<std::string>> rows;
    if (!vela_test::load_table_words("scans.txt", &rows)) return t;
    for (const auto& row : rows) {
      const int f = row[0] == "field4x4" ? 1 : row[0] == "zigzag4x4" ? 0 : -1;
      if (f < 0) continue;
      const int i = std::stoi(row.at(1));
      t.c[f][i] = std::stoi(row.at(2));
      t.r[f][i] = std::stoi(row.at(3));
    }
    t.ok = true;
    return t;
  }();
  return s;
}

// Levels in scan order with a nonzero share and magnitudes of one mix: 0
// mostly ones, 1 small, 2 medium, 3 up to the int16 extremes.
inline std::vector<int> random_levels(std::mt19937& rng, int n, int mix, bool nonempty = true) {
  std::vector<int> l(n, 0);
  const int density = 1 + static_cast<int>(rng() % 6);
  auto magnitude = [&]() -> int {
    switch (mix) {
      case 0:
        return rng() % 4 ? 1 : 2 + rng() % 3;
      case 1:
        return 1 + rng() % 20;
      case 2:
        return 1 + rng() % (rng() % 2 ? 300 : 3000);
      default: {
        const int pick = rng() % 8;
        if (pick == 0) return 32768;
        if (pick == 1) return 32767;
        return 1 + static_cast<int>(rng() % (1u << (1 + rng() % 15)));
      }
    }
  };
  for (int& v : l) {
    if (rng() % density) continue;
    const int m = magnitude();
    v = rng() % 2 ? -m : (m > 32767 ? 32767 : m);
  }
  if (nonempty) {
    bool any = false;
    for (int v : l) any |= v != 0;
    if (!any) l[rng() % n] = rng() % 2 ? 1 : -1;
  }
  return l;
}

// Offset of luma 4x4 block b (luma4x4BlkIdx) in a 16-wide level image
// (6.4.3: x = InverseRasterScan(b / 4, 8, 8, 16, 0) + InverseRasterScan(b % 4,
// 4, 4, 8, 0), likewise y).
inline int luma_offset(int b) {
  const int x = 8 * (b / 4 % 2) + 4 * (b % 4 % 2);
  const int y = 8 * (b / 4 / 2) + 4 * (b % 4 / 2);
  return 16 * y + x;
}
// Chroma 4x4 block b of component comp: Cb in columns 0-7, Cr in 8-15.
inline int chroma_offset(int comp, int b) {
  return 8 * comp + 4 * (b % 2) + 64 * (b / 2);
}

// The pattern word of levels in scan order (AC kinds: positions 1..15).
inline uint32_t pattern(const std::vector<int>& l, bool ac) {
  uint32_t w = 0;
  for (size_t i = 0; i < l.size(); ++i)
    if (l[i]) w += (1u << 16) + (1u << (15 - (i + ac)));
  return w;
}

// Puts a 4x4 block's levels into its transposed area: horizontal frequency c,
// vertical frequency r at 16 c + r.
inline void place_4x4(int16_t* area, const std::vector<int>& l, bool ac, bool field) {
  const scans& s = scan_tables();
  for (int i = 0; i < 16; ++i) area[16 * (i / 4) + i % 4] = 0;
  for (size_t i = 0; i < l.size(); ++i) {
    const int p = static_cast<int>(i) + ac;
    area[16 * s.c[field][p] + s.r[field][p]] = static_cast<int16_t>(l[i]);
  }
}
inline void place_dc(int16_t* dc, const std::vector<int>& l, bool field) {
  const scans& s = scan_tables();
  for (int i = 0; i < 16; ++i) dc[4 * s.c[field][i] + s.r[field][i]] = static_cast<int16_t>(l[i]);
}

// A block of kind k (levels in scan order) put where a driver finds it:
// luma in block 6's area, Cb DC or Cb AC block 2. The block's scan, first
// level and mask, as a driver gives them to the block writers.
struct placed {
  const uint8_t* scan;
  const int16_t* coef;
  uint16_t sig;
};
inline placed place_block(h264_mb_record& r, kind k, const std::vector<int>& l, bool field) {
  const uint8_t* scan4 = (field ? h264enc_scan_4x4_field : h264enc_scan_4x4_frame).data();
  const uint16_t sig = static_cast<uint16_t>(pattern(l, k == kAcY || k == kChromaAc));
  switch (k) {
    case kLuma4x4:
    case kAcY:
    case kChromaAc: {
      int16_t* area = k == kChromaAc ? r.coef_c + chroma_offset(0, 2) : r.coef_y + luma_offset(6);
      place_4x4(area, l, k != kLuma4x4, field);
      return {scan4, area, sig};
    }
    case kDcY:
      place_dc(r.dc_y, l, field);
      return {field ? h264enc_scan_dc_field : h264enc_scan_dc_frame, r.dc_y, sig};
    default: {
      uint16_t mask = 0;
      for (int i = 0; i < 4; ++i) {
        r.dc_cb[i] = static_cast<int16_t>(l[i]);
        mask |= static_cast<uint16_t>((l[i] != 0) << i);
      }
      return {nullptr, r.dc_cb, mask};
    }
  }
}

// A zeroed work context with its record, cache and bit writer.
struct writer_ctx {
  std::unique_ptr<h264_mb_ctx> ctx{new h264_mb_ctx()};
  std::unique_ptr<h264_mb_record> rec{new h264_mb_record()};
  std::unique_ptr<h264_mb_cache> cache{new h264_mb_cache()};
  std::vector<uint8_t> buf;
  h264_entropy_state es{};

  explicit writer_ctx(size_t bytes = 1 << 16) : buf(bytes) {
    ctx->mb_rec = rec.get();
    ctx->mb_cache = cache.get();
    ctx->entropy = &es;
    h264enc_bits_init(&es, buf.data(), buf.size());
  }
  // The bytes written after the writer's finish.
  std::vector<uint8_t> finished() {
    h264enc_bits_finish(&es);
    return std::vector<uint8_t>(buf.data(), es.cur);
  }
};

// Bit strings as bytes after rbsp_trailing_bits, as h264enc_bits_finish ends them.
inline std::vector<uint8_t> finished_bytes(std::string bits) {
  bits += '1';
  while (bits.size() % 8) bits += '0';
  std::vector<uint8_t> out(bits.size() / 8);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return out;
}

}  // namespace write_test
