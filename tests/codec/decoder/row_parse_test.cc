// The row parse drivers with a scripted macroblock parser (a result per
// position): the driver cases as a table, overlapping slices claiming each
// macroblock once, and random slice-group maps whose neighbour rows must
// hold exactly what a plain availability model says (same slice, parsed
// before; nothing outside the picture).
#include "codec/decoder/row_parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codec/decoder/slice_loop.h"
#include "tests/codec/decoder/slice_fixture.h"

namespace {

using slice_test::picture_env;
using slice_test::structure;

// Result for the last macroblock of a slice: the position still counts as decoded and the slice
// ends with end word 1.
constexpr int32_t kEnd = H264_ERR_NO_MORE_DATA;
// Result for a failed macroblock: the row being parsed is not appended and the slice ends with end
// word 2.
constexpr int32_t kBad = H264_ERR_INVALID_FORMAT;

// What the scripted parser sees and checks. Positions are those of the list
// in use: frame macroblocks, field macroblocks or MBAFF pairs, raster order.
struct parse_state {
  picture_env* env = nullptr;
  // For fields and MBAFF pairs h is half the macroblock height, since a position then spans two
  // macroblock rows of the frame.
  int w = 0, h = 0;  // positions per row, rows
  // Scripted result for each position; 0 lets the slice go on.
  std::vector<int32_t> result;
  // Has to be off when several workers parse at once: the vectors, the carry and the fault list
  // below are not synchronised.
  bool checks = true;  // one slice at a time: carry and neighbour checks
  // Of the running slice: the caches handed to its parsed positions (top,
  // bottom), the positions in parse order and the QP carry.
  std::vector<h264_mb_cache*> top, bottom;
  std::vector<int> order;
  // What the next position must be given: the QP and QP delta that the position before it in the
  // slice left in its record.
  uint8_t next_qp_pred = 0;
  uint8_t next_dqp_prev = 0;
  // When set, counts the parser calls for each position. The counters are atomic because workers
  // of different slices may reach the same one.
  std::vector<std::atomic<int>>* claims = nullptr;
  std::vector<std::string> faults;

  // Forgets the caches of the slice before. Positions it parsed then count as unavailable, which
  // is how the model expresses that neighbours must belong to the same slice. Needs w and h to be
  // set.
  void start_slice(uint8_t qp) {
    top.assign(w * h, nullptr);
    bottom.assign(w * h, nullptr);
    order.clear();
    next_qp_pred = qp;
    next_dqp_prev = 0;
  }
  void fault(int pos, const std::string& what) {
    faults.push_back("position " + std::to_string(pos) + ": " + what);
  }
  // Null stands both for a place outside the picture and for one this slice has not parsed yet;
  // the neighbour rows must hold null in either case.
  h264_mb_cache* at(const std::vector<h264_mb_cache*>& v, int x, int y) const {
    return x >= 0 && x < w && y >= 0 && y < h ? v[y * w + x] : nullptr;
  }
};

// The drivers take the parser as a template argument and call it with contexts and records alone,
// so the script has to reach it through a global.
parse_state* g_state = nullptr;

// Leaves values a failed parse must not leave behind, and a carry the driver
// must hand on.
void fill(h264_mb_ctx* ctx, h264_mb_record* r, int pos, bool field) {
  h264_mb_info* info = r->info;
  info->flags = H264_MB_INTER | (field ? H264_MB_FIELD : H264_MB_FRAME);
  // Outside the valid range of 0 to 51, so a driver that leaves this record as it is after a
  // failure is caught by the test's QP check.
  info->qp = 77;
  info->coded_mask = 0xffff;
  // Covers the references of both lists.
  std::memset(info->ref, 4, sizeof info->ref);
  info->mv0[5] = h264_mv{12, -7};
  r->cache->flags = info->flags;
  // The QP moves at each macroblock and stays in range: from 30 it goes to 37, 44, 51 and then 58
  // - 52 = 6. A carry that is skipped or applied twice therefore shows up at once.
  r->qp = static_cast<uint8_t>((r->qp_pred + 7) % 52);
  // Alternates with the position, so a stale QP delta differs from the right one when neighbouring
  // positions follow each other.
  r->dqp = static_cast<uint8_t>(pos & 1);
  // The working copy of the entropy state moves on.
  ctx->entropy->count += 1;
}

// Checks what the driver must have set up before it calls the parser: the information word is
// claimed, the record points at that word, and the macroblock's cache is already entered in the
// neighbour rows.
void check_head(parse_state& s, int pos, const h264_mb_record* r, int32_t index) {
  if (r->store_index != index) s.fault(pos, "store index");
  // The index and the pointer have to name the same word, counted from the start of the picture's
  // information words.
  if (r->store_slot != s.env->words() + index) s.fault(pos, "store slot");
  if (*r->store_slot != r->info) s.fault(pos, "information word not claimed");
  if (r->info->set != s.env->set.index) s.fault(pos, "set index");
  if (*r->nbr_slot != r->cache) s.fault(pos, "own neighbour entry");
}

// At a slice's first position this compares against the slice QP and a delta of 0, afterwards
// against what the position before left behind.
void check_carry(parse_state& s, int pos, const h264_mb_record* r) {
  if (r->qp_pred != s.next_qp_pred) s.fault(pos, "qp_pred");
  if (r->dqp_prev != s.next_dqp_prev) s.fault(pos, "dqp_prev");
}

int32_t scripted_mb(h264_mb_ctx* ctx) {
  parse_state& s = *g_state;
  h264_mb_record* r = ctx->mb_rec;
  // Both field structures count positions in field coordinates; a plain frame uses macroblock
  // coordinates.
  const bool field = s.env->kind != structure::frame;
  const int x = field ? r->fld_x : r->mb_x;
  const int y = field ? r->fld_y : r->mb_y;
  const int pos = y * s.w + x;
  // Counted ahead of the early return below, because the overlap test runs with the checks off and
  // needs nothing but this number.
  if (s.claims) (*s.claims)[pos].fetch_add(1);
  fill(ctx, r, pos, field);
  // Has to return here when workers run in parallel, as everything below reads or writes shared
  // state.
  if (!s.checks) return s.result[pos];
  if (ctx->mb_cache != r->cache || ctx->mb_info != r->info) s.fault(pos, "context pointers");
  // The information words lie 130 to a row. A field row steps over two of them, hence 260:
  // position (2, 1) is word 132 in a frame and 262 in a field.
  check_head(s, pos, r, y * (field ? 260 : 130) + x);
  check_carry(s, pos, r);
  h264_mb_cache** e = r->nbr_slot;
  const struct {
    // Offsets from the macroblock's own entry: left, above, above right, above left. One row back
    // is 130 entries for fields too, unlike the step of 260 in the information words. At the
    // picture's sides the offsets reach entries beyond the row's macroblocks, and those must be
    // null.
    int ofs, dx, dy;
  } nbrs[] = {{-1, -1, 0}, {-130, 0, -1}, {-129, 1, -1}, {-131, -1, -1}};
  for (const auto& n : nbrs)
    if (e[n.ofs] != s.at(s.top, x + n.dx, y + n.dy))
      s.fault(pos, "neighbour entry " + std::to_string(n.ofs));
  // Entered only after the comparison, so a macroblock is expected as a neighbour from the next
  // position on.
  s.top[pos] = r->cache;
  s.order.push_back(pos);
  // The values come from fill() and are what check_carry() compares at the next call.
  s.next_qp_pred = r->qp;
  s.next_dqp_prev = r->dqp;
  return s.result[pos];
}

int32_t scripted_pair(h264_mb_ctx* ctx, h264_mb_record* t, h264_mb_record* b) {
  parse_state& s = *g_state;
  const int x = t->fld_x, k = t->fld_y;
  // A position is a whole pair here, so one call stands for two macroblocks, and the entropy count
  // goes up by 2 in the two fill() calls.
  const int pos = k * s.w + x;
  if (s.claims) (*s.claims)[pos].fetch_add(1);
  fill(ctx, t, pos, false);
  b->qp_pred = t->qp;  // the pair entry carries the top's values to the bottom
  fill(ctx, b, pos, false);
  if (!s.checks) return s.result[pos];
  // The two records of a pair must be adjacent in the row, top first.
  if (b != t + 1) s.fault(pos, "bottom record does not follow the top");
  // Pair row k covers macroblock rows 2k and 2k + 1, and both macroblocks share the same field
  // position.
  if (t->mb_x != x || b->mb_x != x || t->mb_y != 2 * k || b->mb_y != 2 * k + 1 || b->fld_x != x ||
      b->fld_y != k)
    s.fault(pos, "positions");
  check_head(s, pos, t, k * 260 + x);
  // The bottom macroblock's word lies one row of 130 after the top's: pair (1, 1) has words 261
  // and 391.
  check_head(s, pos, b, k * 260 + 130 + x);
  // Only the top's carry comes from the driver; the bottom's prediction was set by this function.
  check_carry(s, pos, t);
  h264_mb_cache** e = t->nbr_slot;
  // The pair takes two neighbour rows, the bottom's entry straight below the top's.
  if (b->nbr_slot != e + 130) s.fault(pos, "bottom entry");
  // Entries counted from the top macroblock's: the neighbouring pairs' top
  // and bottom macroblocks.
  const struct {
    // A neighbouring pair fills two rows, so the pair above has its top at -260 and its bottom at
    // -130. The left pair's bottom is one row on and one entry back, 130 - 1 = 129.
    int ofs, dx, dk;
    bool bottom;
  } nbrs[] = {{-1, -1, 0, false},    {129, -1, 0, true},   {-260, 0, -1, false},
              {-130, 0, -1, true},   {-259, 1, -1, false}, {-129, 1, -1, true},
              {-261, -1, -1, false}, {-131, -1, -1, true}};
  for (const auto& n : nbrs) {
    const h264_mb_cache* want = s.at(n.bottom ? s.bottom : s.top, x + n.dx, k + n.dk);
    if (e[n.ofs] != want) s.fault(pos, "top's entry " + std::to_string(n.ofs));
    // The bottom macroblock's entries of the same macroblocks lie 130 further
    // back, except its left pair's (the same row) and its own top.
    const int bo = n.dk == 0 ? (n.bottom ? -1 : -131) : n.ofs - 130;
    if (e[130 + bo] != want) s.fault(pos, "bottom's entry " + std::to_string(bo));
  }
  // Seen from the bottom macroblock this is the entry at -130, the one directly above it.
  if (e[0] != t->cache) s.fault(pos, "bottom's own top");
  s.top[pos] = t->cache;
  s.bottom[pos] = b->cache;
  s.order.push_back(pos);
  // The bottom macroblock is parsed last, so its values are what the next pair must receive.
  s.next_qp_pred = b->qp;
  s.next_dqp_prev = b->dqp;
  return s.result[pos];
}

// The drivers under test: I/P or B kinds, CAVLC or CABAC state handling.
h264dec_row_parse_fn driver(structure st, bool b, bool cabac) {
  using namespace h264dec_rows;
  // The MBAFF drivers take the B and CABAC switches in that order; the others have a field switch
  // in front of them.
  if (st == structure::mbaff) {
    if (b)
      return cabac ? row_parse_mbaff<true, true, scripted_pair>
                   : row_parse_mbaff<true, false, scripted_pair>;
    return cabac ? row_parse_mbaff<false, true, scripted_pair>
                 : row_parse_mbaff<false, false, scripted_pair>;
  }
  if (st == structure::frame) {
    if (b)
      return cabac ? row_parse<false, true, true, scripted_mb>
                   : row_parse<false, true, false, scripted_mb>;
    return cabac ? row_parse<false, false, true, scripted_mb>
                 : row_parse<false, false, false, scripted_mb>;
  }
  // What is left is a field of either parity; both use the same drivers.
  if (b)
    return cabac ? row_parse<true, true, true, scripted_mb>
                 : row_parse<true, true, false, scripted_mb>;
  return cabac ? row_parse<true, false, true, scripted_mb>
               : row_parse<true, false, false, scripted_mb>;
}

// Ties a picture to its script and publishes the script to the parsers. Its state points into the
// object and the global points at its state, so it must stay where it was built, with one alive at
// a time.
struct env_setup {
  picture_env env;
  parse_state state;
  env_setup(int w, int map_h, structure st, bool b = false) : env(w, map_h, st, b) {
    state.env = &env;
    state.w = w;
    const h264_mb_geometry* g = env.geometry();
    // Positions are field macroblocks or pairs in the other structures, and both have half as many
    // rows as the frame.
    state.h = st == structure::frame ? g->mb_height : g->mb_height / 2;
    // Until a test scripts something else, each position parses without ending the slice.
    state.result.assign(env.positions, 0);
    g_state = &state;
  }
  ~env_setup() { g_state = nullptr; }
};

// ------------------------------------------------------------ driver cases

struct driver_case {
  const char* name;
  int w, map_h;
  structure st;
  bool b, cabac;
  int first;
  // Positions not listed return 0.
  std::vector<std::pair<int, int32_t>> results;  // position, result
  std::vector<int> decoded;                      // positions another slice has
  // Makes the heap fail, so that the driver gets no side records and must end the slice before it
  // parses anything.
  bool no_side_records;
  // How often the driver runs. One run appends at most one row, of up to 16 macroblocks or 8
  // pairs.
  int calls;
  // Expected: counts of the appended rows, the end word, parsed positions.
  std::vector<int> counts;
  // 1 for a slice that ended normally, be it by its data, its group or a position already claimed;
  // 2 for a parse error or missing side records.
  int32_t end_word;
  // Counts parser calls, including the failed one and those whose row was then dropped, so it can
  // exceed the sum of the rows.
  int parsed;
  int failed;  // the position whose parse failed, or -1
};

void PrintTo(const driver_case& c, std::ostream* os) {
  *os << c.name;
}

class RowDriver : public ::testing::TestWithParam<driver_case> {};

// Runs the driver as often as the case says, with no other stage, then inspects everything it
// leaves in the slice job and in the picture: window, free rows, entropy state, end word and
// information words.
TEST_P(RowDriver, RowsEndWordAndRecords) {
  const driver_case& c = GetParam();
  env_setup e(c.w, c.map_h, c.st, c.b);
  for (const auto& [pos, result] : c.results) e.state.result[pos] = result;
  h264_slice_job* job = e.env.slice(c.first, 30);
  // Same QP as the slice was given, since the model's first carry check compares the two.
  e.state.start_slice(30);
  // A word that is not null marks a position as taken; the driver has to stop there without
  // touching it.
  h264_mb_info* foreign = nullptr;
  for (int pos : c.decoded) {
    // Another slice's claim: a word that must stay as it is.
    static h264_mb_info other;
    foreign = &other;
    const h264_mb_pos at =
        c.st == structure::frame ? e.env.geometry()->mb_pos[pos] : e.env.geometry()->pair_pos[pos];
    // Pairs and field macroblocks step two rows of 130 words per position row.
    e.env.words()[at.y * (c.st == structure::frame ? 130 : 260) + at.x] = foreign;
  }
  // Set after the slice has been made, so that the job exists and the failure meets the driver.
  if (c.no_side_records) e.env.heap.fail_after(0);
  auto m = slice_test::work_ctx(job);
  h264dec_row_parse_fn parse = driver(c.st, c.b, c.cabac);
  // Taken before the first call, because the driver removes rows from this list as it appends them
  // to the window.
  h264_mb_row_job* const free0[4] = {job->free_rows[0], job->free_rows[1], job->free_rows[2],
                                     job->free_rows[3]};
  std::vector<h264_entropy_state> states;
  for (int i = 0; i < c.calls; i++) {
    // The driver must not run again on a slice that has ended, so each run except the last has to
    // leave the end word at 0.
    ASSERT_EQ(job->end_word.load(), 0) << "call " << i;
    parse(job, m.get());
    states.push_back(job->entropy);
    EXPECT_EQ(m->entropy, &job->entropy) << "the context's state is the slice's again";
  }
  // Ends the forced failure before the checks and the teardown.
  e.env.heap.fail_after(-1);
  for (const std::string& f : e.state.faults) ADD_FAILURE() << f;
  EXPECT_EQ(job->end_word.load(), c.end_word);
  EXPECT_EQ(static_cast<int>(e.state.order.size()), c.parsed);
  // Rows in the window in order, each count as expected, the rest free.
  const int rows = static_cast<int>(c.counts.size());
  for (int i = 0; i < 4; i++) {
    h264_mb_row_job* r = job->window[i].load();
    // A row whose parse failed must not be in the window: the slot stays null.
    if (i >= rows) {
      EXPECT_EQ(r, nullptr) << "window " << i;
      continue;
    }
    // Rows are handed out from the front of the free list in order, so window slot i holds the row
    // that was at free slot i.
    ASSERT_EQ(r, free0[i]) << "window " << i;
    EXPECT_EQ(r->count, c.counts[i]) << "window " << i;
    // A row just appended has no progress from later stages. The three words are joined with OR,
    // so one comparison covers them all.
    EXPECT_EQ(r->luma_claim.load() | r->chroma_dblk_done.load() | r->bs_done.load(), 0);
  }
  // Rows not used move up to the front. With two rows appended, slots 0 and 1 hold the former 2
  // and 3, and the last two slots are null.
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(job->free_rows[i], i + rows < 4 ? free0[i + rows] : nullptr);
  // The entropy state is stored back only with an appended row: one count
  // per parsed macroblock of the appended rows.
  int stored = 0;
  for (int n : c.counts) stored += n;
  // In the case with the error at position 20, the parser runs 21 times but 16 are stored: the
  // five of the dropped row leave no trace in the slice's state. For MBAFF both numbers count
  // macroblocks, as each half of a pair adds one.
  EXPECT_EQ(job->entropy.count, stored);
  if (c.failed >= 0) {
    // The failed macroblock keeps its word; its side record reads intra,
    // without references, motion or coded blocks, at a valid QP.
    const h264_mb_pos at = c.st == structure::frame ? e.env.geometry()->mb_pos[c.failed]
                                                    : e.env.geometry()->pair_pos[c.failed];
    const int stride = c.st == structure::frame ? 130 : 260;
    // A failed pair has to be repaired in both halves, whose words lie 130 apart.
    const int halves = c.st == structure::mbaff ? 2 : 1;
    for (int half = 0; half < halves; half++) {
      const h264_mb_info* info = e.env.words()[at.y * stride + at.x + 130 * half];
      ASSERT_NE(info, nullptr);
      // The parser had set the inter flag; the driver must replace it, not add intra to it.
      EXPECT_EQ(info->flags & (H264_MB_INTRA | H264_MB_INTER), H264_MB_INTRA);
      EXPECT_EQ(info->coded_mask, 0);
      EXPECT_LE(info->qp, 51);
      EXPECT_EQ(info->set, e.env.set.index);
      for (uint8_t v : info->ref[0]) EXPECT_EQ(v, H264_REF_NONE);
      for (uint8_t v : info->ref[1]) EXPECT_EQ(v, H264_REF_NONE);
      // The OR is 0 only if both components are 0.
      for (const h264_mv& v : info->mv0) EXPECT_EQ(v.x | v.y, 0);
      // The second list's vectors exist in the B form of the record alone, so the cast is valid
      // only for B cases.
      if (c.b) {
        for (const h264_mv& v : reinterpret_cast<const h264_mb_info_b*>(info)->mv1)
          EXPECT_EQ(v.x | v.y, 0);
      }
    }
  }
  for (int pos : c.decoded) {
    const h264_mb_pos at =
        c.st == structure::frame ? e.env.geometry()->mb_pos[pos] : e.env.geometry()->pair_pos[pos];
    EXPECT_EQ(e.env.words()[at.y * (c.st == structure::frame ? 130 : 260) + at.x], foreign);
  }
}

// In the case with an error in the second row, positions 0 to 15 form the first row and are
// appended. The second run parses 16 to 19, fails at 20 and drops its row, which leaves one row,
// end word 2 and 21 parser calls. In the MBAFF case of two rows, pairs 1 to 12 are parsed: eight
// fill the first row with 16 macroblocks and four give the second its 8.
INSTANTIATE_TEST_SUITE_P(Cases, RowDriver,
                         ::testing::Values(
                             // 20 macroblocks at width 11: rows of 16 and 4; the neighbour rows
                             // turn at the twelfth macroblock (y = 1), not at a row boundary.
                             driver_case{"TwentyAtWidthEleven",
                                         11,
                                         4,
                                         structure::frame,
                                         false,
                                         false,
                                         0,
                                         {{19, kEnd}},
                                         {},
                                         false,
                                         2,
                                         {16, 4},
                                         1,
                                         20,
                                         -1},
                             driver_case{"FirstAlreadyDecoded",
                                         11,
                                         4,
                                         structure::frame,
                                         false,
                                         true,
                                         5,
                                         {},
                                         {5},
                                         false,
                                         1,
                                         {},
                                         1,
                                         0,
                                         -1},
                             driver_case{"AlreadyDecodedMidRow",
                                         11,
                                         4,
                                         structure::frame,
                                         false,
                                         false,
                                         0,
                                         {},
                                         {7},
                                         false,
                                         1,
                                         {7},
                                         1,
                                         7,
                                         -1},
                             driver_case{"EndOfDataThirdMacroblock",
                                         11,
                                         4,
                                         structure::frame,
                                         false,
                                         false,
                                         4,
                                         {{6, kEnd}},
                                         {},
                                         false,
                                         1,
                                         {3},
                                         1,
                                         3,
                                         -1},
                             driver_case{"ErrorFifthOfSecondRow",
                                         11,
                                         4,
                                         structure::frame,
                                         false,
                                         true,
                                         0,
                                         {{20, kBad}},
                                         {},
                                         false,
                                         2,
                                         {16},
                                         2,
                                         21,
                                         20},
                             driver_case{"ErrorFirstMacroblockB",
                                         11,
                                         4,
                                         structure::frame,
                                         true,
                                         true,
                                         3,
                                         {{3, kBad}},
                                         {},
                                         false,
                                         1,
                                         {},
                                         2,
                                         1,
                                         3},
                             driver_case{"LastOfSliceGroup",
                                         5,
                                         4,
                                         structure::frame,
                                         false,
                                         false,
                                         14,
                                         {},
                                         {},
                                         false,
                                         1,
                                         {6},
                                         1,
                                         6,
                                         -1},
                             driver_case{"NoSideRecords",
                                         11,
                                         4,
                                         structure::frame,
                                         false,
                                         false,
                                         0,
                                         {},
                                         {},
                                         true,
                                         1,
                                         {},
                                         2,
                                         0,
                                         -1},
                             driver_case{"FieldRows",
                                         6,
                                         4,
                                         structure::field_bottom,
                                         false,
                                         false,
                                         2,
                                         {{23, kEnd}},
                                         {},
                                         false,
                                         2,
                                         {16, 6},
                                         1,
                                         22,
                                         -1},
                             driver_case{"FieldB",
                                         6,
                                         4,
                                         structure::field_top,
                                         true,
                                         true,
                                         0,
                                         {{9, kBad}},
                                         {},
                                         false,
                                         1,
                                         {},
                                         2,
                                         10,
                                         9},
                             driver_case{"MbaffFivePairs",
                                         6,
                                         4,
                                         structure::mbaff,
                                         false,
                                         false,
                                         0,
                                         {{4, kEnd}},
                                         {},
                                         false,
                                         1,
                                         {10},
                                         1,
                                         5,
                                         -1},
                             driver_case{"MbaffTwoRows",
                                         5,
                                         4,
                                         structure::mbaff,
                                         true,
                                         true,
                                         1,
                                         {{12, kEnd}},
                                         {},
                                         false,
                                         2,
                                         {16, 8},
                                         1,
                                         12,
                                         -1},
                             driver_case{"MbaffPairAlreadyDecoded",
                                         5,
                                         4,
                                         structure::mbaff,
                                         false,
                                         true,
                                         0,
                                         {},
                                         {3},
                                         false,
                                         1,
                                         {6},
                                         1,
                                         3,
                                         -1},
                             driver_case{"MbaffErrorSecondPair",
                                         5,
                                         4,
                                         structure::mbaff,
                                         true,
                                         false,
                                         0,
                                         {{1, kBad}},
                                         {},
                                         false,
                                         1,
                                         {},
                                         2,
                                         2,
                                         1}),
                         [](const ::testing::TestParamInfo<driver_case>& i) {
                           // The names become part of the test names, so they may hold letters,
                           // digits and underscores alone and must differ from each other.
                           return std::string(i.param.name);
                         });

// Two slice groups, dispersed: the driver follows the group's successors,
// and the other group's macroblocks are no neighbours.
TEST(RowDriverGroups, DispersedMapFollowsItsGroup) {
  env_setup e(8, 4, structure::frame);
  // A checkerboard of two groups.
  std::vector<int> group(e.env.positions);
  // At width 8, position 1 gives (1 + 0) % 2 = 1 and position 8 gives (0 + 1) % 2 = 1, so side by
  // side and one above the other the groups always differ.
  for (int p = 0; p < e.env.positions; p++) group[p] = (p % 8 + p / 8) % 2;
  for (int p = 0; p < e.env.positions; p++) {
    int q = p + 1;
    while (q < e.env.positions && group[q] != group[p]) q++;
    // Links each position to the next one of its own group, with -1 after the last; the driver
    // follows these links instead of adding 1.
    e.env.next[p] = q < e.env.positions ? q : -1;
  }
  // Position 1 is the first one of group 1.
  h264_slice_job* job = e.env.slice(1, 20);
  e.state.start_slice(20);
  auto m = slice_test::work_ctx(job);
  // One run is enough: the group has 16 of the 32 positions, exactly one full row.
  h264dec_rows::row_parse<false, false, false, scripted_mb>(job, m.get());
  // The faults cover the neighbours as well. Left and above belong to the other group and must be
  // null, while the diagonals are in this one: position 10 sees 1 and 3.
  for (const std::string& f : e.state.faults) ADD_FAILURE() << f;
  ASSERT_EQ(e.state.order.size(), 16u);
  for (int i = 0; i < 16; i++) EXPECT_EQ(group[e.state.order[i]], 1) << i;
  // No position was scripted to end the data, so it is the -1 link that ended the slice.
  EXPECT_EQ(job->end_word.load(), 1);
  EXPECT_EQ(job->window[0].load()->count, 16);
  EXPECT_EQ(job->window[1].load(), nullptr) << "the group ended with the first row's last";
}

// ------------------------------------------------------------ overlapping slices

// Two slices of one picture that overlap run at once, two workers each: each
// macroblock is claimed (parsed) exactly once and their counts add up.
TEST(RowDriverOverlap, TwoSlicesClaimEachMacroblockOnce) {
  for (int round = 0; round < 40; round++) {
    const bool mbaff = round % 2;
    env_setup e(11, 4, mbaff ? structure::mbaff : structure::frame);
    // Four workers share the script, so the parser may touch nothing but the atomic claims.
    e.state.checks = false;
    std::vector<std::atomic<int>> claims(e.env.positions);
    e.state.claims = &claims;
    // Ranges from 1 to the last position, so the slices never start together: with 44 positions,
    // round 0 starts the second at 1 and round 10 at 1 + 70 % 43 = 28. No ends are scripted, so
    // slice 0 runs into the second one, or overtakes it and the second finds its first position
    // taken.
    const int second = 1 + round * 7 % (e.env.positions - 1);
    h264_slice_job* jobs[2] = {e.env.slice(0), e.env.slice(second)};
    const h264dec_row_parse_fn parse = driver(e.env.kind, false, false);
    // A worker that waits for work which never comes would block the joins below for good.
    slice_test::with_watchdog([&] {
      std::vector<std::thread> t;
      for (h264_slice_job* job : jobs) {
        // With two workers on a job, the rows of one slice may be parsed by different threads,
        // which puts the handover of its parse state to the test.
        for (int w = 0; w < 2; w++) {
          t.emplace_back([job, parse] {
            // Each worker has a context of its own; only the job is shared.
            auto m = slice_test::work_ctx(job);
            // The later stages do nothing, since only claiming and counting are looked at here.
            h264dec_slice_loop(job, m.get(), parse, h264_noop, h264_noop, h264_noop, h264_noop,
                               h264_noop, h264_noop);
          });
        }
      }
      for (auto& x : t) x.join();
    });
    const int per = mbaff ? 2 : 1;
    for (int p = 0; p < e.env.positions; p++) ASSERT_EQ(claims[p].load(), 1) << "position " << p;
    // Counts macroblocks, so a pair adds two. However the race goes, the two slices together cover
    // the picture exactly once.
    EXPECT_EQ(jobs[0]->mbs_done.load() + jobs[1]->mbs_done.load(), per * e.env.positions);
    // Running into the other slice's macroblocks is a normal end, not an error.
    EXPECT_EQ(jobs[0]->end_word.load(), 1);
    EXPECT_EQ(jobs[1]->end_word.load(), 1);
  }
}

// ------------------------------------------------------------ slice-group maps

struct map_case {
  int w, map_h;
  structure st;
  int groups;
  // Seeds the random map and also picks the driver: odd seeds use the B kinds, multiples of 3 the
  // CABAC ones.
  uint32_t seed;
  bool banded;  // whole rows per group: slices jump over rows
};
void PrintTo(const map_case& c, std::ostream* os) {
  *os << c.w << "x" << c.map_h << " structure " << static_cast<int>(c.st) << " groups " << c.groups
      << " seed " << c.seed << (c.banded ? " banded" : "");
}

class RowDriverMaps : public ::testing::TestWithParam<map_case> {};

// Random groups per map unit, each group cut into slices of random length;
// every slice through the real loop on one worker. The scripted parser
// compares every neighbour entry the set-up reads with the model.
TEST_P(RowDriverMaps, NeighbourRowsHoldExactlyTheSlicesParsedMacroblocks) {
  const map_case& c = GetParam();
  std::mt19937 rng(c.seed);
  const bool b = c.seed % 2;
  env_setup e(c.w, c.map_h, c.st, b);
  const int n = e.env.positions;
  std::vector<int> group(n);
  // A banded map draws a group in the first column only and copies it along the row; otherwise
  // each position draws its own.
  for (int p = 0; p < n; p++)
    group[p] = c.banded && p % c.w ? group[p - 1] : static_cast<int>(rng() % c.groups);
  std::vector<std::vector<int>> members(c.groups);
  // Positions are added in raster order, so the links made from these lists lead forward.
  for (int p = 0; p < n; p++) members[group[p]].push_back(p);
  // A group that got no positions makes no links and no slices.
  for (const auto& m : members)
    for (size_t i = 0; i < m.size(); i++) e.env.next[m[i]] = i + 1 < m.size() ? m[i + 1] : -1;
  // Slices: runs of a group's positions; a run ends by the data (kEnd) or
  // with the group.
  struct run {
    int first, count;
  };
  std::vector<run> slices;
  for (const auto& m : members) {
    for (size_t i = 0; i < m.size();) {
      // Between 1 position and three rows' worth, capped at what is left of the group.
      const size_t len = std::min(m.size() - i, static_cast<size_t>(1 + rng() % (3 * c.w)));
      // A slice that stops inside its group must be ended by its data, or it would run on into the
      // next one. At the end of the group the mark is left to chance, so that both ways of ending
      // occur. With ten members and a length of 4, the fourth is marked and the next slice starts
      // at the fifth.
      if (i + len < m.size() || rng() % 2) e.state.result[m[i + len - 1]] = kEnd;
      slices.push_back({m[i], static_cast<int>(len)});
      i += len;
    }
  }
  // In random order, a slice often has neighbours that were parsed already but belong to another
  // slice; their entries must still be null.
  std::shuffle(slices.begin(), slices.end(), rng);
  const h264dec_row_parse_fn parse = driver(c.st, b, c.seed % 3 == 0);
  int total = 0;
  for (const run& r : slices) {
    h264_slice_job* job = e.env.slice(r.first, static_cast<uint8_t>(rng() % 52));
    // The model takes its first QP from the job, so the driver has to start from the same random
    // value.
    e.state.start_slice(job->qp_pred);
    auto m = slice_test::work_ctx(job);
    slice_test::with_watchdog([&] {
      h264dec_slice_loop(job, m.get(), parse, h264_noop, h264_noop, h264_noop, h264_noop, h264_noop,
                         h264_noop);
    });
    // A slice has to cover its run exactly, neither stopping early nor running on into the
    // positions of another.
    ASSERT_EQ(static_cast<int>(e.state.order.size()), r.count) << "slice at " << r.first;
    ASSERT_EQ(job->mbs_done.load(), r.count * (c.st == structure::mbaff ? 2 : 1));
    total += r.count;
    // Give the job back so the next slice reuses its rows and ring.
    h264_slice_job_put(job);
    // The job has been given back just above, so the environment must no longer hold it.
    e.env.jobs.pop_back();
  }
  // The slices split the positions without overlap, so their lengths add up to the whole picture.
  EXPECT_EQ(total, n);
  for (const std::string& f : e.state.faults) ADD_FAILURE() << f;
}

// The widths go from 4 to 128. The widest leaves two spare entries in a neighbour row of 130, so
// values that spill over a row's end have little room to go unnoticed.
INSTANTIATE_TEST_SUITE_P(Maps, RowDriverMaps,
                         ::testing::Values(map_case{4, 4, structure::frame, 1, 1, false},
                                           map_case{4, 6, structure::frame, 3, 2, false},
                                           map_case{11, 5, structure::frame, 2, 3, false},
                                           map_case{11, 4, structure::frame, 4, 4, false},
                                           map_case{128, 4, structure::frame, 2, 5, false},
                                           map_case{128, 5, structure::frame, 3, 6, false},
                                           map_case{4, 4, structure::field_top, 2, 7, false},
                                           map_case{11, 5, structure::field_bottom, 3, 8, false},
                                           map_case{128, 4, structure::field_top, 2, 9, false},
                                           map_case{4, 4, structure::mbaff, 2, 10, false},
                                           map_case{11, 5, structure::mbaff, 3, 11, false},
                                           map_case{128, 4, structure::mbaff, 2, 12, false},
                                           map_case{11, 6, structure::mbaff, 1, 13, false},
                                           map_case{4, 8, structure::frame, 3, 14, true},
                                           map_case{11, 8, structure::frame, 2, 15, true},
                                           map_case{128, 6, structure::frame, 3, 16, true},
                                           map_case{11, 6, structure::field_bottom, 2, 17, true},
                                           map_case{4, 6, structure::mbaff, 3, 18, true},
                                           map_case{128, 5, structure::mbaff, 2, 19, true}));

}  // namespace
