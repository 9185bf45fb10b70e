// Picture order count, reference lists, continuity, marking and the
// per-slice sets, on hand-built streams.
#include "codec/core/refs.h"

#include <gtest/gtest.h>

#include "codec/core/frame_store.h"
#include "codec/core/mb_info.h"
#include "tests/codec/core/refs_fixture.h"

namespace core_test {
namespace {

// ---------------------------------------------------------------- POC

TEST_F(RefsTest, PocType0WrapsItsLsb) {
  run(idr(0));
  run(p(1, 6));
  // From 6 to 14 is a rise of exactly 8, half the range of 16. The msb drops only for a rise of
  // more than half, so this count stays 14.
  run(p(2, 14));
  h264_picture* q = start(p(3, 2));  // after lsb 14 with msb 0
  ASSERT_TRUE(q);
  EXPECT_EQ(q->poc_msb, 16);
  EXPECT_EQ(q->poc, 18);
  finish(q);
  // And back: lsb 14 after lsb 2 with msb 16 is 16 - 16 + 14.
  h264_picture* r = start(p(4, 14));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->poc, 14);
  finish(r);
  // An IDR picture starts from 0: lsb 10 is more than half the range away.
  h264_picture* i = start(idr(10));
  ASSERT_TRUE(i);
  EXPECT_EQ(i->poc, -6);
  finish(i);
}

TEST_F(RefsTest, FramePocIsTheSmallerFieldCount) {
  run(idr(0));
  pic_spec s = p(1, 4);
  // The bottom count is the top count plus this delta, 4 - 1 = 3.
  s.delta_bottom = -1;
  h264_picture* q = start(s);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->job->top_poc, 4);
  EXPECT_EQ(q->job->bottom_poc, 3);
  EXPECT_EQ(q->poc, 3) << "bottom first: Min(top, bottom)";
  finish(q);
}

// frame_num_ref is the number of P reference frames run after the IDR, and expect is the count of
// the picture that follows them.
struct PocCase {
  const char* name;
  int type;
  int frame_num_ref, frame_num_cur;
  bool cur_ref;
  int expect;
};

class PocTypes : public RefsTest, public ::testing::WithParamInterface<PocCase> {};

TEST_P(PocTypes, FollowFrameNumOffset) {
  const PocCase c = GetParam();
  sps->pic_order_cnt_type = static_cast<uint8_t>(c.type);
  // The cycle holds one reference frame worth 2 counts. At frame_num 4 a reference gets 4 * 2 = 8.
  // A non-reference counts the 3 frames before it, 3 * 2 = 6, and adds its own offset of -1,
  // giving 5.
  if (c.type == 1) {
    sps->num_ref_frames_in_pic_order_cnt_cycle = 1;
    // The array holds a single int32_t and comes from the SPS's arena, so it lives as long as the
    // SPS.
    sps->offset_for_ref_frame = static_cast<int32_t*>(h264_arena_alloc(&sps->head, 4, 4));
    sps->offset_for_ref_frame[0] = 2;
    sps->offset_for_non_ref_pic = -1;
  }
  h264_picture* i = start(idr());
  ASSERT_TRUE(i);
  EXPECT_EQ(i->poc, 0);
  finish(i);
  // Running each frame_num in turn keeps the sequence free of gaps, which would otherwise make
  // start() fail.
  for (int n = 1; n <= c.frame_num_ref; n++) run(p(n, 0));
  pic_spec s = p(c.frame_num_cur, 0);
  s.ref = c.cur_ref;
  h264_picture* q = start(s);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->poc, c.expect) << c.name;
  finish(q);
}

// Type 2 takes twice the frame number, less one for a non-reference: 2 * 4 = 8 and 2 * 4 - 1 = 7.
INSTANTIATE_TEST_SUITE_P(Cases, PocTypes,
                         ::testing::Values(PocCase{"type 2 non-reference after frame_num 3", 2, 3,
                                                   4, false, 7},
                                           PocCase{"type 2 reference", 2, 3, 4, true, 8},
                                           PocCase{"type 1 reference", 1, 3, 4, true, 8},
                                           PocCase{"type 1 non-reference", 1, 3, 4, false, 5}));

TEST_F(RefsTest, Operation5LowersCountsAndFrameNum) {
  run(idr(0));
  run(p(1, 4));
  pic_spec s = p(2, 8);
  // The operation drops frames 0 and 1 from the buffer and rebases this picture as if it were an
  // IDR: its count 8 becomes 8 - 8 = 0 and its frame_num 2 becomes 0.
  s.mmco = {op(5)};
  h264_picture* q = run(s);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->job->top_poc, 0);
  EXPECT_EQ(q->job->frame_num, 0);
  EXPECT_EQ(dpb_frame_nums(), std::vector<int>{0});
  // prevPicOrderCntLsb is now the lowered top count 0: lsb 2 gives 2.
  h264_picture* r = start(p(1, 2));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->poc, 2);
  EXPECT_FALSE(r->damaged) << "frame_num 1 follows the inferred 0";
  finish(r);
}

TEST_F(RefsTest, Operation5ResetsFrameNumOffsetOfType2) {
  sps->pic_order_cnt_type = 2;
  run(idr());
  for (int n = 1; n < 16; n++) run(p(n, 0));
  run(p(0, 0));  // frame_num wraps: FrameNumOffset 16
  // Before the operation this picture stands at offset 16 and count 2 * (16 + 1) = 34. If the
  // offset survived, the next picture would be counted from 16 as well instead of getting 2 * (0 +
  // 1) = 2.
  pic_spec s = p(1, 0);
  s.mmco = {op(5)};
  run(s);
  h264_picture* r = start(p(1, 0));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->frame_num_offset, 0);
  EXPECT_EQ(r->poc, 2);
  finish(r);
}

// ---------------------------------------------------------------- lists

TEST_F(RefsTest, PListByDescendingFrameNumWrap) {
  run(idr());
  h264_picture* q = nullptr;
  for (int n = 1; n <= 3; n++) q = run(p(n, 2 * n));
  // max_num_ref_frames is 4 in the fixture, so the IDR and the three P frames are all still in the
  // buffer and fill the four active entries.
  h264_picture* cur = start(p(4, 8, 4));
  ASSERT_TRUE(cur);
  EXPECT_EQ(list(cur->sets[0], 0), (std::vector<int>{3, 2, 1, 0}));
  finish(cur);
  (void)q;
}

TEST_F(RefsTest, PListAcrossAFrameNumWrap) {
  run(idr());
  // The lsb moves by 2 per frame and is masked to its 4 bits, so the count keeps rising across its
  // own wraps.
  for (int n = 1; n < 16; n++) run(p(n, (2 * n) & 15));
  run(p(0, 0));
  h264_picture* cur = start(p(1, 2, 3));
  ASSERT_TRUE(cur);
  // Against the current frame_num 1, frames 15 and 14 count as -1 and -2, below frame 0. Sorting
  // by plain frame_num would put 15 first.
  EXPECT_EQ(list(cur->sets[0], 0), (std::vector<int>{0, 15, 14}));
  finish(cur);
}

TEST_F(RefsTest, ShortListRepeatsItsLastEntry) {
  run(idr());
  run(p(1, 2));
  // Three active entries over two references: the list is filled by repeating frame 0.
  h264_picture* cur = start(p(2, 4, 3));
  ASSERT_TRUE(cur);
  EXPECT_EQ(list(cur->sets[0], 0), (std::vector<int>{1, 0, 0}));
  finish(cur);
}

TEST_F(RefsTest, PSliceBelowTheAnchorKeepsTheOneList) {
  run(idr(0));
  run(p(1, 4));
  run(p(2, 6));
  h264_picture* cur = start(p(3, 2, 2));  // below the anchor 6
  ASSERT_TRUE(cur);
  EXPECT_TRUE(cur->flags & H264_PIC_BELOW_ANCHOR);
  // A P list is ordered by frame_num alone, so the higher counts 4 and 6 of these references do
  // not matter.
  EXPECT_EQ(list(cur->sets[0], 0), (std::vector<int>{2, 1}));
  finish(cur);
}

TEST_F(RefsTest, BListsByPocWithTheSwap) {
  run(idr(0));
  run(p(1, 8));
  // Count 4 lies between the references at 0 and 8. List 0 starts with the earlier one and list 1
  // with the later one, so the lists already differ and no swap is made.
  h264_picture* cur = start(b(2, 4, 2, 2));
  ASSERT_TRUE(cur);
  EXPECT_TRUE(cur->flags & H264_PIC_BELOW_ANCHOR);
  EXPECT_EQ(list(cur->sets[0], 0), (std::vector<int>{0, 1}));
  EXPECT_EQ(list(cur->sets[0], 1), (std::vector<int>{1, 0}));
  // b() makes non-reference pictures by default, so this one leaves the buffer unchanged and the
  // next picture can use frame_num 2 again.
  finish(cur);
  // Low delay: both lists would be [1, 0]; the swap is made on the whole
  // list before cutting to one entry.
  h264_picture* ld = start(b(2, 12, 2, 1));
  ASSERT_TRUE(ld);
  EXPECT_FALSE(ld->flags & H264_PIC_NEW_ANCHOR) << "a B picture never becomes an anchor";
  EXPECT_EQ(list(ld->sets[0], 0), (std::vector<int>{1, 0}));
  EXPECT_EQ(list(ld->sets[0], 1), (std::vector<int>{0}));
  finish(ld);
}

TEST_F(RefsTest, ModificationMovesAPictureForward) {
  run(idr());
  for (int n = 1; n <= 3; n++) run(p(n, 2 * n));
  pic_spec s = p(4, 8, 3);
  // Each command counts from the number before it: 4 - 3 = 1, then 1 + 2 = 3. The initial list is
  // cut to [3, 2, 1]; moving 1 to the front gives [1, 3, 2], and 3 is then already at index 1.
  s.mod[0] = {mod(0, 3), mod(1, 2), mod(3, 0)};  // picNum 1, then 3
  h264_picture* cur = start(s);
  ASSERT_TRUE(cur);
  EXPECT_EQ(list(cur->sets[0], 0), (std::vector<int>{1, 3, 2}));
  EXPECT_FALSE(cur->damaged);
  finish(cur);
}

TEST_F(RefsTest, ModificationNamingAMissingPictureDamages) {
  dec_oput_error(1);
  run(idr());
  run(p(1, 2));
  pic_spec s = p(2, 4, 2);
  // 2 - 5 = -3 names no picture, since the buffer holds numbers 0 and 1. The command is skipped
  // and the initial list stays as it was.
  s.mod[0] = {mod(0, 5)};
  h264_picture* cur = start(s);
  ASSERT_TRUE(cur);
  EXPECT_TRUE(cur->damaged);
  EXPECT_EQ(list(cur->sets[0], 0), (std::vector<int>{1, 0}));
  finish(cur);
}

TEST_F(RefsTest, LongTermFramesFollowShortTermByIndex) {
  run(idr());
  pic_spec a = p(1, 2);
  // Operation 4 has to come first: it raises the limit to index 2, without which operation 6 could
  // not assign that index.
  a.mmco = {op(4, 3), op(6, 2)};
  run(a);
  pic_spec c = p(2, 4);
  c.mmco = {op(6, 0)};
  run(c);
  // Frames 3 and 0 are short-term and come first, by falling frame_num. Frame 2 has index 0 and
  // frame 1 index 2, so the long-term part runs against the decoding order.
  run(p(3, 6));
  h264_picture* cur = start(p(4, 8, 4));
  ASSERT_TRUE(cur);
  ASSERT_EQ(cur->sets[0]->active[0], 4);
  EXPECT_EQ(list(cur->sets[0], 0), (std::vector<int>{3, 0, 2, 1}));
  EXPECT_EQ(cur->sets[0]->lists[0][2].marking, 2);
  // Finishing frame 4 makes the sliding window remove frame 0, the oldest short-term frame. The
  // long-term frames 1 and 2 stay, so the next picture can still name index 2.
  finish(cur);
  // Operation 2 names LongTermPicNum 2.
  pic_spec r = p(5, 10, 1);
  r.mod[0] = {mod(2, 2)};
  h264_picture* q = start(r);
  ASSERT_TRUE(q);
  EXPECT_EQ(list(q->sets[0], 0), (std::vector<int>{1}));
  finish(q);
}

// ---------------------------------------------------------------- fields

TEST_F(RefsTest, FieldListsAlternateParity) {
  interlaced(false);
  pic_spec t = idr();
  t.field = 1;
  run(t);
  // The bottom field of frame 0 is an intra field but not an IDR; it shares frame_num 0 with its
  // first field and joins the same job.
  pic_spec bo = p(0, 1);
  bo.type = 2;
  bo.field = 2;
  bo.second = true;
  run(bo);
  // list() returns 2 * frame_num + 1 for a bottom field and 2 * frame_num for a top field, so 0
  // and 1 below are the two fields of frame 0.
  pic_spec t1 = p(1, 4, 3);
  t1.field = 1;
  h264_picture* f1 = start(t1);
  ASSERT_TRUE(f1);
  // Same parity first: top 0, then bottom 0; repeated.
  EXPECT_EQ(list(f1->sets[0], 0), (std::vector<int>{0, 1, 1}));
  finish(f1);
  // The second field of an I/P pair references its own first field.
  pic_spec b1 = p(1, 5, 3);
  b1.field = 2;
  b1.second = true;
  h264_picture* f2 = start(b1);
  ASSERT_TRUE(f2);
  EXPECT_FALSE(f2->damaged);
  // Same parity first: frame 1 has no bottom field yet, so frame 0's
  // bottom, then frame 1's top, then frame 0's top.
  EXPECT_EQ(list(f2->sets[0], 0), (std::vector<int>{1, 2, 0}));
  // chroma_dy: a bottom field reading a top field is raised by 2.
  const h264_slice_ref_table* tab = f2->sets[0]->tables[0];
  EXPECT_EQ(tab->planes[0].chroma_dy, 0);
  EXPECT_EQ(tab->planes[1].chroma_dy, 2);
  EXPECT_EQ(tab->planes[1].rows_y, f2->job->store->view[H264_FS_Y_TOP]);
  // The id of entry 1 is built from the current job and structure 1, the picture's own first
  // field.
  EXPECT_EQ(f2->sets[0]->ids[0][0][1], h264_ref_id(f2->job, 1));
  finish(f2);
}

// ---------------------------------------------------------------- continuity

TEST_F(RefsTest, FrameNumGapIsALostReference) {
  run(idr());
  run(p(1, 2));
  int32_t r = 0;
  // frame_num 2 is missing between 1 and 3. start() has already released the job when it returns
  // nullptr, so there is nothing to finish.
  EXPECT_EQ(start(p(3, 6), &r), nullptr);
  EXPECT_EQ(r, H264_REFS_FAILED);
}

TEST_F(RefsTest, FrameNumGapWithOputErrorDecodesDamaged) {
  dec_oput_error(1);
  // The hook is a lambda without captures, so its counter must be static. It is reset because a
  // static keeps its value if the test is repeated in one process.
  static int reports;
  reports = 0;
  ctx->dec_error_hook = [](h264_ctx*) { ++reports; };
  run(idr());
  run(p(1, 2));
  h264_picture* cur = start(p(3, 6));
  ASSERT_TRUE(cur);
  EXPECT_TRUE(cur->damaged);
  EXPECT_EQ(reports, 1);
  finish(cur);
}

TEST_F(RefsTest, AllowedGapInsertsInferredFrames) {
  sps->gaps_in_frame_num_value_allowed_flag = 1;
  run(idr());
  run(p(1, 2));
  // Frames 2 and 3 are inserted to bridge 1 and 4. They take places in the list like decoded
  // frames.
  h264_picture* cur = start(p(4, 8, 4));
  ASSERT_TRUE(cur);
  EXPECT_FALSE(cur->damaged);
  EXPECT_EQ(list(cur->sets[0], 0), (std::vector<int>{3, 2, 1, 0}));
  const h264_frame_job* inferred = cur->sets[0]->lists[0][0].job;
  EXPECT_TRUE(inferred->non_existing);
  // An inferred frame carries no decoded picture, but a slice may still refer to it, so its list
  // entry needs planes to read from.
  EXPECT_NE(inferred->store, nullptr) << "planes lent";
  EXPECT_EQ(cur->sets[0]->tables[0]->planes[0].rows_y, inferred->store->view[H264_FS_Y]);
  finish(cur);
}

TEST_F(RefsTest, PAfterOperation6IsContinuous) {
  run(idr());
  pic_spec s = p(1, 2);
  // Frame 1 turns itself into a long-term frame, so no short-term frame has frame_num 1 any more.
  // The continuity check must still accept 2 as its successor.
  s.mmco = {op(4, 1), op(6, 0)};
  run(s);
  h264_picture* cur = start(p(2, 4, 2));
  ASSERT_TRUE(cur);
  EXPECT_FALSE(cur->damaged);
  finish(cur);
}

TEST_F(RefsTest, DroppedReferenceIsALoss) {
  run(idr());
  h264_picture* lost = start(p(1, 2));
  ASSERT_TRUE(lost);
  // Without h264_mark_references() the picture does not enter the buffer, so frame_num 2 then
  // follows a reference that is not there.
  h264_frame_job_release_work(lost->job);  // dropped: never marked
  int32_t r = 0;
  EXPECT_EQ(start(p(2, 4), &r), nullptr);
  EXPECT_EQ(r, H264_REFS_FAILED);
}

class EmptyList : public RefsTest, public ::testing::WithParamInterface<int> {};

TEST_P(EmptyList, IsDroppedWhateverOputError) {
  dec_oput_error(GetParam());
  int32_t r = 0;
  EXPECT_EQ(start(p(0, 0)), nullptr) << "no reference at all";
  run(idr());
  // With a single reference both lists hold the same one entry. The swap needs more than one, so
  // equal lists are fine here.
  h264_picture* both = start(b(1, 2, 1, 1));
  ASSERT_TRUE(both) << "B with the IDR in both lists";
  finish(both);
  // This clears the last started picture along with the buffer, so the next P picture has neither
  // a predecessor nor a reference.
  release_all();  // an empty buffer again
  EXPECT_EQ(start(p(1, 2), &r), nullptr);
  EXPECT_EQ(r, H264_REFS_FAILED);
}

INSTANTIATE_TEST_SUITE_P(OputError, EmptyList, ::testing::Values(0, 1));

// ---------------------------------------------------------------- marking

TEST_F(RefsTest, SlidingWindowKeepsMaxNumRefFrames) {
  // With room for one frame, each reference pushes out the one before it.
  sps->max_num_ref_frames = 1;
  run(idr());
  run(p(1, 2));
  run(p(2, 4));
  EXPECT_EQ(dpb_frame_nums(), std::vector<int>{2});
}

TEST_F(RefsTest, IdrLongTermReference) {
  pic_spec s = idr();
  s.long_term_ref = true;
  h264_picture* i = run(s);
  ASSERT_TRUE(i);
  EXPECT_EQ(i->job->field_marking[0], 2);
  EXPECT_EQ(i->job->long_term_frame_idx, 0);
  EXPECT_EQ(i->marking, 1);
  EXPECT_EQ(ctx->max_long_term_frame_idx, 0);
}

// `ops` has one command list per picture, and an empty list means the sliding window. `dpb` and
// `long_term` run in parallel, in buffer order.
struct MarkCase {
  const char* name;
  std::vector<std::vector<h264_mmco>> ops;  // per P picture after the IDR
  std::vector<int> dpb;                     // frame_nums left
  std::vector<int> long_term;               // their LongTermFrameIdx, -1 short-term
};

class Marking : public RefsTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(Marking, LeavesTheBufferItsCommandsAskFor) {
  const MarkCase& c = GetParam();
  run(idr());
  // The IDR is frame 0, so the first command list belongs to frame_num 1.
  int n = 1;
  for (const auto& ops : c.ops) {
    pic_spec s = p(n, 2 * n);
    s.mmco = ops;
    run(s);
    n++;
  }
  EXPECT_EQ(dpb_frame_nums(), c.dpb) << c.name;
  std::vector<int> lt;
  for (h264_frame_job* j : VELA_LIST_EACH(&ctx->dpb, h264_frame_job, dpb_link))
    lt.push_back(j->field_marking[0] == 2 ? j->long_term_frame_idx : -1);
  EXPECT_EQ(lt, c.long_term) << c.name;
}

// Numbers count back from the current picture: in the first case frame 2 minus 1 removes frame 1,
// in the second frame 1 minus 1 turns frame 0 long-term. In the case with 6 twice, frame 2 takes
// index 3 from frame 1, which leaves the buffer. In the last case the fourth picture has only
// operation 4, so its marking is adaptive; after the fifth picture the newest four of six frames
// remain.
INSTANTIATE_TEST_SUITE_P(
    Operations, Marking,
    ::testing::Values(
        MarkCase{"1 removes picNum 1", {{}, {op(1, 1)}}, {0, 2}, {-1, -1}},
        MarkCase{"3 makes frame 0 long-term", {{op(4, 2), op3(1, 1)}}, {0, 1}, {1, -1}},
        MarkCase{"3 above MaxLongTermFrameIdx does nothing", {{op3(1, 1)}}, {0, 1}, {-1, -1}},
        MarkCase{"6 twice on one index", {{op(4, 4), op(6, 3)}, {op(6, 3)}}, {0, 2}, {-1, 3}},
        MarkCase{
            "2 removes LongTermPicNum 1", {{op(4, 2), op(6, 1)}, {op(2, 1)}}, {0, 2}, {-1, -1}},
        MarkCase{"4 with 0 removes every long-term frame",
                 {{op(4, 2), op(6, 1)}, {op(4, 0)}},
                 {0, 2},
                 {-1, -1}},
        MarkCase{"5 empties the buffer", {{}, {op(5)}}, {0}, {-1}},
        MarkCase{"sliding window after adaptive marking",
                 {{}, {}, {}, {op(4, 1)}, {}},
                 {2, 3, 4, 5},
                 {-1, -1, -1, -1}}));

TEST_F(RefsTest, Operation6ReportsTheIndexParity) {
  run(idr());
  pic_spec s = p(1, 2);
  // op(4, 4) allows indices 0 to 3, so 3 is the highest one operation 6 can assign here.
  s.mmco = {op(4, 4), op(6, 3)};
  h264_picture* q = run(s);
  EXPECT_EQ(q->marking, 3);
}

TEST_F(RefsTest, SecondFieldEntersTheBufferOnce) {
  interlaced(false);
  // With room for a single frame, marking the second field must not slide its own first field out.
  sps->max_num_ref_frames = 1;
  pic_spec t = idr();
  t.field = 1;
  run(t);
  pic_spec bo = idr();
  bo.field = 2;
  bo.second = true;
  // The spec is copied from idr() for its intra type and counts; only the first field of the pair
  // is the IDR picture.
  bo.idr = false;
  bo.type = 2;
  h264_picture* f = run(bo);
  ASSERT_TRUE(f);
  EXPECT_EQ(ctx->dpb.count, 1);
  EXPECT_EQ(f->job->field_marking[0], 1);
  EXPECT_EQ(f->job->field_marking[1], 1);
}

// A second field keeps its first field's deblocking origin: shifted (task 1
// deblocked part of the first field, whose finish moved the output view) or
// in place, so one frame store holds both fields at one origin. It is
// decoded at the reconstruction origin either way.
class SecondFieldOrigin : public RefsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SecondFieldOrigin, FollowsTheFirstField) {
  const bool shifted = GetParam();
  interlaced(false);
  pic_spec t = idr();
  t.field = 1;
  h264_picture* first = start(t);
  ASSERT_TRUE(first);
  // What stage 0 and the finish of the first field leave.
  first->flags |=
      H264_PIC_DEBLOCK_IDC0 | (shifted ? H264_PIC_DEBLOCK_IN_LOOP : H264_PIC_DEBLOCK_DEFERRED);
  // The flags and the view are set by hand in place of deblocking and must be in place before the
  // second field starts, which takes them over.
  h264_frame_store_select_view(first->job->store, shifted);
  finish(first);
  pic_spec bo = idr();
  bo.field = 2;
  bo.second = true;
  bo.idr = false;
  bo.type = 2;
  h264_picture* second = start(bo);
  ASSERT_TRUE(second);
  const uint32_t f = second->flags;
  EXPECT_EQ((f & H264_PIC_DEBLOCK_IN_LOOP) != 0, shifted);
  EXPECT_EQ((f & H264_PIC_DEBLOCK_DEFERRED) != 0, !shifted);
  // The expected rows come from the store's `frame` pointers and not from `view`, which
  // select_view() may have moved. They are the same for both parameter values.
  EXPECT_EQ(second->views[0].rows_y, second->job->store->frame[H264_FS_Y_BOT]);
  EXPECT_EQ(second->views[0].rows_cr, second->job->store->frame[H264_FS_CR_BOT]);
  finish(second);
}

INSTANTIATE_TEST_SUITE_P(Origins, SecondFieldOrigin, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Shifted" : "InPlace"; });

// ---------------------------------------------------------------- sets

TEST_F(RefsTest, EqualSlicesShareASet) {
  run(idr());
  run(p(1, 2));
  h264_picture* cur = start(p(2, 4, 2));
  ASSERT_TRUE(cur);
  h264_ref_set* same = nullptr;
  // The picture's own first slice already made sets[0] with two active entries. An identical
  // header must find that set instead of building another.
  h264_slice_header* sh = header(p(2, 4, 2));
  ASSERT_EQ(h264_start_slice(cur, sh, &same), 0);
  EXPECT_EQ(same, cur->sets[0]);
  // One active entry instead of two is enough of a difference to need a new set.
  h264_slice_header* other = header(p(2, 4, 1));
  h264_ref_set* second = nullptr;
  ASSERT_EQ(h264_start_slice(cur, other, &second), 0);
  EXPECT_NE(second, cur->sets[0]);
  EXPECT_EQ(second->index, 1);
  EXPECT_EQ(cur->set_count, 2);
  EXPECT_EQ(second->views[0].num_ref[0], 1);
  EXPECT_EQ(second->views[0].ref_table, second->tables[0]);
  // An intra slice has no reference tables, but its view must still point at the rows being
  // decoded.
  pic_spec ispec = p(2, 4);
  ispec.type = 2;
  h264_slice_header* intra = header(ispec);
  h264_ref_set* third = nullptr;
  ASSERT_EQ(h264_start_slice(cur, intra, &third), 0);
  EXPECT_EQ(third->tables[0], nullptr);
  EXPECT_EQ(third->views[0].rows_y, cur->views[0].rows_y);
  // These headers were made by the test and not given to a picture through start(), so the test
  // releases them.
  h264_slice_header_release(sh);
  h264_slice_header_release(other);
  h264_slice_header_release(intra);
  finish(cur);
}

TEST_F(RefsTest, ExplicitWeightsInUnitsOf128) {
  make_pps(0, 1);
  run(idr());
  pic_spec s = p(1, 2, 1);
  // 40 at denominator 5 is 40 / 32 = 1.25, and 1.25 * 128 = 160. The offset is passed on unscaled,
  // and chroma without a weight of its own gets 128, which is 1.0.
  s.weights_luma = 40;
  h264_picture* cur = start(s);
  ASSERT_TRUE(cur);
  const h264_ref_set* set = cur->sets[0];
  EXPECT_EQ(set->weight_mode, H264_WEIGHTS_EXPLICIT);
  EXPECT_EQ(set->tables[0]->planes[0].weight_y, 160);
  EXPECT_EQ(set->tables[0]->planes[0].offset_y, 2);
  EXPECT_EQ(set->tables[0]->planes[0].weight_cb, 128);
  EXPECT_TRUE(cur->flags & H264_PIC_WEIGHTED);
  finish(cur);
}

// ---------------------------------------------------------------- DistScaleFactor and implicit
// weights

// 8.4.1.2.3 and 8.4.3 written out.
int32_t model_dsf(int32_t cur, int32_t p0, int32_t p1) {
  auto clip = [](int64_t lo, int64_t hi, int64_t v) { return v < lo ? lo : v > hi ? hi : v; };
  const int64_t tb = clip(-128, 127, cur - int64_t{p0});
  const int64_t td = clip(-128, 127, p1 - int64_t{p0});
  const int64_t tx = (16384 + std::llabs(td / 2)) / td;
  return static_cast<int32_t>(clip(-1024, 1023, (tb * tx + 32) >> 6));
}

void model_implicit(int32_t cur, int32_t p0, int32_t p1, bool lt, int* w0, int* w1) {
  *w0 = *w1 = 32;
  // This return also keeps td from being 0 in model_dsf().
  if (p1 == p0 || lt) return;
  const int32_t w = model_dsf(cur, p0, p1) >> 2;
  // Weights outside -64..128 fall back to 32 and 32. The scale factor -768 gives w = -192 and so
  // the default, while 64 gives w = 16 and the pair 48 and 16.
  if (w < -64 || w > 128) return;
  *w0 = 64 - w;
  *w1 = w;
}

struct DsfCase {
  int cur_lsb;
  std::vector<int> ref_lsbs;  // P reference frames after the IDR (lsb 0)
};

class Scaling : public RefsTest, public ::testing::WithParamInterface<DsfCase> {};

TEST_P(Scaling, MatchesTheClauses) {
  make_pps(2);
  // Eight bits make room for the lsb values up to 250 used below. The SPS is changed before the
  // first picture reads it.
  sps->log2_max_pic_order_cnt_lsb = 8;
  const DsfCase c = GetParam();
  run(idr());
  int n = 1;
  for (int lsb : c.ref_lsbs) run(p(n++, lsb));
  // After the loop n is both the next frame_num and the number of references including the IDR, so
  // both lists are exactly long enough.
  h264_picture* cur = start(b(n, c.cur_lsb, n, n));
  ASSERT_TRUE(cur);
  const h264_ref_set* set = cur->sets[0];
  ASSERT_EQ(set->weight_mode, H264_WEIGHTS_IMPLICIT);
  const h264_slice_ref_table* t = set->tables[0];
  // The counts are read back from the lists because the lsb values can wrap: 250 after 4 is a rise
  // of more than 128, so that picture's count is 250 - 256 = -6.
  const int32_t p1 = set->lists[1][0].poc;
  EXPECT_EQ(t->col.poc, p1);
  for (int i = 0; i < set->active[0]; i++) {
    const int32_t p0 = set->lists[0][i].poc;
    // Equal counts would divide by zero in the model; the codec is expected to hold 256, a factor
    // of one.
    const int32_t want = p0 == p1 ? 256 : model_dsf(cur->poc, p0, p1);
    // In a frame picture list entry i sits at slot 2 * i of the table.
    EXPECT_EQ(t->dist_scale_factor[2 * i], want) << "ref " << i;
    for (int k = 0; k < set->active[1]; k++) {
      int w0, w1;
      model_implicit(cur->poc, p0, set->lists[1][k].poc, false, &w0, &w1);
      // The model's weights add up to 64 and the codec's to 256, hence the factor 4.
      EXPECT_EQ(t->implicit[2 * i][2 * k].w0, 4 * w0);
      EXPECT_EQ(t->implicit[2 * i][2 * k].w1, 4 * w1);
    }
  }
  finish(cur);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Scaling,
                         ::testing::Values(DsfCase{4, {8}}, DsfCase{2, {8, 16}},
                                           DsfCase{100, {2, 200}}, DsfCase{20, {8, 16, 24}},
                                           DsfCase{9, {8, 10}}, DsfCase{250, {2, 4}}));

TEST_F(RefsTest, TemporalScalingExample) {
  run(idr());
  run(p(1, 8));
  h264_picture* cur = start(b(2, 4, 1, 1));
  ASSERT_TRUE(cur);
  EXPECT_EQ(cur->sets[0]->tables[0]->dist_scale_factor[0], 128);  // tb 4, td 8, tx 2048
  finish(cur);
}

TEST_F(RefsTest, LongTermReferencesTakeDefaultWeights) {
  make_pps(2);
  run(idr());
  pic_spec s = p(1, 8);
  s.mmco = {op(4, 1), op(6, 0)};
  run(s);
  run(p(2, 12));
  h264_picture* cur = start(b(3, 10, 2, 2));
  ASSERT_TRUE(cur);
  const h264_ref_set* set = cur->sets[0];
  const h264_slice_ref_table* t = set->tables[0];
  for (int i = 0; i < 2; i++) {
    if (set->lists[0][i].marking == 2) {
      EXPECT_EQ(t->dist_scale_factor[2 * i], 256);
      EXPECT_EQ(t->implicit[2 * i][0].w0, 128);
    }
  }
  finish(cur);
}

// A field picture over a frame-coded list-1 frame: td takes the list-1 field,
// the co-located picture is the frame.
TEST_F(RefsTest, FieldOverAFrameCodedListOneFrame) {
  interlaced(false);
  make_pps(2);
  run(idr(0));
  pic_spec f = p(1, 8);
  // The frame's bottom count becomes 8 + 1 = 9, so the tests below can tell which field was taken.
  f.delta_bottom = 1;
  run(f);  // frame, fields 8 and 9
  pic_spec t = b(2, 4, 2, 2);
  t.field = 2;  // bottom field, count 4
  h264_picture* cur = start(t);
  ASSERT_TRUE(cur);
  const h264_ref_set* set = cur->sets[0];
  const h264_slice_ref_table* tab = set->tables[0];
  ASSERT_EQ(set->lists[1][0].structure, 2) << "same parity first";
  EXPECT_EQ(set->lists[1][0].poc, 9);
  EXPECT_EQ(tab->col.structure, H264_COL_FRAME);
  EXPECT_EQ(tab->col.poc, 9);
  for (int i = 0; i < set->active[0]; i++) {
    const int32_t p0 = set->lists[0][i].poc;
    // In a field picture the table is indexed by the list entry itself. For the fields of frame 0,
    // tb is 4, td 9 and tx 1820, so the factor is (4 * 1820 + 32) >> 6 = 114.
    EXPECT_EQ(tab->dist_scale_factor[i], p0 == 9 ? 256 : model_dsf(4, p0, 9));
  }
  finish(cur);
}

TEST_F(RefsTest, MbaffFieldViews) {
  interlaced(true);
  make_pps(2);
  run(idr(0));
  pic_spec f = p(1, 8);
  f.delta_bottom = 1;
  run(f);
  h264_picture* cur = start(b(2, 4, 1, 1));
  ASSERT_TRUE(cur);
  ASSERT_TRUE(cur->flags & H264_PIC_MBAFF);
  const h264_ref_set* set = cur->sets[0];
  // View 0 is for frame macroblocks, views 1 and 2 for top and bottom field macroblocks. One frame
  // entry in a list becomes two field references in the field views.
  ASSERT_EQ(set->view_count, 3);
  EXPECT_EQ(set->views[1].num_ref[1], 2);
  for (int t = 0; t < 2; t++) {
    const h264_slice_ref_table* tab = set->tables[1 + t];
    // A field takes every second row of the frame, so its stride is doubled.
    EXPECT_EQ(set->views[1 + t].stride_y, 2 * cur->views[0].stride_y);
    // List 1 value 0: the same parity field of frame 1 (8 top, 9 bottom).
    EXPECT_EQ(tab->col.poc, 8 + t);
    EXPECT_EQ(tab->col.field_row, t);
    EXPECT_EQ(tab->planes[32].chroma_dy, 0);
    // Value 1 is the field of opposite parity. A bottom field reading a top field shifts chroma by
    // 2, a top field reading a bottom field by -2.
    EXPECT_EQ(tab->planes[33].chroma_dy, t ? 2 : -2);
    // 2 - t is the structure of the opposite field: the bottom field, 2, for t 0 and the top
    // field, 1, for t 1.
    EXPECT_EQ(set->ids[1 + t][1][1], h264_ref_id(set->lists[1][0].job, 2 - t));
    const int32_t cur_field = t ? cur->job->bottom_poc : cur->job->top_poc;
    const h264_frame_job* ref0 = set->lists[0][0].job;
    for (int v = 0; v < 2; v++) {
      // Even values mean the same parity as the current macroblock and odd values the other, so
      // the weights need the counts of single fields and not the frame's smaller one.
      const int q = (v & 1) ? 1 - t : t;
      int w0, w1;
      model_implicit(cur_field, q ? ref0->bottom_poc : ref0->top_poc, 8 + t, false, &w0, &w1);
      EXPECT_EQ(tab->implicit[v][0].w0, 4 * w0) << "parity " << t << " value " << v;
    }
  }
  finish(cur);
}

}  // namespace
}  // namespace core_test
