// A plain CAVLC residual writer for tests: residual_block_cavlc() of clause
// 7.3.5.3.2 with the codes of clause 9.2, one coefficient at a time, as a
// string of '0' and '1'. The code words come from the shared table files, not
// from the codec's tables, so a fault in their transcription shows.
//
//   const cavlc_oracle::code_words& w = cavlc_oracle::words();
//   if (!w.ok) VELA_SKIP_MISSING("shared tables not found");
//   std::string bits = cavlc_oracle::block(levels, 16, nc);  // levels in scan order
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/table_files.h"

namespace cavlc_oracle {

struct code_words {
  bool ok = false;
  // Empty where the standard has no code word.
  std::string coeff_token[5][17][4];  // [nC class][TotalCoeff][TrailingOnes]
  // [0 4x4 blocks, 1 chroma DC 4:2:0][TotalCoeff][total_zeros]
  std::string total_zeros[2][16][16];
  std::string run_before[8][15];  // [min(zerosLeft, 7)][run_before]
};

inline code_words load_words() {
  code_words w;
  std::vector<std::vector<std::string>> ct, tz, rb;
  if (!vela_test::load_table_words("cavlc_coeff_token.txt", &ct) ||
      !vela_test::load_table_words("cavlc_total_zeros.txt", &tz) ||
      !vela_test::load_table_words("cavlc_run_before.txt", &rb))
    return w;
  for (const auto& r : ct)
    for (int c = 0; c < 5; ++c)
      if (r.at(2 + c) != "-") w.coeff_token[c][std::stoi(r[1])][std::stoi(r[0])] = r[2 + c];
  for (const auto& r : tz)
    w.total_zeros[r.at(0) != "4x4"][std::stoi(r.at(1))][std::stoi(r.at(2))] = r.at(3);
  for (const auto& r : rb) w.run_before[std::stoi(r.at(0))][std::stoi(r.at(1))] = r.at(2);
  w.ok = true;
  return w;
}

// Loaded once; ok is false when the files are missing.
inline const code_words& words() {
  static const code_words w = load_words();
  return w;
}

// The Table 9-5 column of nC.
inline int nc_class(int nc) {
  if (nc == -1) return 4;
  if (nc < 2) return 0;
  if (nc < 4) return 1;
  if (nc < 8) return 2;
  return 3;
}

inline std::string fixed(int n, unsigned long v) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s += (v >> i) & 1 ? '1' : '0';
  return s;
}

// level_prefix and level_suffix of levelCode at suffixLength (9.2.2.1): the
// smallest level_prefix whose codes reach levelCode, levelCode being
// (Min(15, level_prefix) << suffixLength) + level_suffix, plus 15 when
// level_prefix >= 15 and suffixLength is 0, plus 2^(level_prefix - 3) - 4096
// when level_prefix >= 16.
inline std::string level(long level_code, int suffix_length) {
  for (int prefix = 0; prefix < 32; ++prefix) {
    const int size = prefix == 14 && suffix_length == 0 ? 4
                     : prefix >= 15                     ? prefix - 3
                                                        : suffix_length;
    long base = static_cast<long>(prefix < 15 ? prefix : 15) << suffix_length;
    if (prefix >= 15 && suffix_length == 0) base += 15;
    if (prefix >= 16) base += (1L << (prefix - 3)) - 4096;
    if (level_code >= base && level_code < base + (1L << size))
      return std::string(prefix, '0') + '1' + fixed(size, level_code - base);
  }
  std::abort();
}

// residual_block_cavlc of coeff_level[0 .. max_num_coeff - 1] (scan order;
// max_num_coeff 4 for chroma DC, 15 for AC blocks, 16 otherwise) at nC.
inline std::string block(const int* coeff_level, int max_num_coeff, int nc) {
  const code_words& w = words();
  // The nonzero levels from the highest frequency down, with their places.
  std::vector<int> lev, pos;
  for (int i = max_num_coeff - 1; i >= 0; --i)
    if (coeff_level[i]) {
      lev.push_back(coeff_level[i]);
      pos.push_back(i);
    }
  const int total = static_cast<int>(lev.size());
  int ones = 0;
  while (ones < 3 && ones < total && std::abs(lev[ones]) == 1) ++ones;
  std::string bits = w.coeff_token[nc_class(nc)][total][ones];
  if (total == 0) return bits;
  for (int i = 0; i < ones; ++i) bits += lev[i] < 0 ? '1' : '0';
  int suffix_length = total > 10 && ones < 3 ? 1 : 0;
  for (int i = ones; i < total; ++i) {
    long code = lev[i] > 0 ? 2L * lev[i] - 2 : -2L * lev[i] - 1;
    if (i == ones && ones < 3) code -= 2;
    bits += level(code, suffix_length);
    if (suffix_length == 0) suffix_length = 1;
    if (std::abs(lev[i]) > (3 << (suffix_length - 1)) && suffix_length < 6) ++suffix_length;
  }
  if (total < max_num_coeff) {
    const int total_zeros = pos[0] + 1 - total;
    bits += w.total_zeros[max_num_coeff == 4][total][total_zeros];
    int zeros_left = total_zeros;
    for (int i = 0; i < total - 1 && zeros_left > 0; ++i) {
      const int run = pos[i] - pos[i + 1] - 1;
      bits += w.run_before[zeros_left < 7 ? zeros_left : 7][run];
      zeros_left -= run;
    }
  }
  return bits;
}

}  // namespace cavlc_oracle
