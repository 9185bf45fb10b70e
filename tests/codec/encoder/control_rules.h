// The rules every coded stream of the encoder keeps, checked on the
// pictures a harness saw coded (control_fixture.h), in coding order:
// - an IDR picture first, after every size change, and (mult_ref) for every
//   input marked 1; IDR pictures have frame_num 0 and POC 0;
// - every other picture has the last reference's frame_num + 1 (mod 1024);
// - between two IDR pictures, POCs are unique and rise in input order;
// - each B lies between its anchors.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/codec/encoder/control_fixture.h"

namespace ctl_test {

inline void check_stream(const std::vector<built_picture>& s, bool mult_ref) {
  ASSERT_FALSE(s.empty());
  int last_ref_fn = -1;
  std::vector<std::vector<size_t>> periods;  // coding indices from each IDR on
  for (size_t i = 0; i < s.size(); i++) {
    const built_picture& p = s[i];
    SCOPED_TRACE("coded picture " + std::to_string(i) + " (input " + std::to_string(p.seq) + ")");
    const bool resized = i > 0 && (p.width != s[i - 1].width || p.height != s[i - 1].height);
    if (i == 0 || resized) {
      ASSERT_EQ(p.type, H264ENC_PIC_I) << "a picture with nothing before it";
    }
    if (mult_ref && p.marking == 1) {
      EXPECT_EQ(p.type, H264ENC_PIC_I);
    }
    if (p.type == H264ENC_PIC_I) {
      EXPECT_EQ(p.frame_num, 0);
      EXPECT_EQ(p.poc, 0);
      last_ref_fn = 0;
      periods.emplace_back();
    } else {
      ASSERT_GE(last_ref_fn, 0);
      ASSERT_EQ(p.frame_num, (last_ref_fn + 1) % H264ENC_FRAME_NUM_MOD) << "frame_num gap";
      if (p.type == H264ENC_PIC_P) last_ref_fn = p.frame_num;
    }
    periods.back().push_back(i);
  }
  for (const std::vector<size_t>& period : periods) {
    // Unique POCs rising in input order.
    std::vector<size_t> by_input = period;
    std::sort(by_input.begin(), by_input.end(),
              [&](size_t a, size_t b) { return s[a].seq < s[b].seq; });
    for (size_t k = 1; k < by_input.size(); k++)
      ASSERT_LT(s[by_input[k - 1]].poc, s[by_input[k]].poc)
          << "inputs " << s[by_input[k - 1]].seq << " and " << s[by_input[k]].seq;
    // Each B between its anchors: of the references coded before it only
    // the nearest (its own anchor, when that was coded) may follow it, and
    // every reference coded after it follows it.
    for (size_t k = 0; k < period.size(); k++) {
      const built_picture& b = s[period[k]];
      if (b.type != H264ENC_PIC_B) continue;
      SCOPED_TRACE("B of input " + std::to_string(b.seq));
      int later = 0;
      bool nearest = true;
      for (size_t j = k; j-- > 0;) {
        const built_picture& r = s[period[j]];
        if (r.type == H264ENC_PIC_B) continue;
        EXPECT_EQ(r.poc > b.poc, r.seq > b.seq);
        if (r.poc > b.poc) {
          later++;
          EXPECT_TRUE(nearest) << "a B after a later reference than its anchor";
        }
        nearest = false;
      }
      EXPECT_LE(later, 1);
      for (size_t j = k + 1; j < period.size(); j++) {
        const built_picture& r = s[period[j]];
        if (r.type == H264ENC_PIC_B) continue;
        EXPECT_GT(r.poc, b.poc);
        EXPECT_GT(r.seq, b.seq);
      }
    }
  }
}

}  // namespace ctl_test
