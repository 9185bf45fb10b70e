// The bit reader on the parameter sets and slice headers of the conformance
// streams: fixed fields, ue(v) and se(v) read through each header must give
// the syntax the suite lists for the stream, and the data-left test must find
// the end of every picture parameter set exactly (High profile sets carry
// their extension only behind a 1 from it).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "codec/core/bits.h"
#include "tests/codec/core/bit_oracle.h"
#include "tests/support/skip.h"

namespace {

struct stream_case {
  std::string dir, file;
  std::string features;  // the features.tsv line
};

// Returns the text between the equals sign and the next blank, or ? when the key is absent, which
// equals no number and so fails the comparison instead of passing it. The separator in the search
// keeps crop from being found inside a longer key that ends in crop.
std::string feature(const std::string& line, const std::string& key) {
  const size_t at = line.find(" " + key + "=");
  const size_t alt = line.find("\t" + key + "=");
  const size_t pos = at != std::string::npos ? at : alt;
  if (pos == std::string::npos) return "?";
  const size_t start = pos + key.size() + 2;
  const size_t end = line.find_first_of(" \t", start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<stream_case> load_cases() {
  std::vector<stream_case> cases;
  for (const char* dir : {"avcv1", "frext"}) {
    std::ifstream in(std::string(VELA_SHARED_DIR) + "/conformance/" + dir + "/features.tsv");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      cases.push_back({dir, line.substr(0, line.find('\t')), line});
    }
  }
  // An empty list would generate no test, and absent streams would then go unnoticed.
  if (cases.empty()) cases.push_back({"", "", ""});  // reported as a skip
  return cases;
}

// NAL units of a byte stream, emulation prevention removed and trailing zero
// bytes dropped: the RBSP with its stop bit in the last byte.
std::vector<std::vector<uint8_t>> split_nal_units(const std::vector<uint8_t>& bs) {
  std::vector<std::vector<uint8_t>> nals;
  size_t i = 0;
  auto start_code_at = [&](size_t p) {
    return p + 3 <= bs.size() && bs[p] == 0 && bs[p + 1] == 0 && bs[p + 2] == 1;
  };
  while (i < bs.size() && !start_code_at(i)) ++i;
  // At the top of this loop i stands on a start code. The inner loop stops at the next one, so the
  // extra zero of a four-byte start code lands at the end of the unit before it and is popped
  // there.
  while (i < bs.size()) {
    i += 3;
    std::vector<uint8_t> nal;
    int zeros = 0;
    for (; i < bs.size() && !start_code_at(i); ++i) {
      // A 3 after two zeros is dropped and the count restarts: 00 00 03 01 in the stream becomes
      // 00 00 01 in the unit. Start codes are tested on the raw bytes, so this result is not
      // mistaken for one.
      if (zeros >= 2 && bs[i] == 3) {
        zeros = 0;
        continue;
      }
      zeros = bs[i] == 0 ? zeros + 1 : 0;
      nal.push_back(bs[i]);
    }
    while (!nal.empty() && nal.back() == 0) nal.pop_back();
    // The test reads nal[0] without a check, so an empty unit must not get out.
    if (!nal.empty()) nals.push_back(nal);
  }
  return nals;
}

// Moves the reader over one list without keeping the values. Once next is 0 the stream holds no
// more deltas and the remaining passes read nothing: a first delta of -8 gives (8 - 8 + 256) % 256
// = 0, and the list took one code.
void skip_scaling_list(h264_entropy_state* s, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) next = (last + h264dec_bits_get_se(s) + 256) % 256;
    last = next == 0 ? last : next;
  }
}

class ConformanceHeaders : public testing::TestWithParam<stream_case> {};

TEST_P(ConformanceHeaders, SyntaxMatchesSuiteAndSetsEndAtStopBit) {
  const stream_case& c = GetParam();
  if (c.file.empty()) VELA_SKIP_MISSING("no conformance streams under " << VELA_SHARED_DIR);
  std::ifstream in(std::string(VELA_SHARED_DIR) + "/conformance/" + c.dir + "/" + c.file,
                   std::ios::binary);
  ASSERT_TRUE(in) << c.file;
  const std::vector<uint8_t> bs((std::istreambuf_iterator<char>(in)), {});

  const bool high = feature(c.features, "profile") == "100";
  int sps_seen = 0, pps_seen = 0, cabac = 0, t8x8 = 0;
  std::set<uint32_t> slice_types;
  for (const auto& nal : split_nal_units(bs)) {
    const int type = nal[0] & 31;
    bit_oracle::exact_block b(std::vector<uint8_t>(nal.begin() + 1, nal.end()));
    h264_entropy_state s{};
    h264dec_bits_init(&s, b.data(), b.n);
    if (type == 7) {
      ++sps_seen;
      const uint32_t profile = h264dec_bits_get(&s, 8);
      EXPECT_EQ(std::to_string(profile), feature(c.features, "profile"));
      h264dec_bits_get(&s, 16);  // constraint flags, level_idc
      EXPECT_LE(h264dec_bits_get_ue(&s), 31u);  // seq_parameter_set_id
      if (profile == 100) {
        EXPECT_EQ(h264dec_bits_get_ue(&s), 1u);  // chroma_format_idc 4:2:0
        EXPECT_EQ(h264dec_bits_get_ue(&s), 0u);  // bit_depth_luma_minus8
        EXPECT_EQ(h264dec_bits_get_ue(&s), 0u);  // bit_depth_chroma_minus8
        h264dec_bits_get(&s, 1);
        if (h264dec_bits_get(&s, 1))
          for (int i = 0; i < 8; ++i)
            if (h264dec_bits_get(&s, 1)) skip_scaling_list(&s, i < 6 ? 16 : 64);
      }
      EXPECT_LE(h264dec_bits_get_ue(&s), 12u);  // log2_max_frame_num_minus4
      const uint32_t poc_type = h264dec_bits_get_ue(&s);
      // Fatal, because the fields that follow depend on this value and reading on would compare
      // unrelated bits. The same holds for n below, which also bounds a loop.
      ASSERT_LE(poc_type, 2u);
      if (poc_type == 0) {
        EXPECT_LE(h264dec_bits_get_ue(&s), 12u);
      } else if (poc_type == 1) {
        h264dec_bits_get(&s, 1);
        h264dec_bits_get_se(&s);
        h264dec_bits_get_se(&s);
        const uint32_t n = h264dec_bits_get_ue(&s);
        ASSERT_LE(n, 255u);
        for (uint32_t i = 0; i < n; ++i) h264dec_bits_get_se(&s);
      }
      EXPECT_LE(h264dec_bits_get_ue(&s), 16u);  // max_num_ref_frames
      h264dec_bits_get(&s, 1);
      EXPECT_LE(h264dec_bits_get_ue(&s), 511u);  // pic_width_in_mbs_minus1
      EXPECT_LE(h264dec_bits_get_ue(&s), 511u);  // pic_height_in_map_units_minus1
      const uint32_t frame_mbs_only = h264dec_bits_get(&s, 1);
      EXPECT_EQ(std::to_string(frame_mbs_only), feature(c.features, "frame_mbs_only"));
      if (!frame_mbs_only) {
        EXPECT_EQ(std::to_string(h264dec_bits_get(&s, 1)), feature(c.features, "mbaff"));
      }
      h264dec_bits_get(&s, 1);
      const uint32_t crop = h264dec_bits_get(&s, 1);
      EXPECT_EQ(std::to_string(crop), feature(c.features, "crop"));
      if (crop)
        for (int i = 0; i < 4; ++i) h264dec_bits_get_ue(&s);
      h264dec_bits_get(&s, 1);  // vui_parameters_present_flag
      // The VUI is not parsed, so data may remain; a negative answer would mean that the reads
      // above used up the whole unit, stop bit included.
      EXPECT_GE(h264dec_bits_more_rbsp_data(&s), 0) << "SPS read past its end";
    } else if (type == 8) {
      ++pps_seen;
      EXPECT_LE(h264dec_bits_get_ue(&s), 255u);  // pic_parameter_set_id
      EXPECT_LE(h264dec_bits_get_ue(&s), 31u);   // seq_parameter_set_id
      // ORed over the sets, so one PPS with the flag is enough to give the 1 compared at the end.
      cabac |= static_cast<int>(h264dec_bits_get(&s, 1));
      h264dec_bits_get(&s, 1);
      // A value above 0 would put slice group syntax here, which the reads below do not step over.
      EXPECT_EQ(h264dec_bits_get_ue(&s), 0u);  // num_slice_groups_minus1
      EXPECT_LE(h264dec_bits_get_ue(&s), 31u);
      EXPECT_LE(h264dec_bits_get_ue(&s), 31u);
      // Declarators of one declaration are evaluated in order, so the single bit is read before
      // the two-bit field. As function arguments the two reads would have no fixed order.
      const uint32_t wp = h264dec_bits_get(&s, 1), wbi = h264dec_bits_get(&s, 2);
      EXPECT_EQ(std::to_string(wp) + "/" + std::to_string(wbi), feature(c.features, "wp"));
      const int32_t qp = h264dec_bits_get_se(&s), qs = h264dec_bits_get_se(&s);
      EXPECT_TRUE(qp >= -26 && qp <= 25 && qs >= -26 && qs <= 25) << qp << " " << qs;
      const int32_t cqp = h264dec_bits_get_se(&s);
      EXPECT_TRUE(cqp >= -12 && cqp <= 12) << cqp;
      h264dec_bits_get(&s, 3);
      if (!high) {
        EXPECT_EQ(h264dec_bits_more_rbsp_data(&s), 0) << "PPS without extension";
        continue;
      }
      if (h264dec_bits_more_rbsp_data(&s) == 1) {
        const uint32_t flag = h264dec_bits_get(&s, 1);
        t8x8 |= static_cast<int>(flag);
        // The transform flag read above adds the two 8x8 lists: 6 + 2 * 1 = 8 lists with it, 6
        // without.
        if (h264dec_bits_get(&s, 1))
          for (uint32_t i = 0; i < 6 + 2 * flag; ++i)
            if (h264dec_bits_get(&s, 1)) skip_scaling_list(&s, i < 6 ? 16 : 64);
        const int32_t cqp2 = h264dec_bits_get_se(&s);
        EXPECT_TRUE(cqp2 >= -12 && cqp2 <= 12) << cqp2;
      }
      EXPECT_EQ(h264dec_bits_more_rbsp_data(&s), 0) << "PPS end";
    } else if (type == 1 || type == 5) {
      EXPECT_LT(h264dec_bits_get_ue(&s), 8192u);  // first_mb_in_slice
      const uint32_t slice_type = h264dec_bits_get_ue(&s);
      ASSERT_LE(slice_type, 9u);
      slice_types.insert(slice_type);
      EXPECT_LE(h264dec_bits_get_ue(&s), 255u);  // pic_parameter_set_id
      EXPECT_EQ(h264dec_bits_more_rbsp_data(&s), 1);
    }
  }
  // A file without a start code gives no units, and the loop above would then have checked
  // nothing.
  EXPECT_GT(sps_seen, 0);
  EXPECT_GT(pps_seen, 0);
  EXPECT_EQ(std::to_string(cabac), feature(c.features, "cabac"));
  if (high) {
    EXPECT_EQ(std::to_string(t8x8), feature(c.features, "8x8"));
  }
  std::string types;
  for (uint32_t t : slice_types) {
    if (!types.empty()) types += ',';
    types += std::to_string(t);
  }
  EXPECT_EQ(types, feature(c.features, "slice_types"));
}

INSTANTIATE_TEST_SUITE_P(Streams, ConformanceHeaders, testing::ValuesIn(load_cases()),
                         [](const auto& i) {
                           // Test names may hold only letters, digits and underscores, so a dot or
                           // dash in the file name is replaced.
                           std::string n = i.param.file.empty() ? "missing" : i.param.file;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
