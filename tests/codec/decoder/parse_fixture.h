// Fixture of the header parser tests: a decoder context and a feed that
// runs one NAL unit through the readers the way stage 0 does.
#pragma once

#include <deque>
#include <vector>

#include "codec/core/slice_group_map.h"
#include "codec/decoder/parse.h"
#include "tests/codec/core/core_fixture.h"

namespace parse_test {

inline int dec_errors = 0;
inline void count_dec_error(h264_ctx*) {
  ++dec_errors;
}

class ParseTest : public core_test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    dec_errors = 0;
  }
  void TearDown() override {
    for (h264_nal_unit* u : units_) h264_nal_unit_put(u);
    units_.clear();
    CoreTest::TearDown();
  }

  // Header, then the reader its type calls for. Slice units stay alive
  // (with their header) until the test ends; unit() gives the last one.
  int32_t feed(std::vector<uint8_t> bytes) {
    bytes_.push_back(std::move(bytes));
    const std::vector<uint8_t>& b = bytes_.back();
    h264_nal_unit* u = h264_nal_unit_get(ctx);
    units_.push_back(u);
    h264dec_unit_reader_init(u, b.data(), b.size());
    const int32_t r = h264dec_parse_nal_header(u);
    if (r < 0) return r;
    switch (u->nal_unit_type) {
      case 7:
        return h264dec_parse_sps(u);
      case 8:
        return h264dec_parse_pps(u);
      case 1:
      case 5:
        return h264dec_parse_slice_header(u, count_dec_error);
      default:
        return 0;
    }
  }
  h264_nal_unit* unit() { return units_.back(); }
  h264_slice_header* slice() { return units_.back()->slice_header; }

  std::deque<std::vector<uint8_t>> bytes_;
  std::vector<h264_nal_unit*> units_;
};

// Held references for a test's checks, dropped at scope end.
struct sps_ref {
  explicit sps_ref(h264_sps* s) : p(s) {}
  ~sps_ref() {
    if (p) h264_sps_release(p);
  }
  h264_sps* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
  h264_sps* p;
};
struct pps_ref {
  explicit pps_ref(h264_pps* s) : p(s) {}
  ~pps_ref() {
    if (p) h264_pps_release(p);
  }
  h264_pps* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
  h264_pps* p;
};

}  // namespace parse_test
