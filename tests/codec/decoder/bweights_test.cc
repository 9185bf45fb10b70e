// Explicit weighted bi-prediction (weighted_bipred_idc 1), which x264 never
// writes. An x264 stream with B frames and default bi-prediction is written
// again with the header writers: its PPS with weighted_bipred_idc 1, each B
// slice header with a pred_weight_table (both lists, chroma included), the
// slice data bits copied after it as they stand (CABAC: after
// cabac_alignment_one_bit, byte by byte). Our reader must read each written
// header back as the original, and ffmpeg must decode the stream with
// default weights as the original; then our decode of it must equal
// ffmpeg's, frame by frame, on one worker and on eight.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/core/param_sets.h"
#include "codec/decoder/parse.h"
#include "tests/h264fmt/peer_util.h"
#include "tests/support/decode_annexb.h"
#include "tests/support/header_rewrite.h"
#include "tests/support/peer_frames.h"
#include "tests/support/skip.h"
#include "tests/support/x264_streams.h"

namespace {

using bytes = std::vector<uint8_t>;

constexpr uint8_t kSliceB = 1;  // slice_type modulo 5

// The weights a B slice gets: the denominators move with the slice, a third
// of the entries stay at their defaults, and no weight is above its default,
// so w0 + w1 never passes 2^(logWD + 1) (8.4.2.3).
h264_weight_entry entry_for(int list, int i, int luma_denom, int chroma_denom) {
  h264_weight_entry e{};
  if ((i + list) % 3 == 2) return e;
  e.luma_weight_flag = 1;
  e.luma_weight = static_cast<int8_t>((1 << luma_denom) - (list ? 4 + 3 * i : 1 + 2 * i));
  e.luma_offset = static_cast<int8_t>((7 * i + 3 * list) % 21 - 10);
  if ((i + list) % 2 == 0) {
    e.chroma_weight_flag = 1;
    e.cb_weight = static_cast<int8_t>((1 << chroma_denom) - (list ? 3 : 1 + i));
    e.cb_offset = static_cast<int8_t>((5 * i + list) % 15 - 7);
    e.cr_weight = static_cast<int8_t>((1 << chroma_denom) - 2 * i - list);
    e.cr_offset = static_cast<int8_t>(6 - (5 * i + list) % 15);
  }
  return e;
}

// Rewrites an x264 stream's PPS and B slice headers; with `weighted` false
// every B entry keeps its default weight, which must decode as before.
class weight_writer : public header_rewrite::rewriter {
 public:
  explicit weight_writer(bool weighted) : weighted_(weighted) {}

 private:
  bytes pps(h264_pps* p, const bytes&, std::string* why) override {
    if (p->weighted_bipred_idc != 0) {
      *why = "the stream already weights its B slices";
      return {};
    }
    p->weighted_bipred_idc = 1;
    bytes b = write_pps(p);
    p->weighted_bipred_idc = 0;
    return b;
  }

  bytes slice(h264_nal_unit* u, const bytes& rbsp) override {
    h264_slice_header* sh = u->slice_header;
    if (sh->slice_type != kSliceB) return rbsp;
    const int n = b_slices_++;
    const h264_weight_table saved = sh->weights;
    std::vector<h264_weight_entry> entries[2];
    // The record holds the active counts only when the slice overrides them.
    const bool own = sh->num_ref_idx_active_override_flag;
    const int counts[2] = {
        own ? sh->num_ref_idx_l0_active : sh->pps->num_ref_idx_l0_default_active,
        own ? sh->num_ref_idx_l1_active : sh->pps->num_ref_idx_l1_default_active};
    h264_weight_table& w = sh->weights;
    w.luma_log2_weight_denom = static_cast<uint8_t>(4 + n % 3);
    w.chroma_log2_weight_denom = static_cast<uint8_t>(1 + n % 4);
    for (int l = 0; l < 2; l++) {
      entries[l].resize(static_cast<size_t>(counts[l]));
      for (int i = 0; i < counts[l] && weighted_; i++)
        entries[l][static_cast<size_t>(i)] =
            entry_for(l, i, w.luma_log2_weight_denom, w.chroma_log2_weight_denom);
      w.count[l] = static_cast<uint8_t>(counts[l]);
      w.entries[l] = entries[l].data();
    }
    sh->pps->weighted_bipred_idc = 1;
    bytes b = write_slice(u, rbsp);
    sh->pps->weighted_bipred_idc = 0;
    sh->weights = saved;
    return b;
  }

  // The written headers read back as the originals, weights aside.
  bool may_differ(const std::string& field) const override {
    return field.find("weight") != std::string::npos || field.find("offset_l") != std::string::npos;
  }

  bool complete(std::string* why) const override {
    if (b_slices_ == 0) *why = "the stream has no B slice";
    return b_slices_ != 0;
  }

  const bool weighted_;
  int b_slices_ = 0;
};

class ExplicitBWeights : public ::testing::TestWithParam<const char*> {};

TEST_P(ExplicitBWeights, EqualsFfmpeg) {
  const x264_streams::stream s = x264_streams::get(GetParam());
  if (!s.why.empty()) VELA_SKIP_MISSING(s.why);
  if (!peer::have_tool("ffmpeg")) VELA_SKIP_MISSING("ffmpeg is not installed");
  const bytes original = peer_frames::ffmpeg_decode(s.path);
  ASSERT_FALSE(original.empty()) << "ffmpeg could not decode " << s.path;

  std::string why;
  // Default weights: explicit mode must give the frames it gave before.
  const bytes plain = weight_writer(false).run(s.bytes, &why);
  ASSERT_FALSE(plain.empty()) << why;
  const std::string plain_path = x264_streams::store_beside(s, plain, "bipred1");
  ASSERT_FALSE(plain_path.empty());
  ASSERT_TRUE(peer_frames::ffmpeg_decode(plain_path) == original)
      << "the rewritten stream does not decode as the original";

  const bytes weighted = weight_writer(true).run(s.bytes, &why);
  ASSERT_FALSE(weighted.empty()) << why;
  const std::string path = x264_streams::store_beside(s, weighted, "bweights");
  ASSERT_FALSE(path.empty());
  const bytes ff = peer_frames::ffmpeg_decode(path);
  ASSERT_FALSE(ff.empty()) << "ffmpeg could not decode " << path;
  ASSERT_FALSE(ff == original) << "the weights changed nothing";
  for (int workers : {1, 8}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    const decode_annexb::result r = decode_annexb::decode(weighted, {.workers = workers});
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(peer_frames::compare(r, ff), "");
  }
}

INSTANTIATE_TEST_SUITE_P(X264, ExplicitBWeights,
                         ::testing::Values("BPyramidDefaultBipred", "CavlcDefaultBipred"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
