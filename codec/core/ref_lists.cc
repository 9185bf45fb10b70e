// Reference picture lists of one slice (8.2.4): initialisation from the
// decoded-picture buffer, modification (8.2.4.3), the damage checks and the
// explicit weights of each entry.
#include "codec/core/refs_internal.h"

namespace h264_refs {
namespace {

// Turns the marked frames of the decoded-picture buffer into the reference entries of a P or B
// slice. build_lists collects the slice's numbers in a slice_refs, init_lists sorts the buffer
// into the default order, and each list is then cut to its active size before modify applies the
// header's commands. What is left is padded, checked for damage and given weights. The buffer is
// only read here, so the result depends on the markings that stand at the time of the call.
// Structure 0 means a frame and 1 + parity a field; marking 1 is short-term and 2 long-term.
constexpr int kMaxCand = 34;  // the buffer holds at most 17 frames

struct cand {
  h264_frame_job* job;
  int32_t key;
};

struct cand_list {
  cand c[kMaxCand];
  int n = 0;
  void add(h264_frame_job* j, int32_t key) {
    if (n < kMaxCand) c[n++] = cand{j, key};
  }
  // Stable insertion sort on the 32-bit keys.
  void sort(bool descending) {
    for (int i = 1; i < n; i++) {
      const cand v = c[i];
      int k = i;
      // The comparison is strict, so candidates with equal keys keep their buffer order.
      while (k > 0 && (descending ? c[k - 1].key < v.key : c[k - 1].key > v.key)) {
        c[k] = c[k - 1];
        k--;
      }
      c[k] = v;
    }
  }
};

struct ref_list {
  // An initial list may be longer than the active size, since one frame can supply two fields and
  // the cut comes later, in build_lists. Both add and append drop what exceeds their limit and
  // leave the last slot free.
  h264_ref_entry e[2 * H264_REF_VALUES + 1];
  int n = 0;
  void add(h264_frame_job* j, int structure, int marking) {
    if (n >= 2 * H264_REF_VALUES) return;
    h264_ref_entry& x = e[n++];
    x = h264_ref_entry{};
    x.job = j;
    x.structure = structure;
    x.marking = marking;
    x.top_poc = j->top_poc;
    x.bottom_poc = j->bottom_poc;
    x.poc = structure ? field_poc(j, structure - 1) : frame_poc(j);
  }
  void append(const ref_list& o) {
    for (int i = 0; i < o.n && n < 2 * H264_REF_VALUES; i++) e[n++] = o.e[i];
  }
};

bool same_ref(const h264_ref_entry& a, const h264_ref_entry& b) {
  return a.job == b.job && a.structure == b.structure && a.marking == b.marking;
}

void frames_to_list(const cand_list& f, int marking, ref_list* out) {
  for (int i = 0; i < f.n; i++) out->add(f.c[i].job, 0, marking);
}

// 8.2.4.2.5: fields of alternating parity, the current parity first, taken
// from the frames in order; when one parity runs out the other follows.
void alternate(const cand_list& f, int parity, int marking, ref_list* out) {
  // Each parity has its own cursor. With parity 0 and frames A (both fields marked), B (bottom
  // only) and C (both), the result is A top, A bottom, C top, B bottom; the top cursor has then
  // run out and C bottom follows.
  int idx[2] = {0, 0};
  int want = parity;
  for (;;) {
    while (idx[want] < f.n && f.c[idx[want]].job->field_marking[want] != marking) idx[want]++;
    if (idx[want] >= f.n) {
      const int other = 1 - want;
      for (; idx[other] < f.n; idx[other]++)
        if (f.c[idx[other]].job->field_marking[other] == marking)
          out->add(f.c[idx[other]].job, 1 + other, marking);
      return;
    }
    out->add(f.c[idx[want]++].job, 1 + want, marking);
    want = 1 - want;
  }
}

struct slice_refs {
  h264_ctx* ctx;
  h264_picture* pic;
  const h264_slice_header* sh;
  bool field;
  int parity;
  int32_t frame_num;
  int32_t max_frame_num;
  int32_t poc;
};

bool short_frame(const h264_frame_job* j) {
  return j->field_marking[0] == 1 && j->field_marking[1] == 1;
}
bool long_frame(const h264_frame_job* j) {
  return j->field_marking[0] == 2 && j->field_marking[1] == 2;
}
// One marked field is enough for field decoding; alternate and find_pic test the individual fields
// again.
bool has_marking(const h264_frame_job* j, int m) {
  return j->field_marking[0] == m || j->field_marking[1] == m;
}

// 8.2.4.2.1 - 8.2.4.2.5 into lists 0 and 1 (untruncated, the list-1 swap
// done).
void init_lists(const slice_refs& s, bool two_lists, ref_list* l0, ref_list* l1) {
  cand_list st, lt;
  for (h264_frame_job* j : VELA_LIST_EACH(&s.ctx->dpb, h264_frame_job, dpb_link)) {
    // Inferred frames have no counts: they are not candidates of B lists.
    if (two_lists && j->non_existing) continue;
    // The sort key is the picture order count for B lists and the wrapped frame_num for P lists,
    // where the most recent frame has the largest key and comes first.
    if (s.field ? has_marking(j, 1) : short_frame(j))
      st.add(j, two_lists ? frame_poc(j, s.field ? 1 : 0)
                          : frame_num_wrap(j, s.frame_num, s.max_frame_num));
    if (s.field ? has_marking(j, 2) : long_frame(j)) lt.add(j, j->long_term_frame_idx);
  }
  lt.sort(false);
  if (!two_lists) {
    st.sort(true);
    if (s.field) {
      alternate(st, s.parity, 1, l0);
      alternate(lt, s.parity, 2, l0);
    } else {
      frames_to_list(st, 1, l0);
      frames_to_list(lt, 2, l0);
    }
    return;
  }
  // 8.2.4.2.3, 8.2.4.2.4: before (count <= current, descending) and after
  // (ascending).
  cand_list before, after;
  for (int i = 0; i < st.n; i++) {
    // An equal count belongs to the first group. With a current count of 8, keys 4, 8 and 12 give
    // before = 8, 4 and after = 12, so list 0 starts 8, 4, 12 and list 1 starts 12, 8, 4.
    if (st.c[i].key <= s.poc)
      before.add(st.c[i].job, st.c[i].key);
    else
      after.add(st.c[i].job, st.c[i].key);
  }
  before.sort(true);
  after.sort(false);
  cand_list f0, f1;
  for (int i = 0; i < before.n; i++) f0.add(before.c[i].job, 0);
  for (int i = 0; i < after.n; i++) f0.add(after.c[i].job, 0), f1.add(after.c[i].job, 0);
  for (int i = 0; i < before.n; i++) f1.add(before.c[i].job, 0);
  if (s.field) {
    alternate(f0, s.parity, 1, l0);
    alternate(f1, s.parity, 1, l1);
    ref_list lt_fields;
    alternate(lt, s.parity, 2, &lt_fields);
    l0->append(lt_fields);
    l1->append(lt_fields);
  } else {
    frames_to_list(f0, 1, l0);
    frames_to_list(f1, 1, l1);
    frames_to_list(lt, 2, l0);
    frames_to_list(lt, 2, l1);
  }
  // The lists coincide when, for instance, no picture follows the current one in output order. The
  // comparison needs the full lists: after the cut in build_lists, lists that differ only beyond
  // the active size would look equal and be swapped wrongly.
  if (l1->n > 1 && l1->n == l0->n) {
    bool equal = true;
    for (int i = 0; i < l0->n && equal; i++) equal = same_ref(l0->e[i], l1->e[i]);
    if (equal) {
      const h264_ref_entry t = l1->e[0];
      l1->e[0] = l1->e[1];
      l1->e[1] = t;
    }
  }
}

// The short-term (long-term) picture with this PicNum (LongTermPicNum) among
// the buffer's references; false when there is none.
bool find_pic(const slice_refs& s, bool long_term, int64_t num, ref_list* out) {
  const int m = long_term ? 2 : 1;
  for (h264_frame_job* j : VELA_LIST_EACH(&s.ctx->dpb, h264_frame_job, dpb_link)) {
    const int64_t base =
        long_term ? j->long_term_frame_idx : frame_num_wrap(j, s.frame_num, s.max_frame_num);
    if (!s.field) {
      if ((long_term ? long_frame(j) : short_frame(j)) && base == num) {
        out->add(j, 0, m);
        return true;
      }
      continue;
    }
    for (int q = 0; q < 2; q++) {
      // A field of the current parity has the odd number: base 3 is 7 for the same parity and 6
      // for the opposite one.
      if (j->field_marking[q] == m && 2 * base + (q == s.parity ? 1 : 0) == num) {
        out->add(j, 1 + q, m);
        return true;
      }
    }
  }
  return false;
}

// 8.2.4.3 on the list cut to `active` entries (room for one more). Returns
// false when a command names a picture that is not there.
bool modify(const slice_refs& s, const h264_mod_list& mod, int active, ref_list* l) {
  if (!mod.ref_pic_list_modification_flag) return true;
  const int64_t max_pic_num = s.field ? 2 * int64_t{s.max_frame_num} : s.max_frame_num;
  const int64_t curr_pic_num = s.field ? 2 * int64_t{s.frame_num} + 1 : s.frame_num;
  int64_t pred = curr_pic_num;
  int ref_idx = 0;
  bool ok = true;
  for (vela_list_node* n = mod.cmds.head; n && ref_idx < active; n = n->next) {
    const h264_mod_cmd* c = h264_mod_cmd_of(n);
    const int idc = c->modification_of_pic_nums_idc;
    if (idc > 2) break;
    ref_list found;
    if (idc < 2) {
      const int64_t diff = c->abs_diff_pic_num;
      // pred stays within 0 to max_pic_num - 1, so with this bound a single addition or
      // subtraction below is enough to wrap the result. A rejected command leaves pred as it was.
      if (diff > max_pic_num) {
        ok = false;
        continue;
      }
      int64_t no_wrap = idc == 0 ? pred - diff : pred + diff;
      if (no_wrap < 0) no_wrap += max_pic_num;
      if (no_wrap >= max_pic_num) no_wrap -= max_pic_num;
      // The prediction moves on even if the picture is not found, because the next command's
      // difference is relative to this number.
      pred = no_wrap;
      // Numbers above the current one belong to the previous frame_num cycle and are negative in
      // the buffer. With a maximum of 16, a current number of 2 and a difference of 5, no_wrap is
      // 13 and pic_num is -3.
      const int64_t pic_num = no_wrap > curr_pic_num ? no_wrap - max_pic_num : no_wrap;
      if (!find_pic(s, false, pic_num, &found)) {
        ok = false;
        continue;
      }
    } else if (!find_pic(s, true, c->long_term_pic_num, &found)) {
      ok = false;
      continue;
    }
    const h264_ref_entry pic = found.e[0];
    if (l->n < active + 1) {
      for (int i = l->n; i < active + 1; i++) l->e[i] = h264_ref_entry{};
      l->n = active + 1;
    }
    // Inserts the picture at ref_idx, then closes the gap left by its old copy. With 3 active
    // entries A B C and a command for C, the shift gives C A B C and the compaction keeps C A B.
    // Without the spare slot the shift would lose the last entry before the duplicate is known.
    for (int c2 = active; c2 > ref_idx; c2--) l->e[c2] = l->e[c2 - 1];
    l->e[ref_idx++] = pic;
    int n_idx = ref_idx;
    for (int c2 = ref_idx; c2 <= active; c2++)
      if (!same_ref(l->e[c2], pic)) l->e[n_idx++] = l->e[c2];
  }
  return ok;
}

bool damaged_ref(const h264_ref_entry& e) {
  for (int q = 0; q < 2; q++) {
    // A field entry is judged by its own field alone, a frame entry by both.
    if (e.structure && e.structure - 1 != q) continue;
    const h264_picture* p = job_picture(e.job, q);
    if (p && p->damaged) return true;
  }
  return false;
}

void fill_weights(const h264_slice_header* sh, int list, int k, h264_ref_entry* e) {
  e->luma_weight = e->cb_weight = e->cr_weight = 128;
  e->luma_offset = e->cb_offset = e->cr_offset = 0;
  const h264_weight_table& w = sh->weights;
  if (!w.entries[list] || k >= w.count[list]) return;
  const h264_weight_entry& x = w.entries[list][k];
  if (x.luma_weight_flag) {
    // Scales the weight to 1/128 units: with a denominator exponent of 5, a weight of 40 becomes
    // 160. The multiplication also handles negative weights; offsets are not scaled.
    e->luma_weight = static_cast<int16_t>(x.luma_weight * (1 << (7 - w.luma_log2_weight_denom)));
    e->luma_offset = x.luma_offset;
  }
  if (x.chroma_weight_flag) {
    const int shift = 7 - w.chroma_log2_weight_denom;
    e->cb_weight = static_cast<int16_t>(x.cb_weight * (1 << shift));
    e->cb_offset = x.cb_offset;
    e->cr_weight = static_cast<int16_t>(x.cr_weight * (1 << shift));
    e->cr_offset = x.cr_offset;
  }
}

}  // namespace

list_status build_lists(h264_picture* pic, const h264_slice_header* sh, h264_ref_set* set) {
  const int lists = set->slice_type == 0 ? 1 : set->slice_type == 1 ? 2 : 0;
  if (!lists) return LISTS_OK;
  // An IDR picture may not refer to earlier pictures, so a P or B slice in it has nothing to build
  // from.
  if (pic->flags & H264_PIC_IDR) return LISTS_EMPTY;
  slice_refs s{pic->node.ctx,
               pic,
               sh,
               (pic->flags & H264_PIC_FIELD) != 0,
               parity_of(pic),
               sh->frame_num,
               max_frame_num(pic->sps),
               pic->poc};
  ref_list init[2];
  init_lists(s, lists == 2, &init[0], &init[1]);
  list_status status = pic->refs_lost ? LISTS_DAMAGED : LISTS_OK;
  for (int l = 0; l < lists; l++) {
    ref_list& r = init[l];
    if (r.n == 0) return LISTS_EMPTY;
    const int active = set->active[l];
    if (r.n > active) r.n = active;
    if (!modify(s, sh->mod[l], active, &r)) status = LISTS_DAMAGED;
    // Counts up to the first blank entry that modify may have left. The list was not empty, so
    // with a nonzero active size n is at least 1 and e[n - 1] exists; A B with 4 active entries
    // becomes A B B B.
    int n = 0;
    while (n < r.n && n < active && r.e[n].job) n++;
    // Entries the lists lack repeat the last one, so nothing reads a hole.
    for (int i = n; i < active; i++) r.e[i] = r.e[n - 1];
    for (int i = 0; i < active; i++) {
      h264_ref_entry& e = set->lists[l][i];
      e = r.e[i];
      // Damage is recorded but does not stop the loop, so the set is complete and the caller can
      // choose to decode with it.
      if (damaged_ref(e)) status = LISTS_DAMAGED;
      fill_weights(sh, l, i, &e);
    }
  }
  return status;
}

}  // namespace h264_refs
