// Every integer form of a colour-table field equals the table for every input
// byte: the SIMD kernels that give the reference bytes rest on these forms.
#include "modules/video/vfmt_terms.h"

#include <gtest/gtest.h>

#include "modules/video/vfmt_color.h"

namespace {

using namespace vfmt_terms;

int field(uint32_t word, int which) {
  switch (which) {
    case 0:
      return static_cast<int>(word & 2047);  // 4 Y
    case 1:
      return static_cast<int>((word >> 11) & 2047);  // U, quarter units plus bias
    default:
      return static_cast<int>(word >> 22);  // V
  }
}

struct ByteCase {
  const char* name;
  int table;  // vfmt_bgr2yuv_tables index
  int which;  // field
  vfmt_term form;
};

class RgbTerm : public ::testing::TestWithParam<ByteCase> {};

TEST_P(RgbTerm, EqualsTableForEveryByte) {
  vfmt_init_color_tables();
  const ByteCase& c = GetParam();
  for (int x = 0; x < 256; ++x)
    ASSERT_EQ(c.form(x), field(vfmt_bgr2yuv_tables[c.table][x], c.which)) << c.name << " " << x;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RgbTerm,
    ::testing::Values(ByteCase{"yr16", 0, 0, kYr16}, ByteCase{"ur16", 0, 1, kUr16},
                      ByteCase{"yg16", 1, 0, kYg16}, ByteCase{"ug16", 1, 1, kUg16},
                      ByteCase{"vg16", 1, 2, kVg16}, ByteCase{"yb16", 2, 0, kYb16},
                      ByteCase{"vb16", 2, 2, kVb16}, ByteCase{"yr15", 0, 0, kYr15},
                      ByteCase{"ur15", 0, 1, kUr15}, ByteCase{"yg15", 1, 0, kYg15},
                      ByteCase{"ug15", 1, 1, kUg15}, ByteCase{"vg15", 1, 2, kVg15},
                      ByteCase{"yb15", 2, 0, kYb15}, ByteCase{"vb15", 2, 2, kVb15}),
    [](const auto& i) { return std::string(i.param.name); });

// The identity fields the kernels take as the byte itself.
TEST(RgbTerm, IdentityFields) {
  vfmt_init_color_tables();
  for (int x = 0; x < 256; ++x) {
    EXPECT_EQ(field(vfmt_bgr2yuv_tables[0][x], 2), x);
    EXPECT_EQ(field(vfmt_bgr2yuv_tables[2][x], 1), x);
  }
}

struct Rgb565Case {
  const char* name;
  bool high;  // table 4 (high byte) or 3 (low byte)
  int which;
  vfmt_term2 form;
};

class Rgb565Term : public ::testing::TestWithParam<Rgb565Case> {};

TEST_P(Rgb565Term, EqualsTableForEveryByte) {
  vfmt_init_color_tables();
  const Rgb565Case& c = GetParam();
  for (int x = 0; x < 256; ++x) {
    // Low byte: B5 in bits 0..4, low G bits 5..7. High byte: high G bits
    // 0..2, R5 in bits 3..7.
    const int x1 = c.high ? x >> 3 : x & 31, x2 = c.high ? x & 7 : x >> 5;
    ASSERT_EQ(c.form(x1, x2), field(vfmt_bgr2yuv_tables[c.high ? 4 : 3][x], c.which))
        << c.name << " " << x;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Rgb565Term,
    ::testing::Values(Rgb565Case{"low_y", false, 0, kLowY}, Rgb565Case{"low_u", false, 1, kLowU},
                      Rgb565Case{"low_v", false, 2, kLowV}, Rgb565Case{"high_y", true, 0, kHighY},
                      Rgb565Case{"high_u", true, 1, kHighU}, Rgb565Case{"high_v", true, 2, kHighV}),
    [](const auto& i) { return std::string(i.param.name); });

// YUV to RGB: the chroma terms of the TU and TV tables without their biases.
TEST(YuvTerm, EqualsTableForEveryByte) {
  vfmt_init_color_tables();
  for (int x = 0; x < 256; ++x) {
    const uint32_t tu = vfmt_yuv2bgr_tables[1][x], tv = vfmt_yuv2bgr_tables[2][x];
    ASSERT_EQ(kUb(x), static_cast<int>((tu >> 22) & 1023) - 512) << x;
    ASSERT_EQ(kUg(x), static_cast<int>((tu >> 11) & 1023) - 256) << x;
    ASSERT_EQ(kVg(x), static_cast<int>((tv >> 11) & 1023) - 256) << x;
    ASSERT_EQ(kVr(x), static_cast<int>(tv & 1023) - 512) << x;
  }
}

}  // namespace
