// Fixture of the macroblock parser tests: bit strings turned into a slice's
// RBSP and a reader over it, the count of bits a reader consumed, and one
// macroblock's records with a reference table that direct prediction can
// read (no co-located picture: every co-located block reads as intra).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/core/bits.h"
#include "codec/core/refs.h"
#include "codec/dsp/mb_ctx.h"
#include "tests/codec/core/bit_oracle.h"
#include "tests/codec/decoder/pred_fixture.h"

namespace parse_test {

using bit_oracle::fixed;
using bit_oracle::se;
using bit_oracle::ue;

// The bits, then rbsp_trailing_bits() unless raw.
struct rbsp {
  std::vector<uint8_t> bytes;
  long trailing = 0;  // the bits of rbsp_trailing_bits()
  explicit rbsp(const std::string& bits, bool raw = false) {
    std::string b = bits;
    if (!raw) {
      b += '1';
      while (b.size() % 8) b += '0';
      trailing = static_cast<long>(b.size() - bits.size());
    }
    bytes = bit_oracle::to_bytes(b);
  }
  h264_entropy_state reader() const {
    h264_entropy_state s{};
    h264dec_bits_init(&s, bytes.data(), bytes.size());
    return s;
  }
};

inline long consumed(const h264_entropy_state& s) {
  return 8L * (s.cur - s.start) - s.count;
}

// A reference table for the direct predictors with nothing co-located.
struct direct_tables {
  h264_ref_set set{};
  h264_slice_ref_table table{};
  direct_tables() {
    table.set = &set;
    for (auto*& t : set.tables) t = &table;
  }
};

// One macroblock's records (B-sized cache and side record) in a work context
// with a reader over bits.
struct mb_env : pred_test::mb_env {
  direct_tables tables;
  rbsp data{""};
  h264_entropy_state state{};
  mb_env() {
    ctx->ref_table = &tables.table;
    ctx->num_ref[0] = ctx->num_ref[1] = ctx->num_ref[2] = ctx->num_ref[3] = 1;
    ctx->inter_intra_mode = 2;
  }
  // Reads from these bits (with trailing bits unless raw).
  void bits(const std::string& b, bool raw = false) {
    data = rbsp(b, raw);
    state = data.reader();
    ctx->entropy = &state;
  }
  long used() const { return consumed(state); }
};

}  // namespace parse_test
