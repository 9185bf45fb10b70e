// A scripted mult_ref sequence end to end: each picture's header is built
// from the encoder's DPB, its picture started and marked in the encoder's
// context; the header is written, parsed in a decoder context and its
// picture started and marked there too. After every picture both DPBs hold
// exactly the frames the marking words ask for, and list 0 of both starts
// with the frame the selection word picks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/core/pool.h"
#include "codec/core/refs.h"
#include "codec/core/refs_internal.h"
#include "tests/codec/encoder/header_fixture.h"

namespace header_test {
namespace {

constexpr int kWidth = 64, kHeight = 64;

// A step: the two words of an input picture; a `lost` picture is coded and
// marked by the encoder but never reaches the decoder. (Losing a slot-1
// picture must not cost the next one its slot; a lost short-term picture
// would leave the decoder its predecessor until the sliding window, which
// no marking command can name.)
struct step {
  int m, s;
  bool lost = false;
};

struct script_case {
  const char* name;
  std::vector<step> steps;
};

void PrintTo(const script_case& c, std::ostream* os) {
  *os << c.name;
}

class MultRefSequence : public HeaderTest, public ::testing::WithParamInterface<script_case> {
 protected:
  void SetUp() override {
    HeaderTest::SetUp();
    set(H264ENC_MULT_REF, 1);
    set(H264ENC_PROFILE, 66);
    set(H264ENC_LEVEL, 30);
    set(H264ENC_REF_FRMS, 2);
    set(H264ENC_WIDTH, kWidth);
    set(H264ENC_HEIGHT, kHeight);
    // A lost picture leaves a frame_num gap: decode on, marked damaged.
    dec->dec_oput_error = 1;
  }
  void TearDown() override {
    release_all(ctx);
    release_all(dec);
    EXPECT_EQ(ctx->frame_jobs.busy_list.count, 0);
    EXPECT_EQ(dec->frame_jobs.busy_list.count, 0);
    HeaderTest::TearDown();
  }
  static void release_all(h264_ctx* c) {
    while (h264_frame_job* j = VELA_LIST_ELEM(c->dpb.head, h264_frame_job, dpb_link))
      h264_refs::dpb_remove(c, j);
    if (h264_picture* last = c->last_started) {
      c->last_started = nullptr;
      if (h264_picture* p = last->prev_ref) {
        last->prev_ref = nullptr;
        h264_frame_job_release_record(p->job);
      }
      h264_frame_job_release_record(last->job);
    }
  }

  // A picture of context c bound to a new frame job; nullptr on failure.
  static h264_picture* new_picture(h264_ctx* c) {
    h264_frame_job* job = h264_frame_job_get(c, kWidth / 16, kHeight / 16, 1, 0);
    if (!job) return nullptr;
    if (h264_frame_job_add_pictures(job, 0) != 0) {
      h264_frame_job_release_work(job);
      return nullptr;
    }
    return job->pics[0];
  }

  // Starts the picture (its header set); checks list 0's first frame and
  // marks it. -1 when the start failed.
  static int start_and_mark(h264_picture* pic, bool idr, int want_ref_frame_num,
                            const std::string& where) {
    pic->flags = (pic->flags & 3u) | H264_PIC_REFERENCE | (idr ? H264_PIC_IDR : 0u);
    const int32_t r = h264_start_picture(pic);
    EXPECT_EQ(r, 0) << where;
    if (r != 0) {
      h264_frame_job_release_work(pic->job);
      return -1;
    }
    if (!idr) {
      const h264_ref_set* set = pic->sets[0];
      EXPECT_GT(set->active[0], 0) << where;
      if (set->active[0] > 0) {
        EXPECT_EQ(set->lists[0][0].job->frame_num, want_ref_frame_num) << where;
      }
    }
    h264_mark_references(pic);
    h264_frame_job_release_work(pic->job);
    return 0;
  }

  // The DPB as (frame_num, LongTermFrameIdx or -1), in DPB order.
  static std::vector<std::pair<int, int>> dpb_of(const h264_ctx* c) {
    std::vector<std::pair<int, int>> v;
    for (const h264_frame_job* j : VELA_LIST_EACH(&c->dpb, h264_frame_job, dpb_link))
      v.push_back({j->frame_num, j->field_marking[0] == 2 ? j->long_term_frame_idx : -1});
    return v;
  }
};

TEST_P(MultRefSequence, SlotsFollowTheWords) {
  const script_case& c = GetParam();
  std::vector<std::pair<int, int>> want;  // the words' DPB
  std::vector<std::pair<int, int>> want_dec;
  int frame_num = 0;
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const step& st = c.steps[i];
    const std::string where = std::string(c.name) + " step " + std::to_string(i);
    const bool idr = st.m == 1;
    frame_num = idr ? 0 : (frame_num + 1) % 1024;
    // The reference the selection word picks: newest frame, or the slot.
    int s = st.s, want_ref = -1;
    if (!idr) {
      if (s < 2) {
        want_ref = want.back().first;
      } else {
        for (; s >= 2 && want_ref < 0; --s)
          for (auto [fn, lt] : want)
            if (lt == s - 2) want_ref = fn;
      }
    }
    // Encoder: header from its DPB, the mult_ref commands, start and mark.
    h264_picture* pic = new_picture(ctx);
    ASSERT_NE(pic, nullptr);
    pic->marking = st.m;
    pic->selection = st.s;
    const h264enc_pic_fields f =
        picture_fields(kWidth, kHeight, idr ? H264ENC_PIC_I : H264ENC_PIC_P, frame_num,
                       2 * static_cast<int>(i), 26);
    ASSERT_EQ(h264enc_build_slice_header(ctx, pic, &f), 0) << where;
    ASSERT_EQ(h264enc_build_marking(ctx, pic), 0) << where;
    if (!idr) {
      ASSERT_EQ(h264enc_build_reordering(ctx, pic), 0) << where;
    }
    const bytes sps = sps_unit(ctx->enc_sps), pps = pps_unit(ctx->enc_pps);
    const bytes slice = slice_unit(pic->slice_header, idr ? H264ENC_PIC_I : H264ENC_PIC_P);
    ASSERT_EQ(start_and_mark(pic, idr, want_ref, where + " (encoder)"), 0);

    // What the words ask for.
    auto mark = [&](std::vector<std::pair<int, int>>& d) {
      if (idr) d.clear();
      std::erase_if(d, [](auto e) { return e.second < 0; });
      const int slot = idr || st.m == 2 ? 0 : st.m == 3 ? 1 : -1;
      if (slot >= 0) std::erase_if(d, [slot](auto e) { return e.second == slot; });
      d.push_back({frame_num, slot});
    };
    mark(want);
    EXPECT_EQ(dpb_of(ctx), want) << where;
    if (st.lost) continue;

    // Decoder: the written units, parsed, started and marked.
    if (idr) {
      ASSERT_EQ(parse(sps), 0) << where;
      ASSERT_EQ(parse(pps), 0) << where;
    }
    h264_nal_unit* u = nullptr;
    ASSERT_GE(parse(slice, &u), 0) << where;
    h264_picture* dp = new_picture(dec);
    ASSERT_NE(dp, nullptr);
    h264_slice_header_addref(u->slice_header);
    dp->slice_header = u->slice_header;
    ASSERT_EQ(start_and_mark(dp, idr, want_ref, where + " (decoder)"), 0);
    mark(want_dec);
    EXPECT_EQ(dpb_of(dec), want_dec) << where;
  }
}

const script_case kScripts[] = {
    {"EveryWordAndSelection",
     {{1, 0}, {0, 0}, {2, 0}, {3, 2}, {0, 3}, {0, 1}, {3, 0}, {2, 3}, {0, 2}, {2, 2}, {3, 3}}},
    {"SelectionFallsBackToSlotZero", {{1, 0}, {0, 3}, {0, 3}, {2, 3}, {0, 2}}},
    {"SecondIdrEmptiesBothSlots", {{1, 0}, {3, 0}, {2, 3}, {1, 0}, {0, 3}, {3, 2}}},
    {"LostSlotOnePictureLeavesTheStreamValid", {{1, 0}, {3, 0, true}, {3, 2}, {0, 3}, {2, 3}}},
};

INSTANTIATE_TEST_SUITE_P(Scripts, MultRefSequence, ::testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace header_test
