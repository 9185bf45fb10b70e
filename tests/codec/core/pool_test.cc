// Pools, idle trimming, frame-job holds and slice jobs.
#include "codec/core/pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec/core/frame_store.h"
#include "codec/core/geometry.h"
#include "codec/core/mb_info.h"
#include "codec/core/param_sets.h"
#include "tests/codec/core/core_fixture.h"

namespace core_test {
namespace {

// ---------------------------------------------------------------- trimming

// One pooled kind seen from a test: take an object, put it back, count the
// idle ones.
struct Kind {
  // Shown by SCOPED_TRACE, so that a failure in the loop over kinds names the pool it came from.
  const char* name;
  std::function<void*(h264_ctx*)> get;
  std::function<void(void*)> put;
  // Reads the free list of this kind's own pool; the trimming test compares counts before and
  // after a put.
  std::function<int(h264_ctx*)> idle;
};

// A new job starts with one work hold, so a single h264_frame_job_release_work is enough to send
// it back.
h264_frame_job* job_of(h264_ctx* ctx) {
  return h264_frame_job_get(ctx, 6, 4, 1, 0);
}

// Wraps the typed get and put calls in one signature, so that one test body can run the same steps
// on each pool.
std::vector<Kind> kinds() {
  return {
      {"frame job", [](h264_ctx* c) -> void* { return job_of(c); },
       [](void* o) { h264_frame_job_release_work(static_cast<h264_frame_job*>(o)); },
       [](h264_ctx* c) { return c->frame_jobs.free_list.count; }},
      {"frame store",
       [](h264_ctx* c) -> void* {
         h264_mb_geometry* g = h264_mb_geometry_get(c, 6, 4, 1, 0);
         h264_frame_store* fs = h264_frame_store_get(c, g);
         // The store keeps its own reference to the geometry, so the local one can go as soon as
         // the store exists. The information store below works the same way.
         h264_mb_geometry_put(g);
         return fs;
       },
       [](void* o) { h264_frame_store_put(static_cast<h264_frame_store*>(o)); },
       [](h264_ctx* c) { return c->frame_stores.free_list.count; }},
      {"info store",
       [](h264_ctx* c) -> void* {
         h264_mb_geometry* g = h264_mb_geometry_get(c, 6, 4, 1, 0);
         h264_mb_info_store* s = h264_mb_info_store_get(c, g);
         h264_mb_geometry_put(g);
         return s;
       },
       [](void* o) { h264_mb_info_store_put(static_cast<h264_mb_info_store*>(o)); },
       [](h264_ctx* c) { return c->info_stores.free_list.count; }},
      {"picture", [](h264_ctx* c) -> void* { return h264_picture_get(c, nullptr); },
       [](void* o) { h264_picture_put(static_cast<h264_picture*>(o)); },
       [](h264_ctx* c) { return c->pictures.free_list.count; }},
      {"nal unit", [](h264_ctx* c) -> void* { return h264_nal_unit_get(c); },
       [](void* o) { h264_nal_unit_put(static_cast<h264_nal_unit*>(o)); },
       [](h264_ctx* c) { return c->nal_units.free_list.count; }},
      {"reference table", [](h264_ctx* c) -> void* { return h264_slice_ref_table_get(c); },
       [](void* o) { h264_slice_ref_table_put(static_cast<h264_slice_ref_table*>(o)); },
       [](h264_ctx* c) { return c->ref_tables.free_list.count; }},
      {"reference set", [](h264_ctx* c) -> void* { return h264_ref_set_get(c); },
       [](void* o) { h264_ref_set_put(static_cast<h264_ref_set*>(o)); },
       [](h264_ctx* c) { return c->ref_sets.free_list.count; }},
  };
}

// An object is put back at tick put_at, and idle_ms later another put of the same kind runs the
// trim; freed tells whether the first object must be gone by then.
struct TrimCase {
  uint32_t put_at;
  uint32_t idle_ms;
  bool freed;
};

class PoolTrim : public CoreTest, public ::testing::WithParamInterface<TrimCase> {};

// Trimming happens inside a put, so two objects are needed: a grows old on the free list, and
// putting b triggers the check.
TEST_P(PoolTrim, FreesOnlyObjectsIdleLongerThan9999Ms) {
  const TrimCase c = GetParam();
  for (const Kind& k : kinds()) {
    SCOPED_TRACE(k.name);
    set_tick(c.put_at);
    void* a = k.get(ctx);
    // Taken before a goes back, since otherwise the pool could hand out a again and there would be
    // no second object.
    void* b = k.get(ctx);
    ASSERT_TRUE(a && b);
    // Read after both gets, which may themselves have taken objects from the free list.
    const int before = k.idle(ctx);
    k.put(a);
    EXPECT_EQ(k.idle(ctx), before + 1);
    set_tick(c.put_at + c.idle_ms);
    k.put(b);  // trims
    // b has just come back and is always idle here. If a was trimmed the count is before + 1,
    // otherwise before + 2.
    EXPECT_EQ(k.idle(ctx), before + (c.freed ? 1 : 2));
    // Leave nothing idle for the next kind's count.
    set_tick(c.put_at + c.idle_ms + 20000);
    // At this tick, 20000 ms after b was put back, putting d trims whatever else is still idle in
    // this pool.
    void* d = k.get(ctx);
    k.put(d);
  }
}

// 9999 ms is kept and 10000 ms is freed. The two cases at 0xFFFFF000 start 4096 ms before the
// 32-bit tick wraps, so the later tick is small: 9999 - 4096 = 5903. Only an unsigned difference
// still gives the age of 9999.
INSTANTIATE_TEST_SUITE_P(Ages, PoolTrim,
                         ::testing::Values(TrimCase{1000, 9999, false}, TrimCase{1000, 10000, true},
                                           TrimCase{1000, 0, false},
                                           TrimCase{0xFFFFF000u, 9999, false},
                                           TrimCase{0xFFFFF000u, 10000, true}));

// Objects are reused only for a matching geometry, so after a size change the old ones wait on the
// free lists until a put of their kind trims them.
TEST_F(CoreTest, SizeChangeLeavesOldObjectsIdleUntilTrimmed) {
  h264_frame_job* small = h264_frame_job_get(ctx, 6, 4, 1, 0);
  ASSERT_TRUE(small);
  // Saved before the release, because the job no longer holds it as its own afterwards.
  h264_mb_geometry* small_geometry = small->geometry;
  h264_frame_job_release_work(small);
  EXPECT_EQ(ctx->frame_stores.free_list.count, 1);
  set_tick(1000 + 10000);
  h264_frame_job* big = h264_frame_job_get(ctx, 12, 8, 1, 0);
  ASSERT_TRUE(big);
  // The idle store has the wrong geometry, so a new one must be made although the free list is not
  // empty.
  EXPECT_NE(big->store->geometry, small_geometry);
  EXPECT_EQ(ctx->frame_stores.free_list.count, 1) << "no put of the kind yet: no trim";
  h264_frame_job_release_work(big);
  // The count stays at 1 but the object differs: the large store came in and the small one, now
  // too old, went out.
  EXPECT_EQ(ctx->frame_stores.free_list.count, 1) << "the old size's store was trimmed";
  EXPECT_EQ(ctx->info_stores.free_list.count, 1);
  // Trimming the small store dropped the last reference to its geometry. Reading refs is still
  // allowed, since the geometry is only idle and no trim of its own kind has freed it.
  EXPECT_EQ(small_geometry->refs, 0) << "the old geometry is idle, freed by a later trim";
}

// The first job is put back before the other context asks for the same size, so a pool shared
// between contexts would hand out that very job.
TEST_F(CoreTest, InstancesNeverShareObjects) {
  h264_ctx* other = make_ctx(H264_KIND_DECODER);
  ASSERT_TRUE(other);
  h264_frame_job* a = h264_frame_job_get(ctx, 6, 4, 1, 0);
  ASSERT_TRUE(a);
  h264_frame_job_release_work(a);
  h264_frame_job* b = h264_frame_job_get(other, 6, 4, 1, 0);
  ASSERT_TRUE(b);
  EXPECT_NE(a, b);
  EXPECT_NE(a->geometry, b->geometry);
  // Release and put calls take only the object, so node.ctx has to name the context whose pools it
  // belongs to.
  EXPECT_EQ(b->node.ctx, other);
  EXPECT_EQ(b->store->node.ctx, other);
  h264_frame_job_release_work(b);
  h264_ctx_destroy(other);
}

TEST_F(CoreTest, FrameJobGetFailsCleanlyWhenMemoryRunsOut) {
  // A fresh context allocates the geometry, the job, the information store
  // and the frame store in this order; each failure must leave nothing busy.
  for (long n = 0; n < 4; n++) {
    SCOPED_TRACE(n);
    // Built before the failure is armed, so that its own allocations do not use up the count.
    h264_ctx* x = make_ctx(H264_KIND_DECODER);
    ASSERT_TRUE(x);
    // Lets n allocations succeed and fails the next: n = 0 stops at the geometry, n = 3 at the
    // frame store, with the three earlier objects to be given back.
    heap.fail_after(n);
    EXPECT_EQ(h264_frame_job_get(x, 7, 5, 2, 1), nullptr);
    heap.fail_after(-1);
    EXPECT_EQ(x->last_error.load(), H264_ERR_INSUFFICIENT_MEMORY);
    EXPECT_EQ(x->frame_jobs.busy_list.count, 0);
    EXPECT_EQ(x->frame_stores.busy_list.count, 0);
    EXPECT_EQ(x->info_stores.busy_list.count, 0);
    // Asks for the same size again, so pieces left idle by the failed attempt must be fit for
    // reuse.
    h264_frame_job* j = h264_frame_job_get(x, 7, 5, 2, 1);
    ASSERT_TRUE(j) << "the next attempt succeeds";
    h264_frame_job_release_work(j);
    h264_ctx_destroy(x);
  }
}

// ---------------------------------------------------------------- holds

// Every order in which the three holds are raised (only while another hold
// is non-zero) and lowered must drop the samples once, when work and buffer
// holds are first both zero, and return the record once, when all are zero.
enum Op : char {
  // An upper-case letter raises a hold and the lower-case one lowers it, so "Bwb" raises the
  // buffer hold, ends the work and then lowers the buffer hold.
  kRaiseW = 'W',
  kRaiseB = 'B',
  kRaiseR = 'R',
  kLowerW = 'w',
  kLowerB = 'b',
  kLowerR = 'r'
};

// Depth-first search that shares one string: each step appends a letter, recurses and removes it
// again. It ends because raises are limited and every lowering shrinks the sum of the holds; a
// sequence is recorded when all three are zero.
void enumerate(std::string& seq, int w, int b, int r, int raises, std::vector<std::string>* out) {
  if (w == 0 && b == 0 && r == 0) {
    out->push_back(seq);
    return;
  }
  const int holds[3] = {w, b, r};
  for (int h = 0; h < 3; h++) {
    // The sum covers the two holds other than h. From (1, 0, 0) the buffer and record holds may be
    // raised, but not the work hold.
    if (raises > 0 && holds[(h + 1) % 3] + holds[(h + 2) % 3] > 0) {
      seq.push_back("WBR"[h]);
      enumerate(seq, w + (h == 0), b + (h == 1), r + (h == 2), raises - 1, out);
      seq.pop_back();
    }
    if (holds[h] > 0) {
      seq.push_back("wbr"[h]);
      enumerate(seq, w - (h == 0), b - (h == 1), r - (h == 2), raises, out);
      seq.pop_back();
    }
  }
}

TEST_F(CoreTest, HoldSequencesDropBuffersOnceAndReturnRecordOnce) {
  std::vector<std::string> seqs;
  std::string seq;
  // Starts from the state of a fresh job, one work hold, and allows four raises. The longest
  // sequences thus have 4 raises and 5 lowerings, nine letters.
  enumerate(seq, 1, 0, 0, 4, &seqs);
  // Makes sure the search produced a real variety of sequences, since the loop below would pass on
  // an empty list.
  ASSERT_GT(seqs.size(), 1000u);
  for (const std::string& s : seqs) {
    SCOPED_TRACE(s);
    h264_frame_job* j = h264_frame_job_get(ctx, 6, 4, 1, 0);
    ASSERT_TRUE(j);
    ASSERT_EQ(h264_frame_job_add_pictures(j, true), 0);
    h264_frame_store* fs = j->store;
    h264_frame_store_addref(fs);  // a second double drop would return the store
    const int idle_jobs = ctx->frame_jobs.free_list.count;
    // Plain counters that mirror the job's holds, so the expected state does not rely on the code
    // under test.
    int w = 1, b = 0, r = 0;
    bool dropped = false;
    for (char op : s) {
      switch (op) {
        case kRaiseW:
          h264_frame_job_hold_work(j);
          w++;
          break;
        case kRaiseB:
          h264_frame_job_hold_buffer(j);
          b++;
          break;
        case kRaiseR:
          h264_frame_job_hold_record(j);
          r++;
          break;
        case kLowerW:
          h264_frame_job_release_work(j);
          w--;
          break;
        case kLowerB:
          h264_frame_job_release_buffer(j);
          b--;
          break;
        case kLowerR:
          h264_frame_job_release_record(j);
          r--;
          break;
      }
      // Stays true once set. With a record hold left, work or buffer may be raised again after the
      // samples have gone, and lowering it once more must not drop the store a second time.
      dropped = dropped || (w == 0 && b == 0);
      const bool done = w == 0 && b == 0 && r == 0;
      // Two references, the job's and the test's, until the drop; then the test's alone.
      ASSERT_EQ(fs->refs.load(), dropped ? 1 : 2) << "after " << op;
      ASSERT_EQ(ctx->frame_jobs.free_list.count, idle_jobs + (done ? 1 : 0)) << "after " << op;
      // Once all holds are zero the record belongs to the pool again, so its fields are checked
      // only before that.
      if (!done) {
        ASSERT_EQ(j->store == nullptr, dropped);
        ASSERT_NE(j->pics[1], nullptr) << "the record keeps its pictures";
        ASSERT_EQ(j->frame_num, -1);
      }
    }
    // Returns the test's own reference, so that the store goes back to the pool before the next
    // sequence.
    h264_frame_store_put(fs);
  }
}

// A referenced frame loses its samples when it leaves the decoded-picture
// buffer but keeps its record while a later picture refers to it.
TEST_F(CoreTest, ReferencedFrameKeepsRecordAfterBuffersGo) {
  // Walks a reference frame and the picture that refers to it through their lives, checking which
  // hold keeps the samples and which keeps the record.
  h264_frame_job* ref = h264_frame_job_get(ctx, 6, 4, 1, 0);
  h264_frame_job* cur = h264_frame_job_get(ctx, 6, 4, 1, 0);
  ASSERT_TRUE(ref && cur);
  ASSERT_EQ(h264_frame_job_add_pictures(ref, false), 0);
  ASSERT_EQ(h264_frame_job_add_pictures(cur, false), 0);
  // Marks to look for later: both values must survive the loss of the samples, because they belong
  // to the record.
  ref->frame_num = 5;
  ref->top_poc = 10;
  h264_frame_job_hold_buffer(cur);   // cur waits in the output queue
  h264_frame_job_hold_buffer(ref);   // in the decoded-picture buffer
  h264_frame_job_release_work(ref);  // finished
  // cur's list 0 refers to ref: one buffer and one record hold.
  h264_ref_set* set = h264_ref_set_get(ctx);
  ASSERT_TRUE(set);
  set->pic = cur->pics[0];
  set->active[0] = 1;
  set->lists[0][0].job = ref;
  set->tables[0] = h264_slice_ref_table_get(ctx);
  // Raises the holds on the jobs in the active entries, so the lists have to be filled in first.
  // Adding the set to the picture then lets clearing the picture lower them.
  h264_ref_set_hold(set);
  cur->pics[0]->sets[cur->pics[0]->set_count++] = set;
  h264_slice_job* slice = h264_slice_job_get(cur->pics[0], 0);
  ASSERT_TRUE(slice);
  h264_frame_job_release_work(cur);  // creator done; the slice still works
  // One hold is from the decoded-picture buffer and one from the reference set.
  EXPECT_EQ(ref->buffer_hold.load(), 2);
  h264_slice_job_put(slice);  // cur's work ends: its reference lists are dropped
  EXPECT_EQ(ref->buffer_hold.load(), 1);
  EXPECT_EQ(set->tables[0], nullptr) << "the tables go with the work";
  EXPECT_EQ(ctx->ref_tables.free_list.count, 1);
  EXPECT_EQ(cur->pics[0]->set_count, 1) << "sets stay until the picture is cleared";
  EXPECT_EQ(set->lists[0][0].job, ref);
  // Lowers the last buffer hold while no work is left, so the samples go; the set's record hold
  // keeps the rest.
  h264_frame_job_release_buffer(ref);  // leaves the decoded-picture buffer
  EXPECT_EQ(ref->store, nullptr);
  EXPECT_EQ(ref->frame_num, 5);
  EXPECT_EQ(ref->top_poc, 10);
  EXPECT_EQ(ref->record_hold.load(), 1);
  const int idle = ctx->frame_jobs.free_list.count;
  h264_frame_job_release_buffer(cur);  // cur is output: its picture is cleared
  EXPECT_EQ(cur->pics[0], nullptr);
  EXPECT_EQ(ctx->ref_sets.free_list.count, 1);
  // A chain from one release: clearing cur's picture puts back the set, which lowers the last
  // record hold on ref, so ref returns to the pool along with cur.
  EXPECT_EQ(ctx->frame_jobs.free_list.count, idle + 2) << "both records returned";
}

// ---------------------------------------------------------------- slice jobs

struct RingCase {
  int32_t kind;
  int w, map_h, factor, mbaff;
  bool b_kind;
  // Counted in records, while the ring hands out blocks of 16. A limit of 24 allows blocks
  // starting at 0 and 16, so the second block runs past the limit to 32 and needs room there.
  int records;  // the ring's wrap point r
};

class SliceRing : public CoreTest, public ::testing::WithParamInterface<RingCase> {};

// Checks a slice job's memory piece by piece: the ring, the row buffers and the neighbour table.
// Then it puts the job back and takes it again to see what is reset.
TEST_P(SliceRing, WrapsAtItsLimitInsideItsRoom) {
  const RingCase c = GetParam();
  h264_ctx* x = make_ctx(c.kind);
  h264_frame_job* j = h264_frame_job_get(x, c.w, c.map_h, c.factor, c.mbaff);
  ASSERT_TRUE(j);
  ASSERT_EQ(h264_frame_job_add_pictures(j, false), 0);
  // B slices take B-kind records whatever the picture's anchor flags.
  j->pics[0]->flags |= c.b_kind ? H264_PIC_NEW_ANCHOR : H264_PIC_BELOW_ANCHOR;
  // Type 1 asks for B-kind records and type 0 for the plain ones, against the flag set on the
  // picture just above.
  h264_slice_job* s = h264_slice_job_get(j->pics[0], c.b_kind ? 1 : 0);
  ASSERT_TRUE(s);
  // One hold from the job's creator and one from the slice job, which gives its own back when it
  // is put.
  EXPECT_EQ(j->work_hold.load(), 2);
  EXPECT_EQ(s->row_count, c.kind == H264_KIND_ENCODER ? 1 : 4);
  const size_t rec = c.b_kind ? sizeof(h264_mb_cache_b) : sizeof(h264_mb_cache);
  // Rounds up to whole blocks: 24 gives 2, 36 gives 3 and 528 gives 33.
  const int blocks = (c.records + 15) / 16;
  // Three laps round the ring. Each block is filled with 0x77 after its check, so from the second
  // lap on the zero check proves that blocks are cleared when handed out.
  for (int i = 0; i < 3 * blocks; i++) {
    uint8_t* p = c.b_kind ? reinterpret_cast<uint8_t*>(h264_mb_ring_rows_get_b(s))
                          : reinterpret_cast<uint8_t*>(h264_mb_ring_rows_get(s));
    ASSERT_EQ(p, s->ring + (i % blocks) * 16 * rec) << "block " << i;
    ASSERT_LE(p + 16 * rec, s->ring + s->ring_bytes);
    for (size_t k = 0; k < 16 * rec; k++) ASSERT_EQ(p[k], 0);
    std::memset(p, 0x77, 16 * rec);
  }
  // Row buffers on 64-byte boundaries, each its own 16 records; the ring and
  // the neighbour rows writable whole (ASan sees any overlap or overrun).
  for (int r = 0; r < s->row_count; r++) {
    h264_mb_record* recs = s->row_jobs[r].recs;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(recs) % 64, 0u);
    if (r > 0) {
      EXPECT_GE(recs, s->row_jobs[r - 1].recs + H264_SLICE_ROW_MBS);
    }
    std::memset(static_cast<void*>(recs), 0x11, H264_SLICE_ROW_MBS * sizeof(h264_mb_record));
    EXPECT_EQ(s->free_rows[r], &s->row_jobs[r]) << "free in their fixed order";
    EXPECT_EQ(s->window[r].load(), nullptr);
  }
  // Together with the later check on nbr_rows this fixes the order in memory: neighbour table, row
  // buffers, ring.
  EXPECT_GE(reinterpret_cast<uint8_t*>(s->ring),
            reinterpret_cast<uint8_t*>(s->row_jobs[s->row_count - 1].recs + H264_SLICE_ROW_MBS));
  std::memset(s->ring, 0x22, s->ring_bytes);
  // One null word, then rows of 130 entries: the entries beyond the picture
  // and the word before the first row read null.
  EXPECT_EQ(s->nbr_row_count, c.mbaff ? 4 : 2);
  EXPECT_EQ(s->nbr_cols % 4, 0);
  EXPECT_GE(s->nbr_cols, c.w);
  // The leading null word plus whole rows: 1 + 2 x 130 = 261 entries, or 521 with mbaff. All are
  // checked, not just the nbr_cols in use.
  const int entries = 1 + s->nbr_row_count * H264_NBR_ROW;
  for (int i = 0; i < entries; i++) ASSERT_EQ(s->nbr_rows[i], nullptr);
  EXPECT_LE(reinterpret_cast<uint8_t*>(s->nbr_rows + entries),
            reinterpret_cast<uint8_t*>(s->row_jobs[0].recs));
  // Fills the table with non-null pointers, so the check after the job is taken again shows
  // whether they were cleared.
  for (int i = 0; i < entries; i++) s->nbr_rows[i] = reinterpret_cast<h264_mb_cache*>(s->ring);
  h264_nal_unit* nal = h264_nal_unit_get(x);
  s->nal = nal;
  h264_slice_job_put(s);
  EXPECT_EQ(j->work_hold.load(), 1);
  EXPECT_EQ(x->nal_units.free_list.count, 1) << "the slice's NAL unit went back";
  // Uses another slice type on purpose: the same record must come back and be usable whatever type
  // it served before.
  h264_slice_job* again = h264_slice_job_get(j->pics[0], 2);
  ASSERT_EQ(again, s);
  for (int i = 0; i < entries; i++) ASSERT_EQ(s->nbr_rows[i], nullptr);
  h264_slice_job_put(again);
  h264_frame_job_release_work(j);
  h264_ctx_destroy(x);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SliceRing,
                         ::testing::Values(RingCase{H264_KIND_DECODER, 4, 4, 1, 0, false, 64},
                                           RingCase{H264_KIND_ENCODER, 4, 4, 1, 0, false, 24},
                                           RingCase{H264_KIND_ENCODER, 4, 4, 1, 0, true, 24},
                                           RingCase{H264_KIND_ENCODER, 5, 3, 2, 1, true, 36},
                                           RingCase{H264_KIND_DECODER, 40, 3, 2, 1, true, 176},
                                           RingCase{H264_KIND_DECODER, 40, 3, 2, 0, false, 96},
                                           RingCase{H264_KIND_DECODER, 128, 64, 2, 1, true, 528}));

TEST_F(CoreTest, PictureWorkAreasAreAlignedAndOwned) {
  h264_picture* p = h264_picture_get(ctx, nullptr);
  ASSERT_TRUE(p);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p->dblock_base) % 64, 0u);
  // The areas start beyond the picture structure itself, so filling them below cannot overwrite
  // its fields.
  EXPECT_GE(p->dblock_base, reinterpret_cast<uint8_t*>(p + 1));
  for (int i = 0; i < H264_PIC_DBLOCK_JOBS; i++) {
    uint8_t* area = reinterpret_cast<uint8_t*>(p->dblock_jobs[i].dblock_recs);
    EXPECT_EQ(area, p->dblock_base + i * H264_PIC_DBLOCK_AREA);
    std::memset(area, 0x33, H264_PIC_DBLOCK_AREA);
  }
  // Dirties a few fields before the put; the reused record must read zero in each of them.
  p->marking = p->selection = p->damaged = 7;
  p->qp_sum = 99;
  p->mb_finished = 5;
  h264_picture_put(p);
  h264_picture* again = h264_picture_get(ctx, nullptr);
  ASSERT_EQ(again, p);
  EXPECT_EQ(again->marking + again->selection + again->damaged, 0);
  EXPECT_EQ(again->qp_sum, 0);
  EXPECT_EQ(again->mb_finished.load(), 0);
  h264_picture_put(again);
}

// Everything still in use at destroy is freed as well.
TEST_F(CoreTest, DestroyFreesBusyObjectsOfEveryKind) {
  // Nothing taken from here on is released, so the context must find it through its own lists.
  h264_frame_job* j = h264_frame_job_get(ctx, 9, 3, 2, 1);
  ASSERT_TRUE(j);
  ASSERT_EQ(h264_frame_job_add_pictures(j, true), 0);
  ASSERT_TRUE(h264_slice_job_get(j->pics[0], 1));
  ASSERT_TRUE(h264_mb_side_rows_get_b(j->info));
  ASSERT_TRUE(h264_nal_unit_get(ctx));
  ASSERT_TRUE(h264_slice_ref_table_get(ctx));
  ASSERT_TRUE(h264_ref_set_get(ctx));
  h264_sps* sps = h264_sps_new(ctx);
  ASSERT_TRUE(sps);
  h264_sps_store(sps);
  h264_pps* pps = h264_pps_new(ctx);
  // This PPS is never stored, so destroy has to free a set that holds just its creation reference.
  ASSERT_TRUE(pps);
  ASSERT_TRUE(h264_slice_header_new(ctx));
  // Confirms that there really is something for destroy to free.
  EXPECT_GT(live(), 10);
  // TearDown destroys the context and checks that nothing is left.
}

}  // namespace
}  // namespace core_test
