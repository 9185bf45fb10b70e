// The Annex B decode helper's own parts: cutting a byte stream at its start
// codes, taking the visible samples of a delivered picture, and running the
// graph to its end on the caller's thread and on workers.
#include "tests/support/decode_annexb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/h264fmt/peer_util.h"
#include "tests/support/skip.h"

namespace {

using bytes = std::vector<uint8_t>;

struct split_case {
  const char* name;
  bytes stream;
  std::vector<bytes> units;
};

TEST(DecodeAnnexB, SplitsAtStartCodes) {
  const split_case cases[] = {
      {"ThreeAndFourByteCodes",
       {0, 0, 0, 1, 0x67, 0xaa, 0, 0, 1, 0x68, 0xbb},
       {{0, 0, 0, 1, 0x67, 0xaa}, {0, 0, 1, 0x68, 0xbb}}},
      // 00 00 03 is an escape inside a unit, not a start code.
      {"EscapeIsNoCode",
       {0, 0, 1, 0x65, 0, 0, 3, 1, 0, 0, 1, 0x41},
       {{0, 0, 1, 0x65, 0, 0, 3, 1}, {0, 0, 1, 0x41}}},
      // Trailing zero bytes stay with the unit before; one zero before 00 00 01
      // makes a four-byte code.
      {"TrailingZeros",
       {0, 0, 1, 0x65, 0x80, 0, 0, 0, 0, 1, 0x41},
       {{0, 0, 1, 0x65, 0x80, 0}, {0, 0, 0, 1, 0x41}}},
      {"BytesBeforeTheFirstCodeAreDropped",
       {0x12, 0x34, 0, 0, 1, 0x09, 0xf0},
       {{0, 0, 1, 0x09, 0xf0}}},
      {"NoCode", {0x12, 0, 0, 2}, {}},
  };
  for (const split_case& c : cases)
    EXPECT_EQ(decode_annexb::split_units(c.stream), c.units) << c.name;
}

// A 24 x 16 buffer with crop words 2 on each side gives 20 x 12 visible
// samples and 10 x 6 of each chroma plane, row by row without the stride.
TEST(DecodeAnnexB, TakesTheVisibleSamples) {
  vela_module* m = vela_create_module(nullptr, nullptr);
  ASSERT_TRUE(m);
  bytes y(32 * 16), u(16 * 8), v(16 * 8);
  for (int r = 0; r < 16; r++)
    for (int x = 0; x < 24; x++) y[32 * r + x] = static_cast<uint8_t>(x * 7 + r * 13);
  for (int r = 0; r < 8; r++)
    for (int x = 0; x < 12; x++) {
      u[16 * r + x] = static_cast<uint8_t>(x + 3 * r);
      v[16 * r + x] = static_cast<uint8_t>(5 * x + r);
    }
  vela_data* d = vela_create_data(m, sizeof(vela_frame_info), 0, sizeof(vela_yuv420_planes));
  *static_cast<vela_frame_info*>(d->info) = {0, 0, 24, 16, 0, 2, 2, 2, 2, 0, 0};
  *reinterpret_cast<vela_yuv420_planes*>(d->payload) = {32, 16, y.data(), u.data(), v.data()};
  d->time_stamp = 7;
  const decode_annexb::picture p = decode_annexb::take(d);
  EXPECT_EQ(p.width, 20);
  EXPECT_EQ(p.height, 12);
  EXPECT_EQ(p.time_stamp, 7u);
  ASSERT_EQ(p.i420.size(), 20u * 12 + 2 * 10 * 6);
  EXPECT_EQ(p.i420[0], y[32 * 2 + 2]);
  EXPECT_EQ(p.i420[20 * 12 - 1], y[32 * 13 + 21]);
  EXPECT_EQ(p.i420[20 * 12], u[16 + 1]);
  EXPECT_EQ(p.i420.back(), v[16 * 6 + 10]);
  EXPECT_EQ(p.md5, "093505fba18783449e42b2bfde578b20");  // md5sum of the same 360 bytes
  vela_release_data(d);
  vela_destroy_module(m);
}

// A stream of parameter sets alone and bytes that are no stream run to the
// end on the caller's thread and on two workers, without a picture.
TEST(DecodeAnnexB, RunsToTheEnd) {
  const bytes inputs[] = {{}, {0, 0, 0, 1, 0x09, 0xf0, 0, 0, 1, 0x6a, 0x55, 0x12}};
  for (const bytes& in : inputs)
    for (int workers : {0, 2}) {
      const decode_annexb::result r = decode_annexb::decode(in, {workers});
      EXPECT_EQ(r.error, "") << workers << " workers";
      EXPECT_TRUE(r.pictures.empty());
    }
}

// A stream of more pictures than a synchronous instance keeps uncollected
// gives every one of them on a worker, equal to the caller-driven decode.
TEST(DecodeAnnexB, CollectsLongStreamsWhileFeeding) {
  const std::string path = std::string(VELA_SHARED_DIR) + "/conformance/avcv1/LS_SVA_D.264";
  const bytes stream = peer::read_file(path);
  if (stream.empty()) VELA_SKIP_MISSING("conformance stream missing: " << path);
  const decode_annexb::result driven = decode_annexb::decode(stream);
  const decode_annexb::result worker = decode_annexb::decode(stream, {1});
  ASSERT_EQ(driven.pictures.size(), 1700u);
  ASSERT_EQ(worker.pictures.size(), 1700u);
  for (size_t i = 0; i < 1700; i++) EXPECT_EQ(worker.pictures[i].md5, driven.pictures[i].md5) << i;
}

}  // namespace
