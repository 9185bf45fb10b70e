// Parameter-set store, arenas, NAL units and dequantisation tables.
#include "codec/core/param_sets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "codec/core/dequant.h"
#include "tests/codec/core/core_fixture.h"
#include "tests/support/skip.h"
#include "vela/vela.h"

namespace core_test {
namespace {

// ---------------------------------------------------------------- store

h264_sps* stored_sps(h264_ctx* ctx, int id) {
  // The store takes over the creation reference: the tests below count one reference for the
  // stored list and none for the caller. The pointer returned is therefore borrowed, good only
  // while the store or a PPS still holds the set.
  h264_sps* sps = h264_sps_new(ctx);
  sps->seq_parameter_set_id = static_cast<uint8_t>(id);
  h264_sps_store(sps);
  return sps;
}

// Binds the PPS to whichever SPS is stored under sps_id at this moment; storing another SPS with
// that id later does not rebind it. The caller gets a borrowed pointer, as from stored_sps.
h264_pps* stored_pps(h264_ctx* ctx, int id, int sps_id) {
  h264_pps* pps = h264_pps_new(ctx);
  pps->pic_parameter_set_id = static_cast<uint8_t>(id);
  // The lookup returns a counted reference, which the PPS keeps until it is freed. It must be in
  // place before the store call, because the dequantisation tables, which can fall back on the SPS
  // lists, are read as soon as the PPS is stored.
  pps->sps = h264_sps_find(ctx, sps_id);
  h264_pps_store(pps);
  return pps;
}

// Follows one PPS through three states: stored and referenced, replaced but still referenced (on
// the pending list), and freed. The lookup's reference stands in for a picture that outlives the
// replacement.
TEST_F(CoreTest, ReplacedPpsStaysAliveWhileReferenced) {
  h264_sps* sps = stored_sps(ctx, 0);
  h264_pps* first = stored_pps(ctx, 0, 0);
  h264_pps* in_use = h264_pps_find(ctx, 0);  // a picture takes it
  ASSERT_EQ(in_use, first);
  // Taken while the first set has two references, the store's and in_use. Storing the second set
  // must raise the count, which shows that its allocations came on top of the first set's and not
  // in place of them.
  const long before = live();
  h264_pps* second = stored_pps(ctx, 0, 0);
  h264_pps* found = h264_pps_find(ctx, 0);
  EXPECT_EQ(found, second);
  // Returns the reference the lookup added, so that the second PPS is left with the store's alone.
  h264_pps_release(found);
  EXPECT_EQ(first->head.stored, 0);
  EXPECT_EQ(first->head.refs.load(), 1);
  EXPECT_EQ(ctx->pps_pending.count, 1);
  EXPECT_EQ(ctx->pps_stored.count, 1);
  EXPECT_GT(live(), before);
  h264_pps_release(in_use);  // the picture goes: the first set is freed
  EXPECT_EQ(ctx->pps_pending.count, 0);
  EXPECT_EQ(h264_pps_find(ctx, 1), nullptr);
  // The SPS had three references while both PPSs lived: 1 for the store and 1 for each PPS.
  // Freeing the first PPS must hand its one back, 3 - 1 = 2.
  EXPECT_EQ(sps->head.refs.load(), 2) << "stored list + the second PPS";
}

// Checks that lifetimes chain: a replaced SPS is kept by the PPS bound to it, and goes in the same
// step as that PPS.
TEST_F(CoreTest, StoredSpsSurvivesUntilReplacedAndItsPpsGoes) {
  h264_sps* old_sps = stored_sps(ctx, 3);
  h264_pps* pps = stored_pps(ctx, 7, 3);  // holds old_sps
  const long with_old = live();
  h264_sps* new_sps = stored_sps(ctx, 3);
  EXPECT_EQ(h264_sps_find(ctx, 3), new_sps);
  // Gives back the reference taken by the lookup in the line above; new_sps stays alive through
  // the store.
  h264_sps_release(new_sps);
  EXPECT_EQ(ctx->sps_pending.count, 1) << "the old SPS lives on for its PPS";
  EXPECT_EQ(pps->sps, old_sps);
  EXPECT_GT(live(), with_old);
  // The old PPS has no reference but the store's, so replacing it frees it at once, and that drops
  // the last reference to old_sps. Both pending lists must be empty after this single call.
  h264_pps* other = stored_pps(ctx, 7, 3);  // replaces pps, binds to new_sps
  (void)other;
  EXPECT_EQ(ctx->sps_pending.count, 0) << "the old SPS went with the replaced PPS";
  EXPECT_EQ(ctx->pps_pending.count, 0);
  EXPECT_EQ(h264_sps_find(ctx, 4), nullptr);
}

// A header owns one reference to its PPS and one to its SPS, and gives both back only when its own
// count reaches zero, not on an earlier release.
TEST_F(CoreTest, SliceHeaderDropsItsSetsOnLastRelease) {
  h264_sps* sps = stored_sps(ctx, 0);
  h264_pps* pps = stored_pps(ctx, 0, 0);
  h264_slice_header* sh = h264_slice_header_new(ctx);
  ASSERT_TRUE(sh);
  sh->pps = h264_pps_find(ctx, 0);
  // This pointer is borrowed from the PPS, so the header needs the addref that follows. Without it
  // the last release would give back a reference that was never taken.
  sh->sps = sh->pps->sps;
  h264_sps_addref(sh->sps);
  // Raises the header's count from 1 to 2. The first release below must leave the header listed,
  // and the second must remove it.
  h264_slice_header_addref(sh);
  h264_slice_header_release(sh);
  EXPECT_EQ(ctx->slice_headers.count, 1);
  h264_slice_header_release(sh);
  EXPECT_EQ(ctx->slice_headers.count, 0);
  EXPECT_EQ(pps->head.refs.load(), 1);
  EXPECT_EQ(sps->head.refs.load(), 2);
}

// Parts that fit go into the current area; a part bigger than half the
// capacity gets a chunk of its own and leaves the area current; a part that
// does not fit starts a new shared chunk.
TEST_F(CoreTest, ArenaChunksFollowPartSizes) {
  // Counted from a 16-aligned start, the first three parts end at 16 + 4000 + 1 = 4017. The
  // 2049-byte part takes a chunk of its own, so the 64-byte part still lands in the record, at
  // 4032 after alignment, and ends at 4096. The 2048-byte part is not over half, so it opens a
  // shared chunk, where the 1000-byte part joins it; 8000 bytes again get their own chunk.
  h264_sps* sps = h264_sps_new(ctx);
  ASSERT_TRUE(sps);
  h264_param_head* h = &sps->head;
  struct Step {
    size_t size, align;
    int chunks;
    bool in_record;
  } steps[] = {{16, 1, 0, true},  {4000, 4, 0, true},  {1, 1, 0, true},     {2049, 16, 1, false},
               {64, 16, 1, true}, {2048, 8, 2, false}, {1000, 4, 2, false}, {8000, 16, 3, false}};
  // Start of the record's address range: a part inside sizeof(h264_sps) came from the area built
  // into the set, any other from a separate chunk.
  const uint8_t* rec = reinterpret_cast<const uint8_t*>(sps);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.size);
    uint8_t* p = static_cast<uint8_t*>(h264_arena_alloc(h, s.size, s.align));
    ASSERT_TRUE(p);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % s.align, 0u);
    EXPECT_EQ(h->chunks.count, s.chunks);
    EXPECT_EQ(p >= rec && p < rec + sizeof(h264_sps), s.in_record);
    // Parts must arrive zeroed. The fill with 0xcd afterwards makes an overlap visible, since a
    // later part sharing bytes with this one would fail its own zero check.
    for (size_t i = 0; i < s.size; i++) ASSERT_EQ(p[i], 0);
    std::memset(p, 0xcd, s.size);
  }
  // Makes the next heap allocation fail. The part asked for is 5000 bytes because one that size
  // cannot be served from the current chunk, so the arena has to go to the heap; a small part
  // could succeed without it.
  heap.fail_after(0);
  EXPECT_EQ(h264_arena_alloc(h, 5000, 4), nullptr);
  EXPECT_EQ(ctx->last_error.load(), H264_ERR_INSUFFICIENT_MEMORY);
  heap.fail_after(-1);
  // The set was never stored, so this gives up the creation reference, and the chunks must go
  // along with the record.
  h264_sps_release(sps);
}

// A plain global, since count_release ignores both of its arguments; a test that uses it has to
// reset it first.
int released_calls = 0;
void count_release(void*, void*) {
  released_calls++;
}

// Checks both ways a unit gives up what it owns: by an ordinary put, and by destroying the context
// while the unit is still busy.
TEST_F(CoreTest, NalUnitPutReleasesItsBufferAndHeader) {
  vela_module* module = vela_create_module(nullptr, nullptr);
  ASSERT_TRUE(module);
  released_calls = 0;
  h264_nal_unit* nal = h264_nal_unit_get(ctx);
  ASSERT_TRUE(nal);
  // The data object has a null buffer, as only the callback matters here: it counts one call when
  // the unit lets go of the object. The unit also takes over the sole reference to the new slice
  // header.
  nal->data = vela_create_data_ex(module, 0, 0, 16, nullptr, count_release, nullptr);
  nal->slice_header = h264_slice_header_new(ctx);
  // Non-zero values, so that the checks after reuse can tell a cleared record from a leftover one.
  nal->nal_unit_type = 5;
  nal->first_mb_in_slice = 99;
  h264_nal_unit_put(nal);
  EXPECT_EQ(released_calls, 1);
  EXPECT_EQ(ctx->slice_headers.count, 0);
  h264_nal_unit* again = h264_nal_unit_get(ctx);
  // The next two checks prove clearing only if this is the very record that was put back.
  EXPECT_EQ(again, nal);
  EXPECT_EQ(again->nal_unit_type, 0) << "reused records are cleared";
  EXPECT_EQ(again->first_mb_in_slice, 0u);
  // A unit still busy at destroy releases its buffer there.
  again->data = vela_create_data_ex(module, 0, 0, 16, nullptr, count_release, nullptr);
  // The context is destroyed here by hand, so the pointer is nulled next to keep TearDown from
  // destroying it a second time.
  h264_ctx_destroy(ctx);
  ctx = nullptr;
  // One call came from the put and one from the destroy. The module goes last, after the data
  // objects created in it have been released.
  EXPECT_EQ(released_calls, 2);
  vela_destroy_module(module);
}

// ---------------------------------------------------------------- tables

std::vector<std::vector<std::string>> read_table(const std::string& name) {
  // Splits each line into words at white space, leaving out empty lines and lines that start with
  // '#'. A file that cannot be opened yields no rows, which the caller turns into a skip.
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(std::string(VELA_SHARED_DIR) + "/h264-tables/" + name);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    std::vector<std::string> row;
    std::string w;
    while (ss >> w) row.push_back(w);
    rows.push_back(row);
  }
  return rows;
}

// Needs no context: it compares constant tables with text files, so it does not derive from
// CoreTest.
class TableFile : public ::testing::TestWithParam<const char*> {};

// Two files are recognised by name and the scan rows by their first word, because one scan file
// can hold several kinds of row; rows of another kind are passed over.
TEST_P(TableFile, MatchesCompiledTable) {
  auto rows = read_table(GetParam());
  if (rows.empty()) VELA_SKIP_MISSING("no " << GetParam() << " under " << VELA_SHARED_DIR);
  const std::string file = GetParam();
  int n = 0;
  for (const auto& r : rows) {
    if (file == "dequant_norm_adjust.txt") {
      // Columns are the block size, m, then the factors, so word k holds the factor of position
      // class k - 2.
      const int m = std::stoi(r[1]);
      for (size_t k = 2; k < r.size(); k++) {
        const int want = std::stoi(r[k]);
        const int have =
            r[0] == "4x4" ? h264_norm_adjust4x4[m][k - 2] : h264_norm_adjust8x8[m][k - 2];
        EXPECT_EQ(have, want) << r[0] << " m " << m << " v" << k - 2;
        n++;
      }
    } else if (file == "default_scaling_lists.txt") {
      const int idx = std::stoi(r[1]), want = std::stoi(r[2]);
      // Values 0 and 1 select a 4x4 list, 2 and 3 an 8x8 list after subtracting 2. A name outside
      // the map makes at() throw, which fails the test.
      const std::map<std::string, int> which = {{"Default_4x4_Intra", 0},
                                                {"Default_4x4_Inter", 1},
                                                {"Default_8x8_Intra", 2},
                                                {"Default_8x8_Inter", 3}};
      const int w = which.at(r[0]);
      const int have =
          w < 2 ? h264_default_scaling4x4[w][idx] : h264_default_scaling8x8[w - 2][idx];
      EXPECT_EQ(have, want) << r[0] << " " << idx;
      n++;
    } else if (r[0] == "zigzag4x4" || r[0] == "zigzag8x8") {
      const int idx = std::stoi(r[1]);
      const h264_scan_pos p = r[0] == "zigzag4x4" ? h264_dq_zigzag4x4[idx] : h264_dq_zigzag8x8[idx];
      EXPECT_EQ(p.c, std::stoi(r[2])) << r[0] << " " << idx;
      EXPECT_EQ(p.r, std::stoi(r[3])) << r[0] << " " << idx;
      n++;
    }
  }
  // Guards against passing without a comparison, as would happen if no row matched a branch above.
  EXPECT_GT(n, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, TableFile,
                         ::testing::Values("dequant_norm_adjust.txt", "default_scaling_lists.txt",
                                           "scans.txt"));

// ---------------------------------------------------------------- dequantisation

// Independent model of one entry: LevelScale = weight at the zig-zag position
// of (c, r) times normAdjust of the position class, from clause 8.5.9.
int model_entry(const uint8_t* list, bool is8, int m, int c, int r) {
  // Inverts the scan by search: lists are stored in zig-zag order, so the weight for (c, r) sits
  // at the index whose scan position is (c, r).
  int idx = 0;
  const int n = is8 ? 64 : 16;
  for (; idx < n; idx++) {
    const h264_scan_pos p = is8 ? h264_dq_zigzag8x8[idx] : h264_dq_zigzag4x4[idx];
    if (p.c == c && p.r == r) break;
  }
  int v;
  // Class 0 is both coordinates even, class 1 both odd, class 2 one of each. With m 0 and a flat
  // weight of 16, (1, 0) is class 2 and gives 16 x 13 = 208.
  if (!is8) {
    v = (c % 2 == 0 && r % 2 == 0)   ? h264_norm_adjust4x4[m][0]
        : (c % 2 == 1 && r % 2 == 1) ? h264_norm_adjust4x4[m][1]
                                     : h264_norm_adjust4x4[m][2];
  } else if (c % 4 == 0 && r % 4 == 0) {
    v = h264_norm_adjust8x8[m][0];
  } else if (c % 2 == 1 && r % 2 == 1) {
    v = h264_norm_adjust8x8[m][1];
  } else if (c % 4 == 2 && r % 4 == 2) {
    v = h264_norm_adjust8x8[m][2];
  } else if ((c % 4 == 0 && r % 2 == 1) || (c % 2 == 1 && r % 4 == 0)) {
    // Order matters little here, as the conditions exclude one another. For example (1, 0) is
    // class 3, (0, 2) class 4, and (2, 1) falls through to class 5. The classes are symmetric in c
    // and r, so only the weights can reveal a transposed table.
    v = h264_norm_adjust8x8[m][3];
  } else if ((c % 4 == 0 && r % 4 == 2) || (c % 4 == 2 && r % 4 == 0)) {
    v = h264_norm_adjust8x8[m][4];
  } else {
    v = h264_norm_adjust8x8[m][5];
  }
  return list[idx] * v;
}

// Which list a resolved list must equal.
enum Src : int { kFlat, kDefault, kSpsOwn, kPpsOwn, kSpsResolved, kPrevious };

// One combination of SPS and PPS matrices. The present and default arrays count only when the
// matrix flag of their level is set, and want names the source after PPS-level fallback; the SPS
// level is worked out in the test.
struct MatrixCase {
  const char* name;
  bool sps_matrix;
  uint8_t sps_present[8];
  uint8_t sps_default[8];
  bool pps_matrix;
  uint8_t pps_present[8];
  uint8_t pps_default[8];
  Src want[8];  // for each of lists 0-5 (4x4) and 6-7 (8x8)
};

// Distinct, asymmetric lists, so a wrong source, a wrong scan or a transposed
// layout all show.
uint8_t own_value(int level, int list, int idx) {
  // The sum is reduced to 0-253 and raised by 1, so a weight is never 0. List 2 of a PPS (level 1)
  // at index 3 gives 1 + (97 + 62 + 21) % 254 = 181. Values do not repeat within a list, since 7
  // and 254 share no factor.
  return static_cast<uint8_t>(1 + (level * 97 + list * 31 + idx * 7) % 254);
}

// kPrevious means list i - 1 after its own fallback, so it can chain: in the rule A case lists 4
// and 5 both end up equal to list 3. Entry 0 must never be kPrevious. The last case names
// kSpsResolved even for lists 1, 2, 4 and 5, because there the previous list and the SPS list are
// equal.
const MatrixCase kMatrices[] = {
    {"no matrices: flat",
     false,
     {},
     {},
     false,
     {},
     {},
     {kFlat, kFlat, kFlat, kFlat, kFlat, kFlat, kFlat, kFlat}},
    {"sps lists, pps none: sps lists",
     true,
     {1, 1, 1, 1, 1, 1, 1, 1},
     {},
     false,
     {},
     {},
     {kSpsOwn, kSpsOwn, kSpsOwn, kSpsOwn, kSpsOwn, kSpsOwn, kSpsOwn, kSpsOwn}},
    {"sps rule A: absent lists",
     true,
     {0, 0, 1, 0, 0, 0, 0, 1},
     {},
     false,
     {},
     {},
     {kDefault, kPrevious, kSpsOwn, kDefault, kPrevious, kPrevious, kDefault, kSpsOwn}},
    {"sps use-default flags",
     true,
     {1, 1, 0, 1, 0, 1, 1, 1},
     {1, 0, 0, 1, 0, 0, 1, 0},
     false,
     {},
     {},
     {kDefault, kSpsOwn, kPrevious, kDefault, kPrevious, kSpsOwn, kDefault, kSpsOwn}},
    {"pps without sps matrix: rule A",
     false,
     {},
     {},
     true,
     {0, 1, 0, 0, 0, 1, 0, 0},
     {},
     {kDefault, kPpsOwn, kPrevious, kDefault, kPrevious, kPpsOwn, kDefault, kDefault}},
    {"pps over sps matrix: rule B",
     true,
     {1, 1, 1, 1, 1, 1, 1, 1},
     {},
     true,
     {0, 0, 1, 0, 1, 0, 0, 1},
     {},
     {kSpsResolved, kPrevious, kPpsOwn, kSpsResolved, kPpsOwn, kPrevious, kSpsResolved, kPpsOwn}},
    {"pps default flag over sps",
     true,
     {1, 1, 1, 1, 1, 1, 1, 1},
     {},
     true,
     {1, 0, 0, 0, 0, 0, 1, 0},
     {1, 0, 0, 0, 0, 0, 1, 0},
     {kDefault, kPrevious, kPrevious, kSpsResolved, kPrevious, kPrevious, kDefault, kSpsResolved}},
    {"rule B over rule-A sps lists",
     true,
     {0, 0, 0, 0, 0, 0, 0, 0},
     {},
     true,
     {},
     {},
     {kSpsResolved, kSpsResolved, kSpsResolved, kSpsResolved, kSpsResolved, kSpsResolved,
      kSpsResolved, kSpsResolved}},
};

// GoogleTest picks this up to print a failing parameter by name instead of dumping its bytes.
void PrintTo(const MatrixCase& c, std::ostream* os) {
  *os << c.name;
}

class Dequant : public CoreTest, public ::testing::WithParamInterface<MatrixCase> {};

// A list that is present gets data even when its use-default flag is set, so a table built from
// that data instead of the default list would fail. The data comes from the set's own arena and
// lives as long as the set.
void fill_matrix(h264_param_head* h, h264_scaling_matrix* s, int level, const uint8_t* present,
                 const uint8_t* use_default) {
  for (int i = 0; i < 8; i++) {
    s->present[i] = present[i];
    s->use_default[i] = use_default[i];
    if (!present[i]) continue;
    const int n = i < 6 ? 16 : 64;
    auto* list = static_cast<uint8_t*>(h264_arena_alloc(h, n, 1));
    for (int k = 0; k < n; k++) list[k] = own_value(level, i, k);
    if (i < 6)
      s->list4x4[i] = list;
    else
      s->list8x8[i - 6] = list;
  }
}

// Stores an SPS and a PPS with the case's matrices, works out separately which weights must be in
// force, and compares every table entry with model_entry.
TEST_P(Dequant, EntriesFollowTheListsInForce) {
  const MatrixCase& c = GetParam();
  h264_sps* sps = h264_sps_new(ctx);
  sps->seq_scaling_matrix_present_flag = c.sps_matrix;
  if (c.sps_matrix) fill_matrix(&sps->head, &sps->scaling, 0, c.sps_present, c.sps_default);
  h264_sps_store(sps);
  h264_pps* pps = h264_pps_new(ctx);
  pps->sps = h264_sps_find(ctx, 0);
  pps->pic_scaling_matrix_present_flag = c.pps_matrix;
  // The standard carries 8x8 lists in a PPS only when this flag is set, and some cases supply
  // them. The matrix itself must be filled before the store call, as the tables are read straight
  // after it.
  pps->transform_8x8_mode_flag = 1;
  if (c.pps_matrix) fill_matrix(&pps->head, &pps->scaling, 1, c.pps_present, c.pps_default);
  h264_pps_store(pps);
  ASSERT_EQ(reinterpret_cast<uintptr_t>(pps->dequant) % 16, 0u);

  // The SPS-level lists in force, by the standard's rule A.
  uint8_t sps_lists[8][64];
  uint8_t want[8][64];
  // Pass 0 resolves the SPS lists and pass 1 the PPS lists. The order is fixed, because
  // kSpsResolved in pass 1 reads what pass 0 wrote.
  for (int pass = 0; pass < 2; pass++) {
    const bool pps_level = pass == 1;
    for (int i = 0; i < 8; i++) {
      const int n = i < 6 ? 16 : 64;
      Src src = pps_level
                    ? c.want[i]
                    : (c.sps_matrix ? (c.sps_present[i]
                                           ? (c.sps_default[i] ? kDefault : kSpsOwn)
                                           : (i == 0 || i == 3 || i >= 6 ? kDefault : kPrevious))
                                    : kFlat);
      for (int k = 0; k < n; k++) {
        int v = 16;
        switch (src) {
          case kFlat:
            v = 16;
            break;
          case kDefault:
            // Dividing by 3 maps lists 0-2 to the intra default and 3-5 to the inter one; 6 and 7
            // map to 8x8 defaults 0 and 1.
            v = i < 6 ? h264_default_scaling4x4[i / 3][k] : h264_default_scaling8x8[i - 6][k];
            break;
          case kSpsOwn:
            v = own_value(0, i, k);
            break;
          case kPpsOwn:
            v = own_value(1, i, k);
            break;
          case kSpsResolved:
            v = sps_lists[i][k];
            break;
          case kPrevious:
            // Reads the list before this one at the same level, already final because i rises.
            // List 0 never gets here.
            v = (pps_level ? want : sps_lists)[i - 1][k];
            break;
        }
        (pps_level ? want : sps_lists)[i][k] = static_cast<uint8_t>(v);
      }
    }
  }
  // The expected value does not depend on field, so frame and field tables must hold the same
  // entries. Entries are indexed column first: 4 * cc + r.
  for (int field = 0; field < 2; field++) {
    for (int m = 0; m < 6; m++) {
      for (int i = 0; i < 6; i++) {
        const int16_t* e = h264_dq_4x4(pps->dequant, field, m, i);
        for (int cc = 0; cc < 4; cc++)
          for (int r = 0; r < 4; r++)
            ASSERT_EQ(e[4 * cc + r], model_entry(want[i], false, m, cc, r))
                << "4x4 list " << i << " m " << m << " field " << field << " (" << cc << "," << r
                << ")";
      }
      for (int j = 0; j < 2; j++) {
        const int16_t* e = h264_dq_8x8(pps->dequant, field, m, j);
        for (int cc = 0; cc < 8; cc++)
          for (int r = 0; r < 8; r++)
            ASSERT_EQ(e[8 * cc + r], model_entry(want[6 + j], true, m, cc, r))
                << "8x8 list " << j << " m " << m << " field " << field << " (" << cc << "," << r
                << ")";
      }
    }
  }
}

// Test names may hold only letters, digits and underscores, so "no matrices: flat" becomes
// "no_matrices__flat".
INSTANTIATE_TEST_SUITE_P(Matrices, Dequant, ::testing::ValuesIn(kMatrices), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// Spot values in the level-scale representation (no x16 / x4 factor).
TEST_F(CoreTest, DequantSpotValues) {
  h264_sps* sps = h264_sps_new(ctx);
  h264_sps_store(sps);
  h264_pps* pps = h264_pps_new(ctx);
  pps->sps = h264_sps_find(ctx, 0);
  h264_pps_store(pps);
  const int16_t* flat = h264_dq_4x4(pps->dequant, false, 0, 0);
  EXPECT_EQ(flat[0], 160);                                    // 16 x 10, (0, 0)
  EXPECT_EQ(flat[4 * 1 + 1], 256);                            // 16 x 16, (1, 1)
  EXPECT_EQ(flat[4 * 1 + 0], 208);                            // 16 x 13, (1, 0)
  EXPECT_EQ(h264_dq_8x8(pps->dequant, false, 0, 1)[0], 320);  // 16 x 20

  h264_pps* dflt = h264_pps_new(ctx);
  dflt->pic_parameter_set_id = 1;
  dflt->sps = h264_sps_find(ctx, 0);
  dflt->pic_scaling_matrix_present_flag = 1;
  // Only list 0 is flagged, and it has no list data, so its weights must come from the default
  // list, whose first weight is 6.
  dflt->scaling.present[0] = dflt->scaling.use_default[0] = 1;
  h264_pps_store(dflt);
  EXPECT_EQ(h264_dq_4x4(dflt->dequant, false, 0, 0)[0], 6 * 10);
  EXPECT_EQ(h264_dq_4x4(dflt->dequant, true, 0, 0)[0], 6 * 10);
}

// Weights of 255 give the largest entries the syntax allows; they must be
// exact, with no 16-bit overflow.
TEST_F(CoreTest, DequantExtremeListsAreExact) {
  uint8_t w4[6][16], w8[2][64];
  std::memset(w4, 255, sizeof(w4));
  std::memset(w8, 255, sizeof(w8));
  // The 16 extra elements hold a marker that a write past the end of the block would change.
  std::vector<int16_t> block(H264_DQ_ENTRIES + 16, 0x5555);
  h264_dequant_fill(block.data(), w4, w8);
  EXPECT_EQ(block[H264_DQ_ENTRIES], 0x5555) << "writes stay inside the block";
  int max4 = 0, max8 = 0;
  for (int m = 0; m < 6; m++) {
    for (int k = 0; k < 16; k++)
      max4 = std::max<int>(max4, h264_dq_4x4(block.data(), false, m, 5)[k]);
    for (int k = 0; k < 64; k++)
      max8 = std::max<int>(max8, h264_dq_8x8(block.data(), true, m, 1)[k]);
  }
  // The largest products are 255 x 29 = 7395 and 255 x 58 = 14790, both below the int16_t limit of
  // 32767.
  EXPECT_EQ(max4, 255 * 29);
  EXPECT_EQ(max8, 255 * 58);
  // Position (2, 2) is class 2 of the 8x8 factors, and (3, 3) below, both odd, is class 1 of the
  // 4x4 ones; with m 5 these hold the maxima.
  EXPECT_EQ(h264_dq_8x8(block.data(), false, 5, 0)[8 * 2 + 2], 255 * 58);
  EXPECT_EQ(h264_dq_4x4(block.data(), false, 5, 0)[4 * 3 + 3], 255 * 29);
  uint8_t one4[6][16], one8[2][64];
  std::memset(one4, 1, sizeof(one4));
  std::memset(one8, 1, sizeof(one8));
  // Refills the same block, so old entries must be overwritten. With weights of 1 the bare factors
  // 10 and 20 show.
  h264_dequant_fill(block.data(), one4, one8);
  EXPECT_EQ(h264_dq_4x4(block.data(), false, 0, 0)[0], 10);
  EXPECT_EQ(h264_dq_8x8(block.data(), false, 0, 0)[0], 20);
}

}  // namespace
}  // namespace core_test
