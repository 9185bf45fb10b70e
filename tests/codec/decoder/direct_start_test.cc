// Temporal direct over pictures that the real picture start set up: a B
// frame whose list-1 frame was coded as a field pair reads the co-located
// field, its slice's identities and the DistScaleFactors exactly as picture
// start hands them over.
#include <gtest/gtest.h>

#include <memory>

#include "codec/core/mb_info.h"
#include "codec/decoder/mb_pred.h"
#include "tests/codec/core/refs_fixture.h"
#include "tests/codec/decoder/pred_fixture.h"

namespace core_test {
namespace {

// A P field (1 top, 2 bottom; 0 frame) with two active references.
pic_spec field_p(int frame_num, int poc_lsb, int field, bool second) {
  pic_spec s = p(frame_num, poc_lsb, 2);
  s.field = field;
  s.second = second;
  return s;
}

class DirectOverStart : public RefsTest {
 protected:
  void SetUp() override {
    RefsTest::SetUp();
    sps->log2_max_pic_order_cnt_lsb = 8;  // counts up to 255 without wrapping
  }
  // Every macroblock of the field: list 0 reference refIdx, vector v in
  // field units.
  void fill_field(h264_picture* pic, int parity, uint8_t ref, int16_t vx, int16_t vy) {
    h264_frame_job* job = pic->job;
    for (int r = 0; r < 2; r++) {
      h264_mb_info* recs = h264_mb_side_rows_get(job->info);
      ASSERT_TRUE(recs);
      for (int x = 0; x < 4; x++) {
        h264_mb_info* m = &recs[x];
        m->flags = H264_MB_FIELD | H264_MB_INTER;
        m->set = 0;
        for (int q = 0; q < 4; q++) {
          m->ref[0][q] = ref;
          m->ref[1][q] = 130;
        }
        for (h264_mv& v : m->mv0) v = {vx, static_cast<int16_t>(2 * vy)};
        job->info->words[(2 * r + parity) * H264_MB_INFO_ROW + x] = m;
      }
    }
  }
  // Temporal direct of frame macroblock (1, y) of the B frame.
  void predict(const h264_picture* cur, int y) {
    const h264_ref_set* set = cur->sets[0];
    h264_mb_ctx_load_view(env.ctx.get(), &set->views[0]);
    env.rec->mb_x = 1;
    env.rec->mb_y = static_cast<int16_t>(y);
    env.cache->flags = 1 + (y & 1);
    h264dec_direct_cache_clear(env.ctx.get());
    h264dec_direct_temporal_frame(env.ctx.get());
  }
  pred_test::mb_env env;
};

TEST_F(DirectOverStart, FrameOverFieldPairNearerTopField) {
  interlaced(false);
  run(idr());
  // The P frame as two fields, 8 (top) and 9 (bottom); the top field's
  // refIdx 0 is the IDR frame's top field.
  h264_picture* top = start(field_p(1, 8, 1, false));
  ASSERT_TRUE(top);
  fill_field(top, 0, 0, 8, 2);
  finish(top);
  h264_picture* bot = start(field_p(1, 9, 2, true));
  ASSERT_TRUE(bot);
  fill_field(bot, 1, 0, 100, 100);
  finish(bot);
  h264_picture* cur = start(b(2, 4, 1, 1));
  ASSERT_TRUE(cur);
  const h264_slice_ref_table* t = cur->sets[0]->tables[0];
  ASSERT_EQ(t->col.structure, H264_COL_FIELDS);
  EXPECT_EQ(t->col.field_row, 0);  // |8 - 4| < |9 - 4|
  EXPECT_EQ(t->dist_scale_factor[0], 128);
  predict(cur, 1);
  // mvCol (8, 2 x 2): the IDR frame is refIdxL0 0; DistScaleFactor 128.
  EXPECT_EQ(env.info.base.ref[0][0], 0);
  EXPECT_EQ(env.info.base.mv0[0].x, 4);
  EXPECT_EQ(env.info.base.mv0[0].y, 2);
  EXPECT_EQ(env.info.mv1[0].x, -4);
  EXPECT_EQ(env.info.mv1[0].y, -2);
  finish(cur);
}

TEST_F(DirectOverStart, FrameOverFieldPairNearerBottomFieldOwnFrameReference) {
  interlaced(false);
  run(idr());
  h264_picture* top = start(field_p(1, 9, 1, false));
  ASSERT_TRUE(top);
  fill_field(top, 0, 0, 100, 100);
  finish(top);
  // The bottom field's list 0: IDR bottom, then its own frame's top field
  // (refIdx 1), whose frame the B frame's list 0 holds at refIdx 1.
  h264_picture* bot = start(field_p(1, 8, 2, true));
  ASSERT_TRUE(bot);
  ASSERT_EQ(bot->sets[0]->lists[0][1].job, bot->job);
  fill_field(bot, 1, 1, 6, -3);
  finish(bot);
  h264_picture* cur = start(b(2, 4, 2, 1));
  ASSERT_TRUE(cur);
  const h264_ref_set* set = cur->sets[0];
  ASSERT_EQ(set->lists[0][1].job, bot->job);
  const h264_slice_ref_table* t = set->tables[0];
  EXPECT_EQ(t->col.field_row, 1);  // |8 - 4| < |9 - 4|
  predict(cur, 2);
  EXPECT_EQ(env.info.base.ref[0][0], 2);  // refIdxL0 1
  // RefPicList1[0] itself: td 0, so no scaling (mvL0 = mvCol, mvL1 = 0).
  EXPECT_EQ(t->dist_scale_factor[2], 256);
  EXPECT_EQ(env.info.base.mv0[5].x, 6);
  EXPECT_EQ(env.info.base.mv0[5].y, -6);
  EXPECT_EQ(env.info.mv1[5].x, 0);
  EXPECT_EQ(env.info.mv1[5].y, 0);
  finish(cur);
}

// MBAFF over MBAFF: a bottom field macroblock reads the bottom field
// macroblock of the co-located field pair, whose reference value names a
// field through its own slice's bottom-field identities.
TEST_F(DirectOverStart, MbaffFieldMacroblockOverFieldPair) {
  interlaced(true);
  run(idr());
  pic_spec ps = field_p(1, 8, 0, false);
  ps.active0 = 1;
  h264_picture* p = start(ps);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->flags & H264_PIC_MBAFF);
  h264_frame_job* job = p->job;
  for (int k = 0; k < 2; k++) {
    h264_mb_info* recs = h264_mb_side_rows_get(job->info);
    ASSERT_TRUE(recs);
    for (int x = 0; x < 4; x++)
      for (int bottom = 0; bottom < 2; bottom++) {
        h264_mb_info* m = &recs[2 * x + bottom];
        m->flags = H264_MB_FIELD | H264_MB_INTER;
        // Value 1 of a bottom field macroblock: the other parity, the
        // IDR frame's top field.
        for (int q = 0; q < 4; q++) {
          m->ref[0][q] = bottom ? 1 : 0;
          m->ref[1][q] = 130;
        }
        for (h264_mv& v : m->mv0) v = bottom ? h264_mv{8, 4} : h264_mv{50, 50};
        job->info->words[(2 * k + bottom) * H264_MB_INFO_ROW + x] = m;
      }
  }
  finish(p);
  h264_picture* cur = start(b(2, 4, 1, 1));
  ASSERT_TRUE(cur);
  const h264_ref_set* set = cur->sets[0];
  ASSERT_EQ(set->view_count, 3);
  EXPECT_EQ(set->tables[2]->col.field_row, 1);
  EXPECT_EQ(set->tables[2]->dist_scale_factor[1], 128);  // fields 4 - 0 over 8 - 0
  // The context holds the frame view; the routine takes the bottom-field
  // view's table itself.
  h264_mb_ctx_load_view(env.ctx.get(), &set->views[0]);
  env.rec->mb_x = env.rec->fld_x = 1;
  env.rec->mb_y = 1;
  env.rec->fld_y = 0;
  env.cache->flags = 4 | 2;
  h264dec_direct_cache_clear(env.ctx.get());
  h264dec_direct_temporal_field(env.ctx.get());
  EXPECT_EQ(env.info.base.ref[0][0], 1);  // the IDR top field in this view
  // mvCol (8, 2) in field units, DistScaleFactor 128; kept in frame units.
  EXPECT_EQ(env.info.base.mv0[0].x, 4);
  EXPECT_EQ(env.info.base.mv0[0].y, 2);
  EXPECT_EQ(env.info.mv1[0].x, -4);
  EXPECT_EQ(env.info.mv1[0].y, -2);
  finish(cur);
}

}  // namespace
}  // namespace core_test
