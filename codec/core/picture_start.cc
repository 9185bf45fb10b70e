// Picture start (first field or frame, second field), the per-slice
// reference sets and what they lay out for the kernels: reference tables,
// identities, co-located information, DistScaleFactors and implicit weights.
#include <cstring>

#include "codec/core/frame_store.h"
#include "codec/core/geometry.h"
#include "codec/core/mb_info.h"
#include "codec/core/pool.h"
#include "codec/core/refs_internal.h"
#include "codec/core/slice_group_map.h"

using namespace h264_refs;

namespace {

int active_size(const h264_slice_header* sh, int list) {
  if (sh->slice_type == 2 || (list == 1 && sh->slice_type != 1)) return 0;
  if (sh->num_ref_idx_active_override_flag)
    return list ? sh->num_ref_idx_l1_active : sh->num_ref_idx_l0_active;
  return list ? sh->pps->num_ref_idx_l1_default_active : sh->pps->num_ref_idx_l0_default_active;
}

// For idc 1, which turns the filter off for the slice, neither bit is set, so the absence of both
// is itself a value.
uint32_t deblock_flags(uint8_t idc) {
  if (idc == 0) return H264_PIC_DEBLOCK_IDC0;
  return idc == 2 ? uint32_t{H264_PIC_DEBLOCK_IDC2} : 0u;
}

// What one stored reference value names in one view.
struct resolved {
  const h264_ref_entry* e;  // the list entry (its weights), nullptr when none
  // Null when the value lies beyond the active entries. Callers test this field before they use
  // the rest, since poc is then just 0.
  h264_frame_job* job;
  int structure;  // 0 frame, 1 top field, 2 bottom field
  int32_t poc;
  bool long_term;
};

// View 0 of a frame picture: value v is frame v >> 1; of a field picture:
// field v; MBAFF view 1 + t: field (v & 1 ? 1 - t : t) of frame v >> 1.
resolved resolve(const h264_ref_set* set, int view, int list, int value) {
  // Example for an MBAFF frame: value 3 names entry 1 of the list. View 1 (top-field macroblocks)
  // reads its bottom field, view 2 its top field, because an odd value asks for the opposite
  // parity.
  resolved r{};
  const bool field_pic = set->pic->flags & H264_PIC_FIELD;
  // Frame pictures halve the value in view 0 too, so values 2k and 2k + 1 both give entry k there.
  const int k = field_pic ? value : value >> 1;
  if (k >= set->active[list]) return r;
  const h264_ref_entry& e = set->lists[list][k];
  r.e = &e;
  r.job = e.job;
  if (field_pic || view == 0) {
    r.structure = e.structure;
    r.poc = e.poc;
    r.long_term = e.marking == 2;
    return r;
  }
  const int t = view - 1;
  const int q = (value & 1) ? 1 - t : t;
  r.structure = 1 + q;
  // An MBAFF field view takes count and marking from the single field, not from the entry, whose
  // poc is the smaller of the two fields' counts.
  r.poc = field_poc(e.job, q);
  r.long_term = e.job->field_marking[q] == 2;
  return r;
}

// Needs poc1 != poc0, as td divides below; both callers test this first. Example: cur 2, poc0 0,
// poc1 8 give tb 2, td 8, tx 16388 / 8 = 2048 and (4096 + 32) >> 6 = 64, a quarter of 256, as the
// picture lies a quarter of the way.
int32_t dist_scale_factor(int32_t cur, int32_t poc0, int32_t poc1) {
  // The subtraction is done in 64 bits so that counts far apart cannot overflow before the clip.
  const int32_t tb = clip3(-128, 127, int64_t{cur} - poc0);
  const int32_t td = clip3(-128, 127, int64_t{poc1} - poc0);
  const int32_t tx = (16384 + (td / 2 < 0 ? -(td / 2) : td / 2)) / td;
  return clip3(-1024, 1023, (tb * tx + 32) >> 6);
}

// PicOrderCnt of the current picture as a view sees it: the frame's (Min),
// the field's, or an MBAFF field macroblock's own field.
int32_t view_poc(const h264_picture* pic, int view) {
  if (view == 0) return pic->poc;
  return field_poc(pic->job, view - 1);
}

void fill_planes(h264_ref_planes* p, const resolved& r, int cur_parity) {
  // References are read through the store's view rows, while the picture being decoded is written
  // through its frame rows (fill_picture_views). The two can have different origins, so they are
  // not interchangeable.
  uint8_t** const* v = r.job->store->view;
  // This branch leaves chroma_dy alone: it relies on fill_table having cleared the table
  // beforehand.
  if (r.structure == 0) {
    p->rows_y = v[H264_FS_Y];
    p->rows_cb = v[H264_FS_CB];
    p->rows_cr = v[H264_FS_CR];
  } else {
    const int q = r.structure - 1;
    p->rows_y = v[H264_FS_Y_TOP + q];
    p->rows_cb = v[H264_FS_CB_TOP + q];
    p->rows_cr = v[H264_FS_CR_TOP + q];
    // Table 8-10: a top field reading a bottom field sits 1/4 chroma row lower.
    p->chroma_dy = cur_parity == q ? 0 : cur_parity == 0 ? -2 : 2;
  }
  // Weights belong to the list entry, so in an MBAFF field view both fields of a frame get the
  // same ones.
  p->weight_y = r.e->luma_weight;
  p->offset_y = r.e->luma_offset;
  p->weight_cb = r.e->cb_weight;
  p->offset_cb = r.e->cb_offset;
  p->weight_cr = r.e->cr_weight;
  p->offset_cr = r.e->cr_offset;
}

void fill_colocated(const h264_ref_set* set, int view, h264_colocated* col) {
  // The co-located picture is the one that value 0 of list 1 names in this view. Without one, col
  // stays as fill_table cleared it.
  const resolved r1 = resolve(set, view, 1, 0);
  if (!r1.job) return;
  h264_frame_job* j = r1.job;
  col->job = j;
  col->words = j->info ? j->info->words : nullptr;
  col->short_term = !r1.long_term;
  col->poc = r1.poc;
  // The job counts as a field pair only when both pictures are there and the first is a field;
  // otherwise both pics entries below name the same picture, so either index works.
  if (j->pics[1] && j->pics[0] && (j->pics[0]->flags & H264_PIC_FIELD)) {
    col->structure = H264_COL_FIELDS;
    col->pics[0] = job_picture(j, 0);
    col->pics[1] = job_picture(j, 1);
  } else {
    col->structure =
        j->pics[0] && (j->pics[0]->flags & H264_PIC_MBAFF) ? H264_COL_MBAFF : H264_COL_FRAME;
    col->pics[0] = col->pics[1] = j->pics[0];
  }
  const h264_picture* pic = set->pic;
  if (pic->flags & H264_PIC_FIELD) {
    // A field over a field pair reads the field named; over a frame's
    // field macroblocks its own parity (mbAddrCol3).
    col->field_row = col->structure == H264_COL_FIELDS ? r1.structure - 1 : parity_of(pic);
  } else if (view == 0) {
    // Table 8-6: the field nearer in POC, the bottom one on a tie.
    const int64_t top = j->top_poc - int64_t{pic->poc}, bot = j->bottom_poc - int64_t{pic->poc};
    // Example: for a picture at 4 with fields at 0 and 8 both distances are 4, the strict
    // comparison fails and row 1, the bottom field, is taken.
    col->field_row = (top < 0 ? -top : top) < (bot < 0 ? -bot : bot) ? 0 : 1;
  } else {
    // Views 1 and 2 are the top-field and bottom-field macroblocks, and each reads the row of its
    // own parity.
    col->field_row = view - 1;
  }
}

void fill_table(h264_ref_set* set, int view, h264_slice_ref_table* t) {
  h264_pool_clear_body(t);
  t->set = set;
  t->view = view;
  const bool field_pic = set->pic->flags & H264_PIC_FIELD;
  // For view 0 of a frame this is -1, which has no effect because fill_planes looks at the parity
  // only for field references.
  const int cur_parity = field_pic ? parity_of(set->pic) : view - 1;
  const int lists = set->slice_type == 1 ? 2 : 1;
  for (int l = 0; l < lists; l++) {
    for (int v = 0; v < H264_REF_VALUES; v++) {
      const resolved r = resolve(set, view, l, v);
      // Values past the active entries keep their cleared planes.
      if (!r.job) continue;
      fill_planes(&t->planes[l * H264_REF_VALUES + v], r, cur_parity);
      set->ids[view][l][v] = h264_ref_id(r.job, r.structure);
    }
  }
  // What follows serves B slices only: temporal direct scaling, the co-located picture and
  // implicit weights.
  if (set->slice_type != 1) return;
  const int32_t cur = view_poc(set->pic, view);
  const resolved r1 = resolve(set, view, 1, 0);
  // A factor of 256 is the neutral one: temporal direct computes (256 * mv + 128) >> 8, which
  // returns the co-located vector unchanged. The equal-count test also keeps dist_scale_factor
  // from dividing by zero.
  for (int v = 0; v < H264_REF_VALUES; v++) {
    const resolved r0 = resolve(set, view, 0, v);
    // 8.4.1.2.3: no scaling for a long-term reference or td 0.
    t->dist_scale_factor[v] =
        !r0.job || r0.long_term || r1.poc == r0.poc ? 256 : dist_scale_factor(cur, r0.poc, r1.poc);
  }
  fill_colocated(set, view, &t->col);
  if (set->weight_mode != H264_WEIGHTS_IMPLICIT) return;
  for (int v0 = 0; v0 < H264_REF_VALUES; v0++) {
    const resolved r0 = resolve(set, view, 0, v0);
    for (int v1 = 0; v1 < H264_REF_VALUES; v1++) {
      const resolved rb = resolve(set, view, 1, v1);
      // Implicit weights are a pair that sums to 64, so 32 means a plain average.
      int32_t w1 = 32;
      // 8.4.3: 32/32 without a distance, for long-term references and for
      // weights out of range.
      if (r0.job && rb.job && rb.poc != r0.poc && !r0.long_term && !rb.long_term) {
        // Example: a picture at 2 between references at 0 and 8 has factor 64, so w1 is 16. The
        // entry stores 4 * 48 = 192 and 4 * 16 = 64: the nearer reference counts more. The factor
        // 4 brings them to the 1/128 units of explicit weights, where the even pair is 128 and
        // 128.
        const int32_t w = dist_scale_factor(cur, r0.poc, rb.poc) >> 2;
        if (w >= -64 && w <= 128) w1 = w;
      }
      t->implicit[v0][v1] =
          h264_implicit_weight{static_cast<int16_t>(4 * (64 - w1)), static_cast<int16_t>(4 * w1)};
    }
  }
}

// Everything a slice's set is built from, so that equal sets are shared.
bool same_set(const h264_ref_set* a, const h264_ref_set* b) {
  // weight_mode is compared as well, so build_set must settle it before it searches. The picture
  // is not compared, because only sets of one picture are ever matched.
  if (a->pps != b->pps || a->slice_type != b->slice_type || a->active[0] != b->active[0] ||
      a->active[1] != b->active[1] || a->weight_mode != b->weight_mode ||
      a->direct_spatial != b->direct_spatial || a->deblock_idc != b->deblock_idc ||
      a->filter_offset_a != b->filter_offset_a || a->filter_offset_b != b->filter_offset_b)
    return false;
  for (int l = 0; l < 2; l++) {
    // The active counts are equal by now, so a's count bounds both lists. Entries beyond it are
    // ignored.
    for (int i = 0; i < a->active[l]; i++) {
      const h264_ref_entry &x = a->lists[l][i], &y = b->lists[l][i];
      if (x.job != y.job || x.structure != y.structure || x.luma_weight != y.luma_weight ||
          x.luma_offset != y.luma_offset || x.cb_weight != y.cb_weight ||
          x.cb_offset != y.cb_offset || x.cr_weight != y.cr_weight || x.cr_offset != y.cr_offset)
        return false;
    }
  }
  return true;
}

// Weight 128 (1.0 in 1/128 units) with offset 0 changes nothing. A slice that sends weights which
// all come out neutral is thus treated as unweighted.
bool explicit_weights(const h264_ref_set* set) {
  for (int l = 0; l < 2; l++) {
    for (int i = 0; i < set->active[l]; i++) {
      const h264_ref_entry& e = set->lists[l][i];
      if (e.luma_weight != 128 || e.luma_offset || e.cb_weight != 128 || e.cb_offset ||
          e.cr_weight != 128 || e.cr_offset)
        return true;
    }
  }
  return false;
}

// Marks the picture before calling the hook, so the hook already finds it damaged.
void report_damage(h264_picture* pic) {
  h264_picture_mark_damaged(pic);
  h264_ctx* ctx = pic->node.ctx;
  if (ctx->dec_error_hook) ctx->dec_error_hook(ctx);
}

// True only for a decoder context with dec_oput_error set; an encoder context fails the slice on a
// damaged list.
bool decode_on_damage(const h264_picture* pic) {
  const h264_ctx* ctx = pic->node.ctx;
  return ctx->kind == H264_KIND_DECODER && ctx->dec_oput_error;
}

// Builds (or shares) the set of a slice. 0, H264_REFS_FAILED or
// H264_ERR_INSUFFICIENT_MEMORY.
int32_t build_set(h264_picture* pic, const h264_slice_header* sh, h264_ref_set** out) {
  h264_ctx* ctx = pic->node.ctx;
  h264_ref_set* set = h264_ref_set_get(ctx);
  if (!set) return H264_ERR_INSUFFICIENT_MEMORY;
  // Exits before h264_ref_set_hold set pic back to null before they return the set; the exit after
  // it leaves pic in place. A new exit must follow the same rule.
  set->pic = pic;
  // The set takes its own PPS reference, since a later slice may use a PPS other than the
  // picture's.
  h264_pps_addref(sh->pps);
  set->pps = sh->pps;
  set->slice_type = sh->slice_type;
  set->active[0] = static_cast<uint8_t>(active_size(sh, 0));
  set->active[1] = static_cast<uint8_t>(active_size(sh, 1));
  set->direct_spatial = sh->direct_spatial_mv_pred_flag;
  set->deblock_idc = sh->disable_deblocking_filter_idc;
  set->filter_offset_a = sh->filter_offset_a;
  set->filter_offset_b = sh->filter_offset_b;
  set->view_count = (pic->flags & H264_PIC_MBAFF) ? 3 : 1;
  // Must come before the weight mode is chosen: explicit_weights reads the entries of the lists.
  const list_status status = build_lists(pic, sh, set);
  if (sh->slice_type == 1 && sh->pps->weighted_bipred_idc == 2)
    set->weight_mode = H264_WEIGHTS_IMPLICIT;
  else if (explicit_weights(set))
    set->weight_mode = H264_WEIGHTS_EXPLICIT;
  // An empty list fails the slice in any case; a damaged one fails it only where decode_on_damage
  // says no. In the remaining case the damage is reported below and the set is built all the same.
  if (status == LISTS_EMPTY || (status == LISTS_DAMAGED && !decode_on_damage(pic))) {
    set->pic = nullptr;
    h264_ref_set_put(set);
    report_damage(pic);
    return H264_REFS_FAILED;
  }
  if (status == LISTS_DAMAGED) report_damage(pic);
  // Slices with equal parameters share one set, so a picture of many similar slices needs few
  // tables and stays below the limit.
  for (int i = 0; i < pic->set_count; i++) {
    if (same_set(pic->sets[i], set)) {
      set->pic = nullptr;
      h264_ref_set_put(set);
      *out = pic->sets[i];
      return H264_OK;
    }
  }
  // The index is stored in a byte, so at most 255 sets (0 to 254) fit. Beyond that the slice fails
  // and the picture is marked, but the error hook is not called.
  if (pic->set_count >= H264_MAX_SETS) {
    set->pic = nullptr;
    h264_ref_set_put(set);
    h264_picture_mark_damaged(pic);
    return H264_REFS_FAILED;
  }
  // From here on the set is new to the picture and takes its holds; a shared duplicate never gets
  // this far.
  h264_ref_set_hold(set);
  if (set->slice_type != 2) {
    for (int v = 0; v < set->view_count; v++) {
      h264_slice_ref_table* t = h264_slice_ref_table_get(ctx);
      if (!t) {
        h264_ref_set_put(set);
        return H264_ERR_INSUFFICIENT_MEMORY;
      }
      // Attached at once, so that when the request for a later view fails no table is known only
      // to this loop.
      set->tables[v] = t;
      fill_table(set, v, t);
    }
  }
  // Field macroblocks of an MBAFF frame address each field of a reference separately, which
  // doubles the counts: 3 active frames give num_ref 3 and 6.
  const int mbaff = set->view_count == 3 ? 2 : 1;
  for (int v = 0; v < set->view_count; v++) {
    h264_kernel_view& k = set->views[v];
    // Starts from the picture's view for planes and strides, so fill_picture_views must have run.
    // The words a slice may change are then overwritten.
    k = pic->views[v];
    // The picture's bits come from its first slice, and the weighted bit from any slice so far, so
    // they are cleared before this slice's own values go in.
    k.pic_flags = (pic->flags & ~(H264_PIC_DIRECT_SPATIAL | H264_PIC_DEBLOCK_IDC0 |
                                  H264_PIC_DEBLOCK_IDC2 | H264_PIC_WEIGHTED)) |
                  (set->direct_spatial ? uint32_t{H264_PIC_DIRECT_SPATIAL} : 0u) |
                  deblock_flags(set->deblock_idc) |
                  (set->weight_mode == H264_WEIGHTS_EXPLICIT ? uint32_t{H264_PIC_WEIGHTED} : 0u);
    k.dequant_tables = sh->pps->dequant;
    k.filter_offset_a = set->filter_offset_a;
    k.filter_offset_b = set->filter_offset_b;
    k.chroma_qp_offset = sh->pps->chroma_qp_index_offset;
    k.chroma_qp_offset2 = sh->pps->second_chroma_qp_index_offset;
    k.inter_intra_mode = sh->pps->constrained_intra_pred_flag ? -128 : 2;
    k.num_ref[0] = set->active[0];
    k.num_ref[1] = static_cast<uint8_t>(set->active[0] * mbaff);
    k.num_ref[2] = set->active[1];
    k.num_ref[3] = static_cast<uint8_t>(set->active[1] * mbaff);
    k.ref_table = set->tables[v];
  }
  // Accumulates over the picture: one slice with explicit weights sets the bit, and later slices
  // without them leave it set.
  if (set->weight_mode == H264_WEIGHTS_EXPLICIT) pic->flags |= H264_PIC_WEIGHTED;
  // The set joins the picture last, when its tables and views are complete.
  set->index = static_cast<uint8_t>(pic->set_count);
  pic->sets[pic->set_count++] = set;
  *out = set;
  return H264_OK;
}

// The picture's own views: rows and strides of its planes and the words of
// its first slice's parameter sets.
void fill_picture_views(h264_picture* pic) {
  const h264_frame_job* j = pic->job;
  const h264_frame_store* fs = j->store;
  const h264_slice_header* sh = pic->slice_header;
  const int count = (pic->flags & H264_PIC_MBAFF) ? 3 : 1;
  for (int v = 0; v < count; v++) {
    h264_kernel_view& k = pic->views[v];
    // Reference counts and table stay cleared until copy_first_set_words fills them from the first
    // set.
    k = h264_kernel_view{};
    k.pic = pic;
    k.pic_flags = pic->flags;
    k.dequant_tables = pic->pps->dequant;
    k.col_ofs_y = j->geometry->luma_cols;
    k.col_ofs_c = j->geometry->chroma_cols;
    k.filter_offset_a = sh->filter_offset_a;
    k.filter_offset_b = sh->filter_offset_b;
    k.chroma_qp_offset = pic->pps->chroma_qp_index_offset;
    k.chroma_qp_offset2 = pic->pps->second_chroma_qp_index_offset;
    k.inter_intra_mode = pic->pps->constrained_intra_pred_flag ? -128 : 2;
    // -1 selects frame rows. A field picture has view 0 only and uses its parity; views 1 and 2 of
    // an MBAFF frame are the top and bottom field.
    int q = -1;
    if (pic->flags & H264_PIC_FIELD) q = parity_of(pic);
    if (v > 0) q = v - 1;
    // A picture is decoded at the reconstruction origin, also a second
    // field whose first field's finish moved the frame's output view to the
    // shifted origin (its rows are the other parity's).
    if (q < 0) {
      k.rows_y = fs->frame[H264_FS_Y];
      k.rows_cb = fs->frame[H264_FS_CB];
      k.rows_cr = fs->frame[H264_FS_CR];
      k.stride_y = fs->luma_stride;
      k.stride_c = fs->chroma_stride;
    } else {
      k.rows_y = fs->frame[H264_FS_Y_TOP + q];
      k.rows_cb = fs->frame[H264_FS_CB_TOP + q];
      k.rows_cr = fs->frame[H264_FS_CR_TOP + q];
      // Rows of one field lie two frame rows apart in memory.
      k.stride_y = 2 * fs->luma_stride;
      k.stride_c = 2 * fs->chroma_stride;
    }
  }
}

// Needs sets[0], so it runs only after build_set has succeeded for the first slice.
void copy_first_set_words(h264_picture* pic) {
  const h264_ref_set* set = pic->sets[0];
  for (int v = 0; v < set->view_count; v++) {
    pic->views[v].num_ref[0] = set->views[v].num_ref[0];
    pic->views[v].num_ref[1] = set->views[v].num_ref[1];
    pic->views[v].num_ref[2] = set->views[v].num_ref[2];
    pic->views[v].num_ref[3] = set->views[v].num_ref[3];
    pic->views[v].ref_table = set->views[v].ref_table;
  }
  // Reported in vela_frame_info: list 0 led by a long-term frame.
  const h264_ref_entry& e = set->lists[0][0];
  // An even long-term index gives 2, an odd one 3; in all other cases selection is left as it was.
  if (set->active[0] && e.marking == 2 && pic->poc > 1)
    pic->selection = (e.job->long_term_frame_idx & 1) ? 3 : 2;
}

// Gap and loss checks before the first field or frame (7.4.3 frame_num,
// 8.2.5.2).
int32_t check_frame_num(h264_picture* pic, const h264_picture* prev) {
  if ((pic->flags & H264_PIC_IDR) || !prev) return H264_OK;
  const h264_frame_job* pj = prev->job;
  // A previous reference picture that was dropped before its marking.
  const int pp = (prev->flags & H264_PIC_FIELD) ? parity_of(prev) : 0;
  // Losing the reference does not stop the start: the word is set and the frame_num check goes on.
  if (pj->field_marking[pp] == 0) pic->refs_lost = 1;
  const int32_t max = max_frame_num(pic->sps);
  const int32_t prev_num = pj->frame_num;
  const int32_t frame_num = pic->slice_header->frame_num;
  // The modulo covers the wrap: with a maximum of 16, frame_num 0 directly follows 15. An equal
  // number is no gap either, as with the second field of a frame.
  if (frame_num == prev_num || frame_num == (prev_num + 1) % max) return H264_OK;
  if (!pic->sps->gaps_in_frame_num_value_allowed_flag) {
    pic->refs_lost = 1;
    return H264_OK;
  }
  return fill_frame_num_gap(pic, prev_num);
}

h264_picture* previous_reference(const h264_ctx* ctx) {
  h264_picture* last = ctx->last_started;
  if (!last) return nullptr;
  // A non-reference picture passes on its own link, so one step always reaches the latest
  // reference picture.
  return (last->flags & H264_PIC_REFERENCE) ? last : last->prev_ref;
}

// Step 9 of picture start: the context keeps the new picture; the old one's
// hold moves to the new picture's link or is dropped.
void link_started(h264_picture* pic, h264_picture* prev) {
  h264_ctx* ctx = pic->node.ctx;
  h264_picture* old = ctx->last_started;
  // Taken before any release below: a second field shares its frame job with the old picture, and
  // the count must not drop to zero in between.
  h264_frame_job_hold_record(pic->job);
  pic->prev_ref = prev;
  if (old) {
    // Example: reference A, non-reference b, reference C. Starting b moves the context's hold on A
    // into b's link. Starting C moves that link on to C and releases b. The picture after C finds
    // old == prev and drops C's link to A, so links never chain.
    if (old == prev) {
      if (h264_picture* p = old->prev_ref) {
        old->prev_ref = nullptr;
        h264_frame_job_release_record(p->job);
      }
    } else {
      old->prev_ref = nullptr;  // its hold passed to pic->prev_ref
      h264_frame_job_release_record(old->job);
    }
  }
  ctx->last_started = pic;
}

void anchor_flags(h264_picture* pic) {
  h264_ctx* ctx = pic->node.ctx;
  const int64_t p = pic->poc, a = ctx->poc_anchor;
  if (pic->flags & H264_PIC_IDR) return;
  // A B first slice where the rule makes an anchor is a low-delay B picture.
  if ((p >= a || a - p >= 64) && pic->slice_header->slice_type != 1)
    pic->flags |= H264_PIC_NEW_ANCHOR;
  else
    pic->flags |= H264_PIC_BELOW_ANCHOR;
}

int32_t start_common(h264_picture* pic, h264_picture* prev) {
  h264_ctx* ctx = pic->node.ctx;
  // The link to prev is tentative until success: no hold is taken before.
  decode_poc(pic, prev);
  // Comes before the lists are built, because filling a gap adds frames that they may refer to.
  if (const int32_t r = check_frame_num(pic, prev)) return r;
  // Must precede fill_picture_views, which copies the picture's flags into its views.
  anchor_flags(pic);
  fill_picture_views(pic);
  h264_ref_set* set = nullptr;
  if (const int32_t r = build_set(pic, pic->slice_header, &set)) return r;
  copy_first_set_words(pic);
  // The anchor and last_started change only after the last step that can fail, so a failed start
  // leaves both as they were.
  if (pic->flags & (H264_PIC_IDR | H264_PIC_NEW_ANCHOR)) ctx->poc_anchor = pic->poc;
  link_started(pic, prev);
  return H264_OK;
}

}  // namespace

int32_t h264_start_picture(h264_picture* pic) {
  h264_ctx* ctx = pic->node.ctx;
  h264_slice_header* sh = pic->slice_header;
  h264_sps_addref(sh->sps);
  pic->sps = sh->sps;
  h264_pps_addref(sh->pps);
  pic->pps = sh->pps;
  pic->group_map = h264_slice_group_map_get(pic);
  if (!pic->group_map) return H264_ERR_INSUFFICIENT_MEMORY;
  const h264_sps* sps = pic->sps;
  const h264_pps* pps = pic->pps;
  h264_frame_job* job = pic->job;
  // Only these two bits survive from the caller; everything else is derived from the headers
  // again.
  uint32_t f = pic->flags & (H264_PIC_REFERENCE | H264_PIC_IDR);
  if (sh->field_pic_flag) {
    // Despite its name, H264_PIC_FIRST goes with the top field whatever the decoding order; a
    // bottom field gets H264_PIC_BOTTOM.
    f |= H264_PIC_FIELD | (sh->bottom_field_flag ? H264_PIC_BOTTOM : H264_PIC_FIRST);
    // The pair's other picture takes the other parity.
    for (h264_picture* o : job->pics)
      if (o && o != pic)
        o->flags = (o->flags & ~3u) | (sh->bottom_field_flag ? H264_PIC_FIRST : H264_PIC_BOTTOM);
    pic->mb_total = job->geometry->mbs_per_layer;
  } else {
    f |= H264_PIC_FIRST | (sps->mb_adaptive_frame_field_flag ? H264_PIC_MBAFF : H264_PIC_FRAME);
    pic->mb_total = job->geometry->mbs_total;
  }
  if (pps->constrained_intra_pred_flag) f |= H264_PIC_CONSTRAINED_INTRA;
  if (pps->transform_8x8_mode_flag) f |= H264_PIC_TRANSFORM_8X8;
  if (sps->direct_8x8_inference_flag) f |= H264_PIC_DIRECT_8X8_INFERENCE;
  if (sps->qpprime_y_zero_transform_bypass_flag) f |= H264_PIC_TRANSFORM_BYPASS;
  // This bit and the deblocking bits describe the first slice only; build_set replaces them in
  // each set's views.
  if (sh->direct_spatial_mv_pred_flag) f |= H264_PIC_DIRECT_SPATIAL;
  f |= deblock_flags(sh->disable_deblocking_filter_idc);
  if (pps->num_slice_groups == 1) f |= H264_PIC_ONE_SLICE_GROUP;
  if (pps->entropy_coding_mode_flag) f |= H264_PIC_CABAC;
  pic->flags = f;
  job->frame_num = sh->frame_num;
  return start_common(pic, previous_reference(ctx));
}

int32_t h264_start_second_field(h264_picture* pic) {
  h264_ctx* ctx = pic->node.ctx;
  // Needs the first field to be the last started picture: SPS, PPS and slice-group map are taken
  // from it, each with a reference of its own.
  h264_picture* first = ctx->last_started;
  h264_slice_header* sh = pic->slice_header;
  h264_sps_addref(first->sps);
  pic->sps = first->sps;
  h264_pps_addref(first->pps);
  pic->pps = first->pps;
  h264_slice_group_map_addref(first->group_map);
  pic->group_map = first->group_map;
  pic->mb_total = pic->job->geometry->mbs_per_layer;
  // The mask drops the first field's parity, IDR, anchor and weighted bits, which this field
  // settles for itself, and keeps the mode bits. The direct and deblocking bits are the first
  // field's too, until build_set puts in those of the slice.
  pic->flags = (pic->flags & (H264_PIC_REFERENCE | H264_PIC_IDR)) | H264_PIC_SECOND_FIELD |
               (sh->bottom_field_flag ? H264_PIC_BOTTOM : H264_PIC_FIRST) |
               (first->flags & 0x3ffa28u) | H264_PIC_FIELD;
  // A reference first field is itself the previous reference picture of the second.
  return start_common(pic, (first->flags & H264_PIC_REFERENCE) ? first : first->prev_ref);
}

// For slices after the first; the picture must have been started, as its views are the base of the
// new set's. The result may be a set that earlier slices already use, so it must not be altered.
int32_t h264_start_slice(h264_picture* pic, const h264_slice_header* sh, h264_ref_set** out) {
  return build_set(pic, sh, out);
}
