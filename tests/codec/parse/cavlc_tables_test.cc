// The CAVLC parsers' compiled tables against the shared H.264 data files:
// every peek each lookup table can see decodes as the file's code words say
// (or to the defined value where no code word covers it), and the cbp, scan
// and macroblock-type tables equal their files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/parse/cavlc_vlc.h"
#include "codec/parse/mb_parse.h"
#include "tests/support/cavlc_oracle.h"
#include "tests/support/skip.h"
#include "tests/support/table_files.h"

namespace {

// Reads the shared files as rows of words, or their code words through cavlc_oracle, and holds the
// compiled tables against them. The lookup tests count through the bit patterns that can index a
// table, turn each into a string of bits and let prefix_of find the code word that starts it, so
// that both the decoded value and the length are compared. The tests of plain tables walk the rows
// of a file instead and check how many rows they used, so a short file fails. A file that did not
// load leads to a skip, not a failure.
std::vector<std::vector<std::string>> rows_of(const char* file) {
  std::vector<std::vector<std::string>> rows;
  vela_test::load_table_words(file, &rows);
  return rows;
}

// Tests only for a table that is empty. A table with some rows but not all passes here, which is
// why the tests compare row counts themselves.
#define NEED_FILES(rows) \
  if ((rows).empty()) VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR)

// The code word of `words` that starts `bits`, as its index; -1 when none.
template <size_t N>
int prefix_of(const std::string (&words)[N], const std::string& bits) {
  // Empty entries stand for combinations without a code word. They must be passed over, because an
  // empty string is a prefix of any bits.
  int found = -1;
  for (size_t i = 0; i < N; i++)
    if (!words[i].empty() && bits.compare(0, words[i].size(), words[i]) == 0) {
      // The search goes on after a hit so that a second match is reported. In a prefix code no
      // word starts another, so two hits mean that the words themselves are wrong.
      EXPECT_EQ(found, -1) << "two code words start " << bits;
      found = static_cast<int>(i);
    }
  return found;
}

std::string bits_of(uint32_t v, int n) {
  return cavlc_oracle::fixed(n, v);
}

TEST(CavlcLookup, CoeffTokenOfEveryPeek) {
  const cavlc_oracle::code_words& w = cavlc_oracle::words();
  if (!w.ok) VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  // One nC from each column of the coeff_token table: 0 to 1, 2 to 3, 4 to 7, 8 and up, and -1 for
  // chroma DC.
  const int nc_of_class[5] = {0, 2, 4, 8, -1};
  for (int cls = 0; cls < 5; cls++) {
    // [tc * 4 + t1] for prefix_of.
    std::string words[17 * 4];
    for (int tc = 0; tc <= 16; tc++)
      for (int t1 = 0; t1 < 4; t1++) words[tc * 4 + t1] = w.coeff_token[cls][tc][t1];
    const int width = cls == 4 ? 8 : 16;  // the longest code word
    for (uint32_t p = 0; p < (1u << width); p++) {
      // The lookup takes 24 bits with the next bit of the stream on top, so the pattern is shifted
      // up: by 8 for 16-bit patterns and by 16 for the chroma DC ones. The zeros below cannot
      // change the match, as no code word is longer than width.
      const uint32_t peek = p << (24 - width);
      const uint16_t e = h264_cavlc_coeff_token_lookup(peek, nc_of_class[cls]);
      const int i = prefix_of(words, bits_of(peek, 24));
      if (i < 0) {
        ASSERT_EQ(e, H264_CAVLC_TOKEN_INVALID) << "class " << cls << " peek " << bits_of(p, width);
        continue;
      }
      // Undoes the index tc * 4 + t1: entry 23 is TotalCoeff 5 with 3 trailing ones, since 23 / 4
      // = 5 and 23 % 4 = 3.
      ASSERT_EQ(h264_cavlc_token_total(e), i / 4) << "class " << cls << " " << bits_of(p, width);
      ASSERT_EQ(h264_cavlc_token_ones(e), i % 4) << "class " << cls << " " << bits_of(p, width);
      ASSERT_EQ(h264_cavlc_token_len(e), static_cast<int>(words[i].size()));
    }
  }
}

TEST(CavlcLookup, NcClasses) {
  for (int nc = 0; nc <= 16; nc++)
    EXPECT_EQ(h264_cavlc_nc_class_table[nc], cavlc_oracle::nc_class(nc));
}

TEST(CavlcLookup, TotalZerosOfEveryPeek) {
  const cavlc_oracle::code_words& w = cavlc_oracle::words();
  if (!w.ok) VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  for (int dc = 0; dc < 2; dc++) {
    // A full block has no zeros left to code, so TotalCoeff stops at 3 of 4 for chroma DC and at
    // 15 of 16 for a 4x4 block.
    const int width = dc ? 3 : 9, last = dc ? 3 : 15;
    for (int tc = 1; tc <= last; tc++)
      for (uint32_t p = 0; p < (1u << width); p++) {
        const uint8_t e =
            dc ? h264_cavlc_total_zeros_dc_lut[tc - 1][p] : h264_cavlc_total_zeros_lut[tc - 1][p];
        const int i = prefix_of(w.total_zeros[dc][tc], bits_of(p, width));
        SCOPED_TRACE(std::string(dc ? "dc" : "4x4") + " TotalCoeff " + std::to_string(tc) + " " +
                     bits_of(p, width));
        if (i < 0) {
          // Only TotalCoeff 1 with nine zero bits: total_zeros 0, all consumed.
          ASSERT_TRUE(!dc && tc == 1 && p == 0);
          ASSERT_EQ(e, h264_cavlc_zeros(0, 9));
          continue;
        }
        // The low four bits hold total_zeros and the bits above them the code length: 3 zeros in a
        // 4-bit word are 0x43.
        ASSERT_EQ(e & 15, i);
        ASSERT_EQ(e >> 4, static_cast<int>(w.total_zeros[dc][tc][i].size()));
      }
  }
}

TEST(CavlcLookup, RunBeforeOfEveryPeek) {
  const cavlc_oracle::code_words& w = cavlc_oracle::words();
  if (!w.ok) VELA_SKIP_MISSING("shared tables not found under " << VELA_SHARED_DIR);
  for (int zl = 1; zl <= 7; zl++)
    for (uint32_t p = 0; p < 8; p++) {
      // zerosLeft > 6 leaves 000 to the count of zeros.
      if (zl == 7 && p == 0) continue;
      const uint8_t e = h264_cavlc_run_before_lut[zl - 1][p];
      const int i = prefix_of(w.run_before[zl], bits_of(p, 3));
      ASSERT_GE(i, 0);
      EXPECT_EQ(e & 15, i) << "zerosLeft " << zl << " " << bits_of(p, 3);
      EXPECT_EQ(e >> 4, static_cast<int>(w.run_before[zl][i].size()));
    }
}

TEST(CavlcTables, CodedBlockPatternMatchesTable94) {
  const auto rows = rows_of("cbp_mapping.txt");
  NEED_FILES(rows);
  ASSERT_EQ(rows.size(), 48u);
  for (const auto& r : rows) {
    const int code = std::stoi(r[0]);
    EXPECT_EQ(h264_cavlc_cbp_table[code][0], std::stoi(r[1])) << code;
    EXPECT_EQ(h264_cavlc_cbp_table[code][1], std::stoi(r[2])) << code;
  }
}

TEST(CavlcTables, ScansMatchTables812And813) {
  const auto rows = rows_of("scans.txt");
  NEED_FILES(rows);
  int seen = 0;
  for (const auto& r : rows) {
    const std::string& name = r[0];
    const int k = std::stoi(r[1]), c = std::stoi(r[2]), row = std::stoi(r[3]);
    const int f = name.rfind("field", 0) == 0;
    SCOPED_TRACE(name + " " + r[1]);
    if (name.find("4x4") != std::string::npos) {
      // A column step moves 16 entries and a row step one, so blocks lie transposed in the 16-wide
      // coefficient image. Column 2, row 1 gives 33 there and 9 in the packed 4x4 DC block.
      EXPECT_EQ(h264_cavlc_scan.s4x4[f][k], 16 * c + row);
      EXPECT_EQ(h264_cavlc_scan.dc[f][k], 4 * c + row);
    } else {
      // 7.3.5.3.2: the k-th 4x4 block holds 8x8 positions 4 p + k.
      EXPECT_EQ(h264_cavlc_scan.s8x8[f][k & 3][k >> 2], 16 * c + row);
      if (f) {
        EXPECT_EQ(h264_scan_field_8x8_pos[k][0], c);
        EXPECT_EQ(h264_scan_field_8x8_pos[k][1], row);
      }
    }
    seen++;
  }
  EXPECT_EQ(seen, 2 * 16 + 2 * 64);
}

int list_code(const std::string& mode) {
  return mode == "Pred_L0" ? 1 : mode == "Pred_L1" ? 2 : mode == "BiPred" ? 3 : 0;
}

TEST(CavlcTables, MacroblockTypesMatchTables711To718) {
  const auto rows = rows_of("mb_types.txt");
  NEED_FILES(rows);
  int seen = 0;
  for (const auto& r : rows) {
    // Inferred types carry a word in place of the number, on which std::stoi would throw.
    if (r[1] == "inferred") continue;
    const int t = std::stoi(r[1]);
    SCOPED_TRACE(r[0] + " " + r[2]);
    if (r[0] == "I" && t >= 1 && t <= 24) {
      // Intra16x16PredMode, CodedBlockPatternChroma, CodedBlockPatternLuma.
      EXPECT_EQ((t - 1) % 4, std::stoi(r[4]));
      const uint32_t want = (std::stoi(r[5]) ? uint32_t{H264_MB_CHROMA_DC} : 0u) |
                            (std::stoi(r[5]) == 2 ? uint32_t{H264_MB_CHROMA_AC} : 0u) |
                            (std::stoi(r[6]) == 15 ? uint32_t{H264_MB_CBP_LUMA} : 0u);
      EXPECT_EQ(h264_mb_i16_cbp_flags[(t - 1) >> 2], want);
      seen++;
    } else if (r[0] == "B" && t >= 1 && t <= 21) {
      EXPECT_EQ(h264_b_mb_lists[t][0], list_code(r[4]));
      // B types 1 to 3 are 16x16 and have no second partition, so their second entry must be 0
      // whatever the file's column holds.
      EXPECT_EQ(h264_b_mb_lists[t][1], t <= 3 ? 0 : list_code(r[5]));
      seen++;
    } else if (r[0] == "subB") {
      const int w = std::stoi(r[5]), h = std::stoi(r[6]);
      // 0 is direct, then 3 to 6 are 8x8, 8x4, 4x8 and 4x4.
      const int shape = r[4] == "Direct" ? 0 : w == 8 ? (h == 8 ? 3 : 4) : (h == 8 ? 5 : 6);
      EXPECT_EQ(h264_b_sub_mb_table[t][0], shape);
      EXPECT_EQ(h264_b_sub_mb_table[t][1], list_code(r[4]));
      seen++;
    }
  }
  EXPECT_EQ(seen, 24 + 21 + 13);
}

}  // namespace
