// Deblocking parameters that change from slice to slice inside a picture.
// An x264 CAVLC stream of four slices a picture is written again with the
// header writers: its PPS with deblocking_filter_control_present_flag 1,
// each slice header with its own disable_deblocking_filter_idc and
// slice_alpha_c0_offset_div2 / slice_beta_offset_div2, the slice data bits
// copied after it as they stand. Written with the values unchanged, ffmpeg
// must decode it as the original; with the changes, our decode must equal
// ffmpeg's, frame by frame, on one worker and on eight. Edges between slices
// of different idc and offsets are where 8.7 is easiest to get wrong:
// filterLeftMbEdge / filterTopMbEdge follow the current macroblock's slice,
// and the offsets are the current macroblock's (8.7.2.2).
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

struct deblock {
  int idc;
  int alpha_div2;
  int beta_div2;
};

// What slice k of picture n gets: one slice keeps x264's values, one is not
// filtered, one is filtered but not across slice edges, one gets extreme or
// mixed offsets; which slice gets which moves with the picture.
bool choose(int picture, int slice, deblock* d) {
  static const deblock kOffsets[] = {{0, -6, -6}, {0, 6, 6}, {0, -6, 6}, {0, 5, -3}};
  static const deblock kIdc2[] = {{2, 0, 0}, {2, 6, -6}, {2, -2, 3}};
  switch ((slice + picture) % 4) {
    case 0:
      *d = kOffsets[picture % 4];
      return true;
    case 1:
      *d = {1, 0, 0};
      return true;
    case 2:
      *d = kIdc2[picture % 3];
      return true;
    default:
      return false;
  }
}

// Rewrites the PPS and every slice header of a CAVLC stream; with `change`
// false every slice keeps its values, which must decode as before.
class deblock_writer : public header_rewrite::rewriter {
 public:
  explicit deblock_writer(bool change) : change_(change) {}

 private:
  bytes pps(h264_pps* p, const bytes&, std::string*) override {
    const uint8_t flag = p->deblocking_filter_control_present_flag;
    p->deblocking_filter_control_present_flag = 1;
    bytes b = write_pps(p);
    p->deblocking_filter_control_present_flag = flag;
    return b;
  }

  bytes slice(h264_nal_unit* u, const bytes& rbsp) override {
    if (u->first_mb_in_slice == 0) ++picture_, slice_ = 0;
    deblock d{};
    mine_ = change_ && choose(picture_, slice_++, &d);
    changed_ += mine_;
    h264_slice_header* sh = u->slice_header;
    if (sh->pps->entropy_coding_mode_flag) return rbsp;  // CAVLC streams only
    const deblock saved{sh->disable_deblocking_filter_idc, sh->filter_offset_a,
                        sh->filter_offset_b};
    const uint8_t flag = sh->pps->deblocking_filter_control_present_flag;
    sh->pps->deblocking_filter_control_present_flag = 1;
    if (mine_) {
      sh->disable_deblocking_filter_idc = static_cast<uint8_t>(d.idc);
      sh->filter_offset_a = static_cast<int8_t>(2 * d.alpha_div2);
      sh->filter_offset_b = static_cast<int8_t>(2 * d.beta_div2);
    }
    bytes b = write_slice(u, rbsp);
    sh->pps->deblocking_filter_control_present_flag = flag;
    sh->disable_deblocking_filter_idc = static_cast<uint8_t>(saved.idc);
    sh->filter_offset_a = static_cast<int8_t>(saved.alpha_div2);
    sh->filter_offset_b = static_cast<int8_t>(saved.beta_div2);
    return b;
  }

  // The written headers read back as the originals, the deblocking fields
  // (and the flag the PPS gains) aside where they were changed or absent
  // from the original.
  bool may_differ(const std::string& field) const override {
    return field == "deblocking_filter_control_present_flag" ||
           (mine_ && (field == "disable_deblocking_filter_idc" ||
                      field == "slice_alpha_c0_offset_div2" || field == "slice_beta_offset_div2"));
  }

  bool complete(std::string* why) const override {
    if (change_ && changed_ == 0) *why = "no slice changed";
    return !change_ || changed_ != 0;
  }

  const bool change_;
  int picture_ = -1, slice_ = 0, changed_ = 0;
  bool mine_ = false;  // the slice just written has values of its own
};

TEST(PerSliceDeblocking, EqualsFfmpeg) {
  const x264_streams::stream s = x264_streams::get("CavlcFourSlices");
  if (!s.why.empty()) VELA_SKIP_MISSING(s.why);
  if (!peer::have_tool("ffmpeg")) VELA_SKIP_MISSING("ffmpeg is not installed");
  const bytes original = peer_frames::ffmpeg_decode(s.path);
  ASSERT_FALSE(original.empty()) << "ffmpeg could not decode " << s.path;

  std::string why;
  // Unchanged values written again must give the frames they gave before.
  const bytes plain = deblock_writer(false).run(s.bytes, &why);
  ASSERT_FALSE(plain.empty()) << why;
  const std::string plain_path = x264_streams::store_beside(s, plain, "dbsame");
  ASSERT_FALSE(plain_path.empty());
  ASSERT_TRUE(peer_frames::ffmpeg_decode(plain_path) == original)
      << "the rewritten stream does not decode as the original";

  const bytes changed = deblock_writer(true).run(s.bytes, &why);
  ASSERT_FALSE(changed.empty()) << why;
  const std::string path = x264_streams::store_beside(s, changed, "dbslices");
  ASSERT_FALSE(path.empty());
  const bytes ff = peer_frames::ffmpeg_decode(path);
  ASSERT_FALSE(ff.empty()) << "ffmpeg could not decode " << path;
  ASSERT_FALSE(ff == original) << "the deblocking parameters changed nothing";
  for (int workers : {1, 8}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    const decode_annexb::result r = decode_annexb::decode(changed, {.workers = workers});
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(peer_frames::compare(r, ff), "");
  }
}

}  // namespace
