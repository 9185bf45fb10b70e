// A stream of pictures built by hand: parameter sets, slice headers with
// their commands, picture start, marking and release, for the reference
// tests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "codec/core/param_sets.h"
#include "codec/core/pool.h"
#include "codec/core/refs.h"
#include "codec/core/refs_internal.h"
#include "tests/codec/core/core_fixture.h"

namespace core_test {

// The defaults describe a P frame that is a reference, with sliding-window marking and the PPS
// list sizes. A second field is attached to the job of ctx->last_started, so its first field must
// be the last picture started.
struct pic_spec {
  int type = 0;  // 0 P, 1 B, 2 I
  int frame_num = 0;
  int poc_lsb = 0;
  bool ref = true;
  bool idr = false;
  int field = 0;  // 0 frame, 1 top field, 2 bottom field
  bool second = false;
  int active0 = 0, active1 = 0;  // 0: the PPS defaults
  int delta_bottom = 0;
  bool long_term_ref = false;
  std::vector<h264_mmco> mmco;       // operations with their values
  std::vector<h264_mod_cmd> mod[2];  // modification commands
  bool direct_spatial = false;
  int weights_luma = 0;  // explicit luma weight for every entry at denominator 5 (0: none)
};

// Picture specs: an IDR picture, a P frame, a B frame.
inline pic_spec idr(int poc_lsb = 0) {
  pic_spec s;
  s.type = 2;
  s.idr = true;
  s.poc_lsb = poc_lsb;
  return s;
}
inline pic_spec p(int frame_num, int poc_lsb, int active = 0) {
  pic_spec s;
  s.frame_num = frame_num;
  s.poc_lsb = poc_lsb;
  s.active0 = active;
  return s;
}
inline pic_spec b(int frame_num, int poc_lsb, int a0 = 0, int a1 = 0, bool ref = false) {
  pic_spec s;
  s.type = 1;
  s.frame_num = frame_num;
  s.poc_lsb = poc_lsb;
  s.active0 = a0;
  s.active1 = a1;
  s.ref = ref;
  return s;
}

// Tests change `sps` in place and replace `pps` through make_pps() before starting the pictures
// concerned. A picture goes through start() and then finish(), or run() for both.
class RefsTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    sps = h264_sps_new(ctx);
    // frame_num and the POC lsb both wrap at 16, so a few pictures are enough to cross a wrap, and
    // an lsb step of 8 is half the range.
    sps->log2_max_frame_num = 4;
    sps->log2_max_pic_order_cnt_lsb = 4;
    sps->pic_order_cnt_type = 0;
    sps->max_num_ref_frames = 4;
    sps->pic_width_in_mbs = 4;
    sps->pic_height_in_map_units = 4;
    sps->frame_mbs_only_flag = 1;
    sps->direct_8x8_inference_flag = 1;
    sps->chroma_format_idc = 1;
    // The SPS has to be stored before make_pps(), which looks it up by id 0.
    h264_sps_store(sps);
    make_pps(0);
  }
  // The buffer and the last started picture hold jobs, so they are let go first; whatever is still
  // busy after that was leaked by the test.
  void TearDown() override {
    release_all();
    EXPECT_EQ(ctx->frame_jobs.busy_list.count, 0) << "a frame job was not returned";
    EXPECT_EQ(ctx->ref_sets.busy_list.count, 0);
    EXPECT_EQ(ctx->ref_tables.busy_list.count, 0);
    CoreTest::TearDown();
  }

  void dec_oput_error(int v) { ctx->dec_oput_error = v; }
  // A PPS on the stored SPS; bipred_idc sets weighted_bipred_idc.
  void make_pps(int bipred_idc, int weighted_pred = 0) {
    pps = h264_pps_new(ctx);
    pps->sps = h264_sps_find(ctx, 0);
    pps->num_slice_groups = 1;
    pps->num_ref_idx_l0_default_active = 1;
    pps->num_ref_idx_l1_default_active = 1;
    pps->weighted_bipred_idc = static_cast<uint8_t>(bipred_idc);
    pps->weighted_pred_flag = static_cast<uint8_t>(weighted_pred);
    h264_pps_store(pps);
  }
  // Field coding: frame_mbs_only_flag 0 (MBAFF with mbaff).
  void interlaced(bool mbaff) {
    // start() reads these fields for the job's layout, passing 2 and 2 instead of 4 and 1, so call
    // this before the first picture.
    sps->frame_mbs_only_flag = 0;
    sps->mb_adaptive_frame_field_flag = mbaff;
  }

  // Takes its own references on the current sps and pps. A header made directly by a test must be
  // released by it; start() hands the header to the picture.
  h264_slice_header* header(const pic_spec& s) {
    h264_slice_header* sh = h264_slice_header_new(ctx);
    h264_sps_addref(sps);
    sh->sps = sps;
    h264_pps_addref(pps);
    sh->pps = pps;
    sh->slice_type = static_cast<uint8_t>(s.type);
    sh->frame_num = static_cast<uint16_t>(s.frame_num);
    sh->pic_order_cnt_lsb = static_cast<uint16_t>(s.poc_lsb);
    sh->delta_pic_order_cnt_bottom = s.delta_bottom;
    sh->field_pic_flag = s.field != 0;
    sh->bottom_field_flag = s.field == 2;
    sh->direct_spatial_mv_pred_flag = s.direct_spatial;
    // One override flag covers both lists, so a count given for one list sets the other to 1:
    // active0 2 with active1 0 gives 2 and 1.
    if (s.active0 || s.active1) {
      sh->num_ref_idx_active_override_flag = 1;
      sh->num_ref_idx_l0_active = static_cast<uint8_t>(s.active0 ? s.active0 : 1);
      sh->num_ref_idx_l1_active = static_cast<uint8_t>(s.active1 ? s.active1 : 1);
    }
    for (int l = 0; l < 2; l++) {
      if (s.mod[l].empty()) continue;
      sh->mod[l].ref_pic_list_modification_flag = 1;
      for (const h264_mod_cmd& c : s.mod[l]) {
        auto* n = static_cast<h264_mod_cmd*>(
            h264_arena_alloc(&sh->head, sizeof c, alignof(h264_mod_cmd)));
        *n = c;
        // The copy above also brought the link of the spec's command along; it is cleared before
        // the node joins this header's list. The node itself lives in the header's arena.
        n->link = vela_list_node{};
        vela_list_push_tail(&sh->mod[l].cmds, &n->link);
      }
    }
    // This assigns the flags, so it must stay ahead of the operation 5 case below, which adds a
    // bit.
    if (s.idr) sh->marking.flags = H264_MARK_IDR;
    sh->marking.long_term_reference_flag = s.long_term_ref;
    if (!s.mmco.empty()) {
      sh->marking.adaptive_ref_pic_marking_mode_flag = 1;
      for (const h264_mmco& c : s.mmco) {
        auto* n =
            static_cast<h264_mmco*>(h264_arena_alloc(&sh->head, sizeof c, alignof(h264_mmco)));
        *n = c;
        n->link = vela_list_node{};
        vela_list_push_tail(&sh->marking.mmcos, &n->link);
        if (c.memory_management_control_operation == 5) sh->marking.flags |= H264_MARK_HAS_MMCO5;
      }
    }
    // At denominator 5 a weight of 32 means 1.0. Both lists get 16 entries whatever their active
    // size, and no chroma weight is set.
    if (s.weights_luma) {
      h264_weight_table& w = sh->weights;
      w.luma_log2_weight_denom = 5;
      for (int l = 0; l < 2; l++) {
        w.count[l] = 16;
        w.entries[l] = static_cast<h264_weight_entry*>(h264_arena_alloc(
            &sh->head, 16 * sizeof(h264_weight_entry), alignof(h264_weight_entry)));
        for (int i = 0; i < 16; i++) {
          w.entries[l][i].luma_weight_flag = 1;
          w.entries[l][i].luma_weight = static_cast<int8_t>(s.weights_luma);
          w.entries[l][i].luma_offset = 2;
        }
      }
    }
    return sh;
  }

  // Starts a picture; nullptr when start failed (the picture is released).
  h264_picture* start(const pic_spec& s, int32_t* result = nullptr) {
    h264_picture* pic;
    h264_frame_job* job;
    // The other picture of the pair is the one not started yet. The first field's finish() gave up
    // its hold on the work, so a new one is taken for finish() to release.
    if (s.second) {
      pic = nullptr;
      job = ctx->last_started->job;
      for (h264_picture* p : job->pics)
        if (p != ctx->last_started) pic = p;
      h264_frame_job_hold_work(job);
    } else {
      job = h264_frame_job_get(ctx, 4, sps->frame_mbs_only_flag ? 4 : 2,
                               sps->frame_mbs_only_flag ? 1 : 2, sps->mb_adaptive_frame_field_flag);
      EXPECT_TRUE(job);
      EXPECT_EQ(h264_frame_job_add_pictures(job, s.field != 0), 0);
      pic = job->pics[0];
    }
    pic->slice_header = header(s);
    pic->flags =
        (pic->flags & 3u) | (s.ref ? H264_PIC_REFERENCE : 0u) | (s.idr ? H264_PIC_IDR : 0u);
    const int32_t r = s.second ? h264_start_second_field(pic) : h264_start_picture(pic);
    if (result) *result = r;
    // A failed start drops the work hold here, so the caller must not call finish() for it.
    if (r) {
      h264_frame_job_release_work(job);
      return nullptr;
    }
    return pic;
  }
  // Marks the picture and ends its work.
  void finish(h264_picture* pic) {
    // Marking comes before the release. A test that releases the work without marking simulates a
    // dropped picture.
    h264_mark_references(pic);
    h264_frame_job_release_work(pic->job);
  }
  h264_picture* run(const pic_spec& s) {
    h264_picture* p = start(s);
    if (p) finish(p);
    return p;
  }
  // frame_num of each list entry (fields: 2 x frame_num + bottom).
  std::vector<int> list(const h264_ref_set* set, int l) {
    // A bottom field of frame 1 reads 3 and its top field 2, while a frame with frame_num 2 also
    // reads 2, so the expected values depend on the picture being a field or a frame.
    std::vector<int> v;
    for (int i = 0; i < set->active[l]; i++) {
      const h264_ref_entry& e = set->lists[l][i];
      v.push_back(e.structure ? 2 * e.job->frame_num + (e.structure - 1) : e.job->frame_num);
    }
    return v;
  }
  std::vector<int> dpb_frame_nums() {
    std::vector<int> v;
    for (h264_frame_job* j : VELA_LIST_EACH(&ctx->dpb, h264_frame_job, dpb_link))
      v.push_back(j->frame_num);
    return v;
  }
  void release_all() {
    if (!ctx) return;
    while (h264_frame_job* j = VELA_LIST_ELEM(ctx->dpb.head, h264_frame_job, dpb_link))
      h264_refs::dpb_remove(ctx, j);
    // The pointers are cleared before the records are released. prev_ref is read and released
    // first, while `last` is still held. A second call finds nothing left to do.
    if (h264_picture* last = ctx->last_started) {
      ctx->last_started = nullptr;
      if (h264_picture* p = last->prev_ref) {
        last->prev_ref = nullptr;
        h264_frame_job_release_record(p->job);
      }
      h264_frame_job_release_record(last->job);
    }
  }

  h264_sps* sps = nullptr;
  h264_pps* pps = nullptr;
};

// The meaning of `a` depends on the operation. For 4 it is the index limit plus one: op(4, 3)
// allows indices up to 2, and op(4, 0) wraps to 0xFFFF, the same value as the default set here,
// for no long-term frames.
inline h264_mmco op(int operation, uint32_t a = 0) {
  h264_mmco c{};
  c.memory_management_control_operation = static_cast<uint8_t>(operation);
  c.max_long_term_frame_idx = 0xFFFF;
  if (operation == 1 || operation == 3) c.difference_of_pic_nums = a;
  if (operation == 2) c.long_term_pic_num = static_cast<uint16_t>(a);
  if (operation == 6) c.long_term_frame_idx = static_cast<uint16_t>(a);
  if (operation == 4) c.max_long_term_frame_idx = static_cast<uint16_t>(a - 1);
  return c;
}
inline h264_mmco op3(uint32_t diff, int idx) {
  h264_mmco c = op(3, diff);
  c.long_term_frame_idx = static_cast<uint16_t>(idx);
  return c;
}
// `v` is the difference itself, not the minus1 form of the syntax: mod(0, 3) from picture number 4
// names 1. For idc 3 it is ignored.
inline h264_mod_cmd mod(int idc, uint32_t v) {
  h264_mod_cmd c{};
  c.modification_of_pic_nums_idc = static_cast<uint8_t>(idc);
  if (idc < 2) c.abs_diff_pic_num = v;
  if (idc == 2) c.long_term_pic_num = static_cast<uint16_t>(v);
  return c;
}

}  // namespace core_test
