// List initialisation and modification (8.2.4) against a plain model of the
// clause over random decoded-picture buffers: short- and long-term frames
// and fields, frame_num wraps, up to 16 frames or 32 fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tests/codec/core/refs_fixture.h"

namespace core_test {
namespace {

// The frame index also selects the codec's job in the test's `jobs` vector, which is filled in the
// same order. Equality compares frame, parity and kind together; modify() uses it to find a
// picture's old place and init() to compare the two lists.
struct mref {
  int frame;   // index into the model's frames
  int parity;  // -1 frame, 0 top, 1 bottom
  int kind;    // 1 short-term, 2 long-term
  bool operator==(const mref&) const = default;
};

// mark[0] is the top field and mark[1] the bottom: 0 unused, 1 short-term, 2 long-term, the values
// that mref::kind is matched against. lt_idx is filled in for short-term frames too and counts
// only where a mark is 2.
struct mframe {
  int frame_num, top, bottom, lt_idx;
  int mark[2];
};

struct model {
  std::vector<mframe> f;
  bool field;
  int parity, frame_num, max_frame_num;
  int64_t poc;

  // A frame_num above the current one dates from before the wrap, so it counts below zero: with 16
  // values and current 3, frame 14 becomes -2 and frame 2 stays 2.
  int64_t wrap(int i) const {
    return f[i].frame_num > frame_num ? f[i].frame_num - max_frame_num : f[i].frame_num;
  }
  // PicOrderCnt over the fields marked `kind` (0: any reference).
  int64_t fpoc(int i, int kind) const {
    // With one matching field the frame takes that field's count, with both the smaller. init()
    // passes 1 for field pictures, so a long-term field does not influence where its short-term
    // partner is sorted.
    const bool t = kind ? f[i].mark[0] == kind : f[i].mark[0] != 0;
    const bool b = kind ? f[i].mark[1] == kind : f[i].mark[1] != 0;
    if (t && !b) return f[i].top;
    if (b && !t) return f[i].bottom;
    return std::min(f[i].top, f[i].bottom);
  }
  // PicNum / LongTermPicNum of a reference (8.2.4.1).
  int64_t num(const mref& r) const {
    // Fields of the current parity get the odd numbers. For a wrapped frame_num of 3 the
    // same-parity field is 7 and the opposite one 6; for -2 they are -3 and -4.
    const int64_t base = r.kind == 2 ? f[r.frame].lt_idx : wrap(r.frame);
    if (r.parity < 0) return base;
    return 2 * base + (r.parity == parity ? 1 : 0);
  }
  // A frame picture can use a frame only when both fields carry the same kind. A field picture
  // looks at the fields separately, so marks {1, 2} give one candidate to each kind.
  std::vector<mref> all(int kind) const {
    std::vector<mref> v;
    for (int i = 0; i < static_cast<int>(f.size()); i++) {
      if (!field) {
        if (f[i].mark[0] == kind && f[i].mark[1] == kind) v.push_back({i, -1, kind});
      } else {
        for (int q = 0; q < 2; q++)
          if (f[i].mark[q] == kind) v.push_back({i, q, kind});
      }
    }
    return v;
  }
  // 8.2.4.2.5 from an ordered list of frame indices.
  std::vector<mref> fields_of(const std::vector<int>& frames, int kind) const {
    std::vector<mref> same, other, out;
    for (int i : frames) {
      if (f[i].mark[parity] == kind) same.push_back({i, parity, kind});
      if (f[i].mark[1 - parity] == kind) other.push_back({i, 1 - parity, kind});
    }
    // The parities take turns, starting with the current one; an unmarked field was skipped above
    // and leaves no hole. When one side runs out, the rest of the other follows in order: S0 S1 S2
    // against O0 gives S0 O0 S1 S2.
    size_t a = 0, b = 0;
    while (a < same.size() || b < other.size()) {
      if (a < same.size())
        out.push_back(same[a++]);
      else {
        while (b < other.size()) out.push_back(other[b++]);
        break;
      }
      if (b < other.size())
        out.push_back(other[b++]);
      else {
        while (a < same.size()) out.push_back(same[a++]);
        break;
      }
    }
    return out;
  }
  std::vector<int> frames(int kind) const {
    std::vector<int> v;
    for (int i = 0; i < static_cast<int>(f.size()); i++) {
      const bool in = field ? (f[i].mark[0] == kind || f[i].mark[1] == kind)
                            : (f[i].mark[0] == kind && f[i].mark[1] == kind);
      if (in) v.push_back(i);
    }
    return v;
  }
  void init(bool b_slice, std::vector<mref>* l0, std::vector<mref>* l1) const {
    std::vector<int> st = frames(1), lt = frames(2);
    std::stable_sort(lt.begin(), lt.end(), [&](int x, int y) { return f[x].lt_idx < f[y].lt_idx; });
    auto expand = [&](const std::vector<int>& v, int kind) {
      std::vector<mref> out;
      if (field) return fields_of(v, kind);
      for (int i : v) out.push_back({i, -1, kind});
      return out;
    };
    if (!b_slice) {
      std::stable_sort(st.begin(), st.end(), [&](int x, int y) { return wrap(x) > wrap(y); });
      *l0 = expand(st, 1);
      for (const mref& r : expand(lt, 2)) l0->push_back(r);
      return;
    }
    std::vector<int> before, after;
    // The test draws an odd poc and even field counts, so no reference ties with the current
    // picture here.
    for (int i : st) (fpoc(i, field ? 1 : 0) <= poc ? before : after).push_back(i);
    std::stable_sort(before.begin(), before.end(),
                     [&](int x, int y) { return fpoc(x, field ? 1 : 0) > fpoc(y, field ? 1 : 0); });
    std::stable_sort(after.begin(), after.end(),
                     [&](int x, int y) { return fpoc(x, field ? 1 : 0) < fpoc(y, field ? 1 : 0); });
    std::vector<int> o0 = before, o1 = after;
    o0.insert(o0.end(), after.begin(), after.end());
    o1.insert(o1.end(), before.begin(), before.end());
    *l0 = expand(o0, 1);
    *l1 = expand(o1, 1);
    for (const mref& r : expand(lt, 2)) l0->push_back(r), l1->push_back(r);
    // Long-term entries are already appended and nothing has been cut yet, so the comparison
    // covers the whole lists. They come out equal when the short-term references all lie on one
    // side of poc.
    if (l1->size() > 1 && *l1 == *l0) std::swap((*l1)[0], (*l1)[1]);
  }
  // 8.2.4.3 with whole-list operations; false when a command misses.
  bool modify(const std::vector<h264_mod_cmd>& cmds, size_t active, std::vector<mref>* l) const {
    if (l->size() > active) l->resize(active);
    const int64_t max_pic = field ? 2 * max_frame_num : max_frame_num;
    // Field picture numbers are doubled: frame_num 5 gives 11 out of 32, where a frame has 5 out
    // of 16.
    const int64_t curr = field ? 2 * frame_num + 1 : frame_num;
    int64_t pred = curr;
    size_t idx = 0;
    bool ok = true;
    for (const h264_mod_cmd& c : cmds) {
      if (idx >= active || c.modification_of_pic_nums_idc == 3) break;
      std::vector<mref> cands;
      int64_t want;
      if (c.modification_of_pic_nums_idc < 2) {
        // abs_diff_pic_num_minus1 lies in 0..MaxPicNum - 1 (7.4.3.1).
        if (c.abs_diff_pic_num > max_pic) {
          // The command is skipped before pred changes, so the next one still counts from the
          // previous number. Frame rounds get here with drawn differences of 17 to 32.
          ok = false;
          continue;
        }
        // pred keeps the value folded into 0..max_pic - 1, while want is the signed number that
        // num() yields. From 3 with difference 5, -2 folds to 14, which is above the current 3, so
        // -2 is searched for. pred moves even if that search fails.
        int64_t nw = c.modification_of_pic_nums_idc == 0 ? pred - c.abs_diff_pic_num
                                                         : pred + c.abs_diff_pic_num;
        nw = ((nw % max_pic) + max_pic) % max_pic;
        pred = nw;
        want = nw > curr ? nw - max_pic : nw;
        cands = all(1);
      } else {
        want = c.long_term_pic_num;
        cands = all(2);
      }
      auto it =
          std::find_if(cands.begin(), cands.end(), [&](const mref& r) { return num(r) == want; });
      if (it == cands.end()) {
        ok = false;
        continue;
      }
      const mref pic = *it;
      // Searching from idx leaves the entries placed by earlier commands alone. With C wanted at
      // index 0, [A B C D] becomes [C A B D]. A picture that had been cut off makes the list one
      // longer, and the resize below drops the tail.
      auto old = std::find(l->begin() + idx, l->end(), pic);
      if (old != l->end()) l->erase(old);
      l->insert(l->begin() + idx, pic);
      idx++;
      if (l->size() > active) l->resize(active);
    }
    return ok;
  }
};

class ListModel : public RefsTest, public ::testing::WithParamInterface<int> {};

TEST_P(ListModel, MatchesTheClause) {
  std::mt19937 rng(GetParam());
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int max_frame_num = 16;
  for (int round = 0; round < 150; round++) {
    model m;
    m.field = pick(0, 1);
    m.parity = m.field ? pick(0, 1) : 0;
    m.frame_num = pick(0, max_frame_num - 1);
    m.max_frame_num = max_frame_num;
    m.poc = pick(-40, 40) * 2 + 1;
    const bool b_slice = pick(0, 1);
    // Without the current frame_num 15 distinct values remain, enough for the largest buffer drawn
    // below, and the picture numbers within a kind stay unique.
    std::vector<int> nums;
    for (int n = 0; n < max_frame_num; n++)
      if (n != m.frame_num) nums.push_back(n);
    std::shuffle(nums.begin(), nums.end(), rng);
    std::vector<int> pocs;
    for (int k = -40; k < 40; k++) pocs.push_back(2 * k);
    std::shuffle(pocs.begin(), pocs.end(), rng);
    std::vector<int> lt_idx = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    std::shuffle(lt_idx.begin(), lt_idx.end(), rng);
    const int frames = pick(1, 15);
    for (int i = 0; i < frames; i++) {
      mframe x{nums[i], pocs[2 * i], pocs[2 * i + 1], lt_idx[i], {0, 0}};
      const int kind = pick(0, 3) == 0 ? 2 : 1;
      if (m.field) {
        x.mark[0] = pick(0, 2);
        x.mark[1] = pick(0, 2);
        // Both draws can be 0, and a frame without a marked field would be no reference, so one
        // field is given a mark.
        if (!x.mark[0] && !x.mark[1]) x.mark[pick(0, 1)] = kind;
      } else {
        x.mark[0] = x.mark[1] = kind;
      }
      m.f.push_back(x);
    }
    // The codec's buffer, the same frames in the same order.
    std::vector<h264_frame_job*> jobs;
    for (const mframe& x : m.f) {
      h264_frame_job* j = h264_frame_job_get(ctx, 4, 4, 1, 0);
      ASSERT_TRUE(j);
      j->frame_num = x.frame_num;
      j->top_poc = x.top;
      j->bottom_poc = x.bottom;
      j->long_term_frame_idx = x.lt_idx;
      j->field_marking[0] = x.mark[0];
      j->field_marking[1] = x.mark[1];
      h264_refs::dpb_append(ctx, j);
      h264_frame_job_release_work(j);
      jobs.push_back(j);
    }
    pic_spec s;
    s.type = b_slice ? 1 : 0;
    s.frame_num = m.frame_num;
    s.field = m.field ? 1 + m.parity : 0;
    s.active0 = pick(1, 16);
    s.active1 = b_slice ? pick(1, 16) : 0;
    for (int l = 0; l < (b_slice ? 2 : 1); l++) {
      const int n = pick(0, 4);
      for (int k = 0; k < n; k++) {
        const int idc = pick(0, 2);
        // Differences go up to 32, past the MaxPicNum of 16 in frame rounds, and long-term numbers
        // up to 33, past the largest possible 2 * 15 + 1 = 31. Some commands therefore miss, and
        // the damaged result is compared too.
        s.mod[l].push_back(mod(idc, idc < 2 ? pick(1, 2 * max_frame_num) : pick(0, 33)));
      }
      if (n) s.mod[l].push_back(mod(3, 0));
    }
    h264_frame_job* cur_job = h264_frame_job_get(ctx, 4, 4, 1, 0);
    ASSERT_TRUE(cur_job);
    ASSERT_EQ(h264_frame_job_add_pictures(cur_job, false), 0);
    h264_picture* pic = cur_job->pics[0];
    pic->slice_header = header(s);
    pic->flags = H264_PIC_REFERENCE | (m.field ? H264_PIC_FIELD : H264_PIC_FRAME) |
                 (m.parity ? H264_PIC_BOTTOM : H264_PIC_FIRST);
    h264_sps_addref(sps);
    pic->sps = sps;
    pic->poc = static_cast<int32_t>(m.poc);
    h264_ref_set* set = h264_ref_set_get(ctx);
    ASSERT_TRUE(set);
    set->pic = pic;
    set->slice_type = static_cast<uint8_t>(s.type);
    set->active[0] = static_cast<uint8_t>(s.active0);
    set->active[1] = static_cast<uint8_t>(s.active1);
    const auto status = h264_refs::build_lists(pic, pic->slice_header, set);

    std::vector<mref> l[2];
    m.init(b_slice, &l[0], &l[1]);
    bool ok = true;
    bool empty = false;
    // An empty list ends the loop before the padding, because back() needs an entry.
    for (int k = 0; k < (b_slice ? 2 : 1); k++) {
      if (l[k].empty()) {
        empty = true;
        break;
      }
      ok &= m.modify(s.mod[k], k ? s.active1 : s.active0, &l[k]);
      // Padding comes after the commands: [A B] with 4 active becomes [A B B B].
      const size_t active = k ? s.active1 : s.active0;
      while (l[k].size() < active) l[k].push_back(l[k].back());
    }
    testing::Message dump;
    dump << "seed " << GetParam() << " round " << round << (m.field ? " field" : " frame")
         << (b_slice ? " B" : " P") << " poc " << m.poc << " frame_num " << m.frame_num << "\n";
    for (const mframe& x : m.f)
      dump << " [" << x.frame_num << " " << x.top << "/" << x.bottom << " m" << x.mark[0]
           << x.mark[1] << " lt" << x.lt_idx << "]";
    for (int k = 0; k < 2; k++) {
      dump << "\n mods " << k << ":";
      for (const h264_mod_cmd& c : s.mod[k])
        dump << " " << int(c.modification_of_pic_nums_idc) << ":" << c.abs_diff_pic_num << "/"
             << c.long_term_pic_num;
      dump << " active " << int(set->active[k]) << "\n model " << k << ":";
      for (const mref& r : l[k]) dump << " " << m.f[r.frame].frame_num << "/" << r.parity;
      dump << "\n codec " << k << ":";
      for (int i = 0; i < set->active[k]; i++)
        dump << " " << set->lists[k][i].job->frame_num << "/" << set->lists[k][i].structure - 1;
    }
    SCOPED_TRACE(dump);
    if (empty) {
      EXPECT_EQ(status, h264_refs::LISTS_EMPTY);
    } else {
      EXPECT_EQ(status, ok ? h264_refs::LISTS_OK : h264_refs::LISTS_DAMAGED);
      for (int k = 0; k < (b_slice ? 2 : 1); k++) {
        for (int i = 0; i < set->active[k]; i++) {
          const h264_ref_entry& e = set->lists[k][i];
          const mref& r = l[k][i];
          ASSERT_EQ(e.job, jobs[r.frame]) << "list " << k << " entry " << i;
          // The codec counts structure from 0 for a frame, 1 top, 2 bottom, one more than the
          // model's parity.
          ASSERT_EQ(e.structure, r.parity + 1) << "list " << k << " entry " << i;
          ASSERT_EQ(e.marking, r.kind);
        }
      }
    }
    set->pic = nullptr;
    h264_ref_set_put(set);
    h264_frame_job_release_work(cur_job);
    // The next round appends its own frames to the same ctx, so the buffer has to be empty again.
    release_all();
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ListModel, ::testing::Values(1, 2, 3, 4));

}  // namespace
}  // namespace core_test
