// Geometry, frame stores and information stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "codec/core/frame_store.h"
#include "codec/core/geometry.h"
#include "codec/core/mb_info.h"
#include "tests/codec/core/core_fixture.h"

namespace core_test {
namespace {

// ---------------------------------------------------------------- geometry

struct SizeCase {
  // Sizes are in macroblocks; map_h times factor gives the frame height, so {128, 64, 2} describes
  // a 128x128 frame.
  int w, map_h, factor, mbaff;
  bool accepted;
};

class GeometrySize : public CoreTest, public ::testing::WithParamInterface<SizeCase> {};

// The cases bracket the accepted range: width 4 to 128 and frame height 4 to 128, where the height
// is tested after multiplying by factor. So 8x65 with factor 2 fails at 130, while 8x2 with factor
// 2 passes at exactly 4. A factor of 3 is refused, and so is MBAFF with factor 1.
TEST_P(GeometrySize, AcceptsOnlySupportedSizes) {
  const SizeCase c = GetParam();
  h264_mb_geometry* g = h264_mb_geometry_get(ctx, c.w, c.map_h, c.factor, c.mbaff);
  EXPECT_EQ(g != nullptr, c.accepted);
  EXPECT_EQ(ctx->last_error.load(), 0) << "a refused size stores no error";
  // A refused size has returned null, so there is nothing to inspect or put back.
  if (!g) return;
  EXPECT_EQ(g->mb_width, c.w);
  EXPECT_EQ(g->mb_height, c.map_h * c.factor);
  EXPECT_EQ(g->mbs_total, c.w * c.map_h * c.factor);
  // A layer leaves factor out: the 128x64 case with factor 2 has 8192 macroblocks per layer and
  // 16384 in total.
  EXPECT_EQ(g->mbs_per_layer, c.w * c.map_h);
  h264_mb_geometry_put(g);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, GeometrySize,
    ::testing::Values(SizeCase{3, 4, 1, 0, false}, SizeCase{129, 4, 1, 0, false},
                      SizeCase{4, 3, 1, 0, false}, SizeCase{4, 4, 1, 0, true},
                      SizeCase{128, 128, 1, 0, true}, SizeCase{128, 129, 1, 0, false},
                      SizeCase{128, 64, 2, 0, true}, SizeCase{8, 65, 2, 0, false},
                      SizeCase{8, 1, 2, 0, false}, SizeCase{8, 2, 2, 1, true},
                      SizeCase{8, 8, 1, 1, false}, SizeCase{8, 8, 3, 0, false},
                      SizeCase{8, 0, 2, 0, false}));

// Three distinct keys are live here: a and b share one geometry, c differs from it only in MBAFF,
// and d reaches the same 18 rows as c through 18 * 1 instead of 9 * 2. Idle time runs from the
// last put, so the test moves the clock by hand and reads the count after a put.
TEST_F(CoreTest, GeometryIsSharedByKeyAndFreedAfterIdleTime) {
  h264_mb_geometry* a = h264_mb_geometry_get(ctx, 20, 9, 2, 1);
  h264_mb_geometry* b = h264_mb_geometry_get(ctx, 20, 9, 2, 1);
  h264_mb_geometry* c = h264_mb_geometry_get(ctx, 20, 9, 2, 0);
  h264_mb_geometry* d = h264_mb_geometry_get(ctx, 20, 18, 1, 0);
  ASSERT_TRUE(a && c && d);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->refs, 2);
  EXPECT_NE(a, c) << "MBAFF is part of the key";
  EXPECT_NE(c, d) << "same frame height, other factor";
  h264_mb_geometry_put(b);
  h264_mb_geometry_put(a);
  EXPECT_EQ(ctx->geometries.count, 3) << "idle geometry kept";
  set_tick(1000 + 9999);
  h264_mb_geometry_put(c);
  EXPECT_EQ(ctx->geometries.count, 3) << "idle 9999 ms: kept";
  // Taking c again ends its idle spell, so its idle time starts afresh at the next put.
  h264_mb_geometry* again = h264_mb_geometry_get(ctx, 20, 9, 2, 0);
  EXPECT_EQ(again, c) << "an idle geometry is reused";
  set_tick(1000 + 10000);
  h264_mb_geometry_put(again);
  // At tick 11000 a has been idle since 1000 and goes. The geometry just put has been idle for 0
  // ms and d is still held, which leaves two.
  EXPECT_EQ(ctx->geometries.count, 2) << "the one idle 10000 ms is freed";
  h264_mb_geometry_put(d);
}

struct ColCase {
  int x;
  int luma;  // expected map value; for chroma x is halved
};

// A map takes a block's left column and clamps it so that a whole block still reads inside the
// side margins. With 80 luma columns the result stays within -16 to 80: x = 580 becomes 80, and
// the 16 bytes from there are all right margin. Chroma does the same with 8-byte blocks, from -8
// to 40. Both tables include the first and last valid index, -1024 and 1103 for luma, -512 and 551
// for chroma.
TEST_F(CoreTest, ColumnMapsClampIntoMargins) {
  const int w = 5;  // 80 luma, 40 chroma columns
  h264_mb_geometry* g = h264_mb_geometry_get(ctx, w, 4, 1, 0);
  ASSERT_TRUE(g);
  const ColCase luma[] = {{-1024, -16}, {-500, -16}, {-17, -16}, {-16, -16}, {-1, -1},       {0, 0},
                          {79, 79},     {80, 80},    {81, 80},   {580, 80},  {80 + 1023, 80}};
  for (const ColCase& c : luma) EXPECT_EQ(g->luma_cols[c.x], c.luma) << "luma x " << c.x;
  const ColCase chroma[] = {{-512, -8}, {-9, -8}, {-8, -8}, {-1, -1},
                            {39, 39},   {40, 40}, {41, 40}, {40 + 511, 40}};
  for (const ColCase& c : chroma) EXPECT_EQ(g->chroma_cols[c.x], c.luma) << "chroma x " << c.x;
  h264_mb_geometry_put(g);
}

// With MBAFF, addresses run top then bottom within a pair, and pairs run in raster order. Address
// 9 is the bottom of pair 4, which is column 0 of pair row 1, so it lands at (0, 3). Address 23 is
// the bottom of pair 11 and lands at (3, 5).
TEST_F(CoreTest, MacroblockOrderFollowsPairsWithMbaff) {
  h264_mb_geometry* raster = h264_mb_geometry_get(ctx, 4, 3, 2, 0);
  h264_mb_geometry* pairs = h264_mb_geometry_get(ctx, 4, 3, 2, 1);
  ASSERT_TRUE(raster && pairs);
  ASSERT_EQ(raster->mbs_total, 24);
  for (int i = 0; i < 24; i++) {
    EXPECT_EQ(raster->mb_pos[i].x, i % 4);
    EXPECT_EQ(raster->mb_pos[i].y, i / 4);
  }
  // This compares pointers: without MBAFF both names refer to one table.
  EXPECT_EQ(raster->pair_pos, raster->mb_pos);
  const struct {
    int addr, x, y;
  } order[] = {{0, 0, 0}, {1, 0, 1}, {2, 1, 0}, {7, 3, 1}, {8, 0, 2}, {9, 0, 3}, {23, 3, 5}};
  for (auto o : order) {
    EXPECT_EQ(pairs->mb_pos[o.addr].x, o.x) << o.addr;
    EXPECT_EQ(pairs->mb_pos[o.addr].y, o.y) << o.addr;
  }
  // Here y counts pair rows, not macroblock rows: the 24 macroblocks form 12 pairs in rows 0 to 2.
  for (int i = 0; i < 12; i++) {
    EXPECT_EQ(pairs->pair_pos[i].x, i % 4);
    EXPECT_EQ(pairs->pair_pos[i].y, i / 4);
  }
  h264_mb_geometry_put(raster);
  h264_mb_geometry_put(pairs);
}

// ---------------------------------------------------------------- frame store

struct TableCase {
  // reach is how many rows past the top and the bottom a table may be indexed. It halves for
  // chroma and halves again for a field, so it falls from 1024 to 256.
  h264_fs_table table;
  bool chroma;
  int field;  // -1 frame, 0 top, 1 bottom
  int reach;
};

const TableCase kTables[] = {
    {H264_FS_Y, false, -1, 1024},   {H264_FS_CB, true, -1, 512},    {H264_FS_CR, true, -1, 512},
    {H264_FS_Y_TOP, false, 0, 512}, {H264_FS_Y_BOT, false, 1, 512}, {H264_FS_CB_TOP, true, 0, 256},
    {H264_FS_CB_BOT, true, 1, 256}, {H264_FS_CR_TOP, true, 0, 256}, {H264_FS_CR_BOT, true, 1, 256}};

// The result indexes the per-plane arrays of the read test: 0 for luma, 1 for Cb, and 2 for the
// three Cr tables, which take the default branch.
int plane_of(h264_fs_table t) {
  switch (t) {
    case H264_FS_Y:
    case H264_FS_Y_TOP:
    case H264_FS_Y_BOT:
      return 0;
    case H264_FS_CB:
    case H264_FS_CB_TOP:
    case H264_FS_CB_BOT:
      return 1;
    default:
      return 2;
  }
}

struct StoreCase {
  int w, map_h, factor;
  bool shifted;
};

class FrameStoreReads : public CoreTest, public ::testing::WithParamInterface<StoreCase> {};

// Writes three random planes through one origin's frame tables, extends their
// side margins, and checks that every read through every table of that origin
// within its reach equals the clamped read of the reference planes.
TEST_P(FrameStoreReads, OutsideReadsEqualClampedReads) {
  const StoreCase c = GetParam();
  h264_mb_geometry* g = h264_mb_geometry_get(ctx, c.w, c.map_h, c.factor, 0);
  ASSERT_TRUE(g);
  h264_frame_store* fs = h264_frame_store_get(ctx, g);
  ASSERT_TRUE(fs);
  // The view has to be selected before fs->view is read, because the rest of the test works only
  // through the tables picked here.
  h264_frame_store_select_view(fs, c.shifted);
  uint8_t** const* t = fs->view;
  const int W[3] = {16 * c.w, 8 * c.w, 8 * c.w};
  const int H[3] = {16 * g->mb_height, 8 * g->mb_height, 8 * g->mb_height};
  const int M[3] = {16, 8, 8};
  // The seed depends only on the case, so a failing case fails again with the same samples and
  // positions.
  std::mt19937 rng(c.w * 977 + c.map_h * 13 + c.shifted);
  std::vector<uint8_t> ref[3];
  const h264_fs_table frame_tables[3] = {H264_FS_Y, H264_FS_CB, H264_FS_CR};
  for (int p = 0; p < 3; p++) {
    ref[p].resize(W[p] * H[p]);
    for (auto& v : ref[p]) v = static_cast<uint8_t>(rng());
    uint8_t** rows = t[frame_tables[p]];
    for (int y = 0; y < H[p]; y++) {
      uint8_t* row = rows[y];
      // Luma rows are aligned at both origins; chroma rows with their left
      // margin at the frame origin, without it at the shifted origin.
      const uint8_t* aligned = p > 0 && !c.shifted ? row - M[p] : row;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 16, 0u) << "plane " << p << " row " << y;
      std::memcpy(row, &ref[p][y * W[p]], W[p]);
    }
  }
  // Test-side edge extension (all rows first, since the shifted layout puts a
  // row's left margin behind the row above).
  for (int p = 0; p < 3; p++) {
    // Only the sides need filling. Rows above and below the plane take no memory of their own,
    // since the tables point those entries at the nearest real row.
    uint8_t** rows = t[frame_tables[p]];
    for (int y = 0; y < H[p]; y++) {
      std::memset(rows[y] - M[p], rows[y][0], M[p]);
      std::memset(rows[y] + W[p], rows[y][W[p] - 1], M[p]);
    }
  }
  for (const TableCase& tc : kTables) {
    const int p = plane_of(tc.table);
    const int16_t* cols = tc.chroma ? g->chroma_cols : g->luma_cols;
    const int col_reach = tc.chroma ? 512 : 1024;
    const int rows = tc.field < 0 ? H[p] : H[p] / 2;
    uint8_t** table = t[tc.table];
    // Compares one block read through the tables with the same read clamped sample by sample. For
    // a field, the row is clamped within the field first and only then turned into a frame row.
    // With 64 luma rows, bottom-field row 40 clamps to 31 and becomes frame row 2 * 31 + 1 = 63;
    // clamping in the frame first could end on the other parity.
    auto check = [&](int y, int x) {
      const uint8_t* src = table[y] + cols[x];
      const int fy = std::clamp(y, 0, rows - 1);
      const int py = tc.field < 0 ? fy : 2 * fy + tc.field;
      for (int i = 0; i < M[p]; i++) {
        const int px = std::clamp(x + i, 0, W[p] - 1);
        if (src[i] != ref[p][py * W[p] + px]) {
          ADD_FAILURE() << "table " << tc.table << " row " << y << " col " << x << " byte " << i;
          return false;
        }
      }
      return true;
    };
    // These columns are the two ends of the map, the points around the left margin where clamping
    // starts, an interior block, the last block fully inside, one with a single sample inside, and
    // the first one fully outside.
    const int xs[] = {-col_reach, -M[p] - 1,   -M[p],    -3,   0,
                      5,          W[p] - M[p], W[p] - 1, W[p], W[p] + col_reach - 1};
    // The first mismatch ends both the full row sweep and the random reads, so a broken table
    // gives one failure instead of thousands.
    bool ok = true;
    for (int y = -tc.reach; y < rows + tc.reach && ok; y++)
      for (int x : xs) ok = ok && check(y, x);
    for (int n = 0; n < 20000 && ok; n++) {
      // The remainder is cast to int before reach is subtracted; in unsigned arithmetic the
      // negative rows would wrap. The result covers -reach to rows + reach - 1, the same range as
      // the sweep above.
      const int y = static_cast<int>(rng() % (rows + 2 * tc.reach)) - tc.reach;
      const int x = static_cast<int>(rng() % (W[p] + 2 * col_reach)) - col_reach;
      ok = check(y, x);
    }
  }
  h264_frame_store_put(fs);
  h264_mb_geometry_put(g);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FrameStoreReads,
                         ::testing::Values(StoreCase{4, 4, 1, false}, StoreCase{4, 4, 1, true},
                                           StoreCase{5, 3, 2, false}, StoreCase{5, 3, 2, true},
                                           StoreCase{11, 9, 1, true}, StoreCase{128, 64, 2, false},
                                           StoreCase{128, 64, 2, true}));

// The frame has 128 luma rows, so each field table has 64 real rows, and field row n is frame row
// 2n or 2n + 1. Indexes outside repeat the field's own first or last row: bottom-field row 575
// clamps to 63, which is frame row 127.
TEST_F(CoreTest, FieldTablesStartOnTheirParity) {
  h264_mb_geometry* g = h264_mb_geometry_get(ctx, 6, 4, 2, 0);
  h264_frame_store* fs = h264_frame_store_get(ctx, g);
  ASSERT_TRUE(fs);
  for (uint8_t** const* t : {fs->frame, fs->shifted}) {
    EXPECT_EQ(t[H264_FS_Y][-700], t[H264_FS_Y][0]);
    EXPECT_EQ(t[H264_FS_Y_TOP][-300], t[H264_FS_Y][0]);
    EXPECT_EQ(t[H264_FS_Y_BOT][-300], t[H264_FS_Y][1]);
    EXPECT_EQ(t[H264_FS_CB_BOT][-256], t[H264_FS_CB][1]);
    EXPECT_EQ(t[H264_FS_Y_BOT][64 + 511], t[H264_FS_Y][127]) << "last bottom-field row";
    EXPECT_EQ(t[H264_FS_CR_TOP][32 + 255], t[H264_FS_CR][62]) << "last top-field row";
  }
  // The shifted origin lies two rows up and one side margin to the left. Moving luma by 16 bytes
  // keeps its rows aligned, while moving chroma by 8 shifts the alignment from the left margin to
  // the first sample, as the read test expects.
  EXPECT_EQ(fs->shifted[H264_FS_Y][0], fs->frame[H264_FS_Y][0] - 2 * fs->luma_stride - 16);
  EXPECT_EQ(fs->shifted[H264_FS_CB][0], fs->frame[H264_FS_CB][0] - 2 * fs->chroma_stride - 8);
  h264_frame_store_put(fs);
  h264_mb_geometry_put(g);
}

// Destroying the instance while the host still shows a picture must leave its
// samples alive until the host's release.
TEST_F(CoreTest, ShownFrameStoreOutlivesDestroy) {
  h264_mb_geometry* g = h264_mb_geometry_get(ctx, 8, 6, 1, 0);
  h264_frame_store* fs = h264_frame_store_get(ctx, g);
  h264_frame_store* other = h264_frame_store_get(ctx, g);
  ASSERT_TRUE(fs && other);
  int host_buffer = 0;  // stands for the output vela_data
  fs->shown = reinterpret_cast<vela_data*>(&host_buffer);
  // The store now has two references, the one from h264_frame_store_get and this one. The other
  // store is never shown, and destroying the instance must free it although the test never puts
  // it.
  h264_frame_store_addref(fs);  // the output buffer's reference
  h264_mb_geometry_put(g);
  h264_ctx_destroy(ctx);
  ctx = nullptr;
  EXPECT_EQ(live(), 1) << "only the shown store survives";
  // The geometry is gone with the instance, so the surviving store must not keep a pointer to it.
  EXPECT_EQ(fs->geometry, nullptr);
  uint8_t** rows = fs->view[H264_FS_Y];
  // The frame is 8x6 macroblocks, so 128 bytes is a full row and row 95 is the last one.
  std::memset(rows[0], 0x5a, 128);
  std::memset(rows[95], 0xa5, 128);
  EXPECT_EQ(rows[95][127], 0xa5);
  h264_frame_store_unshow(fs);  // what the buffer's release hook does
  EXPECT_EQ(live(), 0);
}

// ---------------------------------------------------------------- info store

TEST_F(CoreTest, InfoStoreSlotsHaveZeroGuards) {
  // 128 is the widest size accepted, so it leaves the fewest spare slots per row. Every real slot
  // gets a marker first; a guard that overlapped one would then no longer read as null.
  h264_mb_geometry* g = h264_mb_geometry_get(ctx, 128, 4, 2, 1);
  h264_mb_info_store* s = h264_mb_info_store_get(ctx, g);
  ASSERT_TRUE(s);
  // words points past two guard rows, so the aligned start of the array lies that far before it.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(s->words - 2 * H264_MB_INFO_ROW) % 16, 0u);
  h264_mb_info marker{};
  for (int y = 0; y < g->mb_height; y++)
    for (int x = 0; x < 128; x++) s->words[y * H264_MB_INFO_ROW + x] = &marker;
  for (int y = 0; y < g->mb_height; y++) {
    // The slot left of column 0 is the last slot of the row before, or of a guard row when y is 0.
    // A neighbour lookup at either edge therefore reads null without a bounds check.
    EXPECT_EQ(s->words[y * H264_MB_INFO_ROW - 1], nullptr) << "left of column 0, row " << y;
    EXPECT_EQ(s->words[y * H264_MB_INFO_ROW + 128], nullptr) << "right of the last column";
  }
  for (int x = 0; x < H264_MB_INFO_ROW; x++) {
    EXPECT_EQ(s->words[-H264_MB_INFO_ROW + x], nullptr) << "guard row 1";
    EXPECT_EQ(s->words[-2 * H264_MB_INFO_ROW + x], nullptr) << "guard row 2";
  }
  h264_mb_info_store_put(s);
  // Reuse clears every slot.
  h264_mb_info_store* again = h264_mb_info_store_get(ctx, g);
  // The clearing check below means something only if this is the very store that was filled with
  // markers.
  ASSERT_EQ(again, s);
  for (int i = 0; i < g->mb_height * H264_MB_INFO_ROW; i++) ASSERT_EQ(again->words[i], nullptr);
  h264_mb_info_store_put(again);
  h264_mb_geometry_put(g);
}

// Blocks that do not fit the rest of a chunk come from the start of the next
// one; after a reset the chain is walked again from the first chunk.
TEST_F(CoreTest, SideBlocksCrossChunkBoundaries) {
  // The test keeps its own model of the allocator, a current chunk and the bytes used in it, and
  // compares each returned address with it. Two plain blocks followed by one B block mix the
  // sizes.
  h264_mb_geometry* g = h264_mb_geometry_get(ctx, 8, 8, 1, 0);
  h264_mb_info_store* s = h264_mb_info_store_get(ctx, g);
  ASSERT_TRUE(s);
  const size_t ip = 16 * sizeof(h264_mb_info), b = 16 * sizeof(h264_mb_info_b);
  struct Step {
    bool b_kind;
  };
  std::vector<Step> steps;
  for (int i = 0; i < 60; i++) steps.push_back({i % 3 == 2});
  std::vector<uint8_t*> first_pass;
  for (int pass = 0; pass < 2; pass++) {
    h264_mb_side_chunk* chunk = nullptr;
    size_t used = 0;
    for (size_t i = 0; i < steps.size(); i++) {
      const size_t size = steps[i].b_kind ? b : ip;
      uint8_t* p = steps[i].b_kind ? reinterpret_cast<uint8_t*>(h264_mb_side_rows_get_b(s))
                                   : reinterpret_cast<uint8_t*>(h264_mb_side_rows_get(s));
      ASSERT_TRUE(p);
      // A block is never split: if it does not fit, the rest of the chunk stays unused. The block
      // is requested before this lookup because a chunk may join the list only on demand.
      if (!chunk || used + size > H264_MB_SIDE_CHUNK_BYTES) {
        chunk = h264_mb_side_chunk_of(chunk ? chunk->link.next : s->chunks.head);
        ASSERT_TRUE(chunk);
        used = 0;
        EXPECT_EQ(p, chunk->data) << "block " << i << " starts a chunk";
      } else {
        EXPECT_EQ(p, chunk->data + used) << "block " << i;
      }
      EXPECT_EQ(reinterpret_cast<uintptr_t>(chunk->data) % 32, 0u);
      for (size_t k = 0; k < size; k++) ASSERT_EQ(p[k], 0) << "handed out zeroed";
      // Dirtying the block makes the zero check count in the second pass, when the same memory is
      // handed out again.
      std::memset(p, 0xee, size);
      used += size;
      if (pass == 0) {
        first_pass.push_back(p);
      } else {
        EXPECT_EQ(p, first_pass[i]) << "reset rewinds to the first chunk";
      }
    }
    // Still two chunks after the second pass, so a reset keeps the chain and the next pass
    // allocates no more.
    EXPECT_EQ(s->chunks.count, 2);
    h264_mb_info_store_reset(s);
  }
  h264_mb_info_store_put(s);
  h264_mb_geometry_put(g);
}

// A new store has no side chunk yet, so the first request must allocate and fails here. Unlike a
// refused size, this failure is recorded in last_error, and the store stays usable once memory is
// back.
TEST_F(CoreTest, SideBlockFailsCleanlyWithoutMemory) {
  h264_mb_geometry* g = h264_mb_geometry_get(ctx, 8, 8, 1, 0);
  h264_mb_info_store* s = h264_mb_info_store_get(ctx, g);
  ASSERT_TRUE(s);
  heap.fail_after(0);
  EXPECT_EQ(h264_mb_side_rows_get(s), nullptr);
  EXPECT_EQ(ctx->last_error.load(), H264_ERR_INSUFFICIENT_MEMORY);
  heap.fail_after(-1);
  EXPECT_NE(h264_mb_side_rows_get(s), nullptr);
  h264_mb_info_store_put(s);
  h264_mb_geometry_put(g);
}

}  // namespace
}  // namespace core_test
