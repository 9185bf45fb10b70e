// Slice-group maps against maps worked out by hand on small pictures, in
// frame, field and MBAFF form, and the cache that shares them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "codec/core/geometry.h"
#include "tests/codec/decoder/parse_fixture.h"
#include "tests/codec/decoder/syntax_writer.h"

namespace parse_test {
namespace {

// Group digit per address, rebuilt from the group lists; checks on the way
// that every list is increasing and that the successors chain it.
std::string render(const h264_sg_members* groups, const int32_t* next, int groups_n, int n) {
  // An address no list claims keeps its '?', so a gap shows up in the returned string instead of
  // passing for a group.
  std::string out(static_cast<size_t>(n), '?');
  for (int g = 0; g < groups_n; ++g) {
    const h264_sg_members& l = groups[g];
    for (int j = 0; j < l.count; ++j) {
      const int a = l.mbs[j];
      EXPECT_TRUE(a >= 0 && a < n) << a;
      // EXPECT_TRUE only records the failure, so this return is what keeps a bad address from
      // indexing next and out below.
      if (a < 0 || a >= n) return out;
      if (j) {
        EXPECT_LT(l.mbs[j - 1], a);
      }
      // The last member of a group must have -1 as its successor; with members 0, 3 and 5, next[0]
      // is 3, next[3] is 5 and next[5] is -1.
      EXPECT_EQ(next[a], j + 1 < l.count ? l.mbs[j + 1] : -1) << "successor of " << a;
      EXPECT_EQ(out[a], '?') << "address in two groups: " << a;
      out[a] = static_cast<char>('0' + g);
    }
  }
  return out;
}

class GroupMapTest : public ParseTest {
 protected:
  // Maps go back before the geometries because a map points at its geometry, and both go before
  // the base class tears down.
  void TearDown() override {
    for (h264_slice_group_map* m : maps_) h264_slice_group_map_put(m);
    for (h264_mb_geometry* g : geos_) h264_mb_geometry_put(g);
    pps_.clear();
    ParseTest::TearDown();
  }
  // An SPS of width x map_height map units and a PPS with fields f (id id).
  h264_pps* pps(pps_fields f, uint32_t width, uint32_t map_height, bool frame_mbs_only = true,
                bool mbaff = false) {
    sps_fields s;
    // The SPS takes the PPS's id, so a test that needs two live parameter sets must give them
    // different ids, and an id must also be valid for an SPS (0 to 31).
    s.id = f.sps_id = f.id;
    s.width_minus1 = width - 1;
    s.map_height_minus1 = map_height - 1;
    s.frame_mbs_only = frame_mbs_only;
    s.mbaff = mbaff;
    EXPECT_EQ(feed(write_sps(s)), 0);
    EXPECT_EQ(feed(write_pps(f)), 0);
    pps_.emplace_back(h264_pps_find(ctx, static_cast<int>(f.id)));
    return pps_.back().p;
  }
  h264_mb_geometry* geometry(int w, int map_h, int factor, int mbaff) {
    geos_.push_back(h264_mb_geometry_get(ctx, w, map_h, factor, mbaff));
    return geos_.back();
  }
  // Records one entry per call, even when the cache returns a map already handed out, so TearDown
  // puts the map as often as it was got.
  h264_slice_group_map* get(h264_pps* p, h264_mb_geometry* g, uint32_t cycle) {
    h264_slice_group_map* m = h264_slice_group_map_get(ctx, p, g, cycle);
    EXPECT_NE(m, nullptr);
    maps_.push_back(m);
    return m;
  }
  std::string frame(const h264_slice_group_map* m) {
    return render(m->frame_groups, m->frame_next, m->num_slice_groups, m->geometry->mbs_total);
  }
  // Only for maps of two-layer geometries: a frame-only map has null field_groups, which render
  // would index.
  std::string field(const h264_slice_group_map* m) {
    return render(m->field_groups, m->field_next, m->num_slice_groups, m->geometry->mbs_per_layer);
  }

  std::deque<pps_ref> pps_;
  std::vector<h264_mb_geometry*> geos_;
  std::vector<h264_slice_group_map*> maps_;
};

// One row of the table. make is a plain function pointer, so the lambdas that fill it cannot
// capture anything.
struct map_case {
  const char* name;
  pps_fields (*make)();
  uint32_t cycle;
  const char* expect;  // 4 x 4 map units, raster order
};

// Found by gtest through argument lookup; failures then print the case name instead of the
// struct's bytes.
void PrintTo(const map_case& c, std::ostream* os) {
  *os << c.name;
}

// Takes the real number of groups and stores it minus one, so n must be at least 1 or the unsigned
// value wraps.
pps_fields groups(uint32_t n, uint32_t type) {
  pps_fields f;
  f.groups_minus1 = n - 1;
  f.map_type = type;
  return f;
}

const map_case kMapCases[] = {
    {"OneGroup", [] { return pps_fields{}; }, 0, "0000000000000000"},
    {"InterleavedRuns3And2",
     [] {
       // Runs of 3 and 2 alternate until the 16 units are used: 3+2+3+2+3+2 makes 15, and the last
       // run of group 0 is cut to one unit.
       pps_fields f = groups(2, 0);
       f.run_length_minus1 = {2, 1};
       return f;
     },
     0, "0001100011000110"},
    {"InterleavedRunLongerThanPicture",
     [] {
       // Runs are 1, 16 and 4. Group 1 has only 15 units left to fill, so group 2 ends up with an
       // empty list.
       pps_fields f = groups(3, 0);
       f.run_length_minus1 = {0, 15, 3};
       return f;
     },
     0, "0111111111111111"},
    {"DispersedThreeGroups", [] { return groups(3, 1); }, 0, "0120120101201201"},
    {"ForegroundOverlapLowerIdWins",
     [] {
       // Corners are unit numbers: group 0 spans 5 to 10 (units 5, 6, 9, 10) and group 1 spans 0
       // to 6 (0, 1, 2, 4, 5, 6). Both claim 5 and 6, which stay with group 0; units in neither
       // rectangle fall to group 2.
       pps_fields f = groups(3, 2);
       f.rects = {{5, 10}, {0, 6}};
       return f;
     },
     0, "1112100220022222"},
    {"BoxOutClockwiseFive",
     [] {
       // Rate 1 times cycle 5 gives five units. The spiral starts at unit 10 and goes on through
       // 9, 5, 6 and 7.
       pps_fields f = groups(2, 3);
       f.change_rate_minus1 = 0;
       return f;
     },
     5, "1111100010011111"},
    {"BoxOutWholePicture",
     [] {
       pps_fields f = groups(2, 3);
       f.change_direction = true;
       f.change_rate_minus1 = 3;
       return f;
     },
     4, "0000000000000000"},
    {"RasterSix",
     [] {
       pps_fields f = groups(2, 4);
       f.change_rate_minus1 = 1;
       return f;
     },
     3, "0000001111111111"},
    {"RasterReversedGroupZeroIsLowerPart",
     [] {
       // Group 0 still has 2 x 3 = 6 units, but the direction flag puts them at the end, after 16
       // - 6 = 10 units of group 1.
       pps_fields f = groups(2, 4);
       f.change_direction = true;
       f.change_rate_minus1 = 1;
       return f;
     },
     3, "1111111111000000"},
    {"RasterCycleBeyondPictureClamps",
     [] {
       // 16 x 65535 is far more than 16 units, so the count has to be limited to the picture size.
       pps_fields f = groups(2, 4);
       f.change_rate_minus1 = 15;
       return f;
     },
     0xFFFF, "0000000000000000"},
    {"WipeSixColumnMajor",
     [] {
       // Six units counted down the columns: all four of column 0, then the top two of column 1.
       pps_fields f = groups(2, 5);
       f.change_rate_minus1 = 0;
       return f;
     },
     6, "0011001101110111"},
    {"WipeReversed",
     [] {
       pps_fields f = groups(2, 5);
       f.change_direction = true;
       f.change_rate_minus1 = 0;
       return f;
     },
     6, "1110111011001100"},
    {"ExplicitShortListRepeats",
     [] {
       // Three ids for 16 units; the list is read again from its start, so unit 3 takes the id of
       // unit 0.
       pps_fields f = groups(2, 6);
       f.pic_size_minus1 = 2;
       f.ids = {0, 1, 1};
       return f;
     },
     0, "0110110110110110"},
};

class MapCases : public GroupMapTest, public ::testing::WithParamInterface<map_case> {};

TEST_P(MapCases, FrameMapMatchesHandWorked) {
  h264_pps* p = pps(GetParam().make(), 4, 4);
  ASSERT_NE(p, nullptr);
  h264_slice_group_map* m = get(p, geometry(4, 4, 1, 0), GetParam().cycle);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(frame(m), GetParam().expect);
  EXPECT_EQ(m->field_groups, nullptr);
}

// These names become part of the gtest test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Types, MapCases, ::testing::ValuesIn(kMapCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GroupMapTest, BoxOutReachesEveryUnitOfOddPictures) {
  for (int dir = 0; dir < 2; ++dir) {
    for (auto [w, h] : {std::pair{5, 4}, {4, 7}, {9, 5}, {128, 4}, {4, 128}}) {
      pps_fields f = groups(2, 3);
      f.change_direction = dir;
      f.change_rate_minus1 = 0;
      // Kept below 32 because pps() uses it as the SPS id too. 128x4 and 4x128 map to the same
      // ids.
      f.id = static_cast<uint32_t>(w + h + dir) % 32;
      h264_pps* p = pps(f, w, h);
      const int size = w * h;
      std::vector<uint8_t> units(size);
      // At rate 1 the cycle equals the number of units in group 0. One short of full and exactly
      // full catch a spiral that stops early or counts a unit twice.
      for (int cycle : {size - 1, size}) {
        h264_slice_group_map_units(p, w, h, static_cast<uint32_t>(cycle), units.data());
        int zeros = 0;
        for (uint8_t u : units) zeros += u == 0;
        EXPECT_EQ(zeros, cycle) << w << "x" << h << " dir " << dir;
      }
    }
  }
}

TEST_F(GroupMapTest, FieldGeometryMapsPairsOfRows) {
  // 4 x 2 map units: group 0 the first three.
  pps_fields f = groups(2, 4);
  f.change_rate_minus1 = 0;
  h264_pps* p = pps(f, 4, 2, false);
  // A map unit covers two frame rows here, so rows 0 and 1 both read 0001, while one field has a
  // single row per map row.
  h264_slice_group_map* m = get(p, geometry(4, 2, 2, 0), 3);
  EXPECT_EQ(frame(m), "0001000111111111");
  ASSERT_NE(m->field_groups, nullptr);
  EXPECT_EQ(field(m), "00011111");
}

TEST_F(GroupMapTest, MbaffPairsShareTheirMapUnit) {
  pps_fields f = groups(2, 4);
  f.change_rate_minus1 = 0;
  h264_pps* p = pps(f, 4, 2, false, true);
  // MBAFF addresses run pair by pair, so address a belongs to map unit a / 2: three units in group
  // 0 give addresses 0 to 5.
  h264_slice_group_map* m = get(p, geometry(4, 2, 2, 1), 3);
  EXPECT_EQ(frame(m), "0000001111111111");
  EXPECT_EQ(field(m), "00011111");
}

TEST_F(GroupMapTest, MbaffDispersed) {
  h264_pps* p = pps(groups(2, 1), 4, 2, false, true);
  h264_slice_group_map* m = get(p, geometry(4, 2, 2, 1), 0);
  // Map units: row 0 0101, row 1 1010 (offset (1 x 2) / 2 = 1).
  EXPECT_EQ(field(m), "01011010");
  EXPECT_EQ(frame(m), "0011001111001100");
}

TEST_F(GroupMapTest, EqualSliceGroupFieldsShareOneMap) {
  pps_fields f = groups(3, 1);
  f.id = 1;
  h264_pps* a = pps(f, 4, 4);
  f.id = 2;
  f.qp_minus26 = 3;  // differs outside the slice-group fields
  h264_pps* b = pps(f, 4, 4);
  h264_mb_geometry* g = geometry(4, 4, 1, 0);
  h264_slice_group_map* ma = get(a, g, 0);
  h264_slice_group_map* mb = get(b, g, 0);
  EXPECT_EQ(ma, mb);
  EXPECT_EQ(mb->pps, b) << "the map moves to the newer PPS";
  EXPECT_EQ(ctx->slice_group_maps.count, 1);

  f.id = 3;
  f.map_type = 0;
  f.run_length_minus1 = {0, 0, 0};
  h264_pps* c = pps(f, 4, 4);
  EXPECT_NE(get(c, g, 0), ma);
  EXPECT_EQ(ctx->slice_group_maps.count, 2);
}

TEST_F(GroupMapTest, ChangeCycleIsPartOfTheKey) {
  pps_fields f = groups(2, 4);
  f.change_rate_minus1 = 0;
  h264_pps* p = pps(f, 4, 4);
  h264_mb_geometry* g = geometry(4, 4, 1, 0);
  h264_slice_group_map* m3 = get(p, g, 3);
  h264_slice_group_map* m4 = get(p, g, 4);
  EXPECT_NE(m3, m4);
  EXPECT_EQ(frame(m4), "0000111111111111");
  // The map for cycle 3 is still found after cycle 4 was added, so a new cycle does not displace
  // the earlier entry.
  EXPECT_EQ(get(p, g, 3), m3);
}

TEST_F(GroupMapTest, IdleMapsFreedAfterTheirTime) {
  h264_pps* p = pps(groups(2, 1), 4, 4);
  h264_mb_geometry* g = geometry(4, 4, 1, 0);
  // Called directly rather than through get(), which would make TearDown put the map a second
  // time.
  h264_slice_group_map* old = h264_slice_group_map_get(ctx, p, g, 0);
  ASSERT_NE(old, nullptr);
  h264_slice_group_map_put(old);
  EXPECT_EQ(ctx->slice_group_maps.count, 1) << "kept while fresh";
  core_test::set_tick(1000 + 10000);
  h264_slice_group_map* other = h264_slice_group_map_get(ctx, p, g, 1);
  h264_slice_group_map_put(other);
  EXPECT_EQ(ctx->slice_group_maps.count, 1) << "the expired map goes at the next put";
  // The count alone cannot tell which map is left. Reading other after its put relies on the cache
  // still holding it.
  EXPECT_EQ(ctx->slice_group_maps.head, &other->node.link);
}

TEST_F(GroupMapTest, LargestPictureBuilds) {
  pps_fields f = groups(8, 1);
  h264_pps* p = pps(f, 128, 64, false, true);
  h264_slice_group_map* m = get(p, geometry(128, 64, 2, 1), 0);
  ASSERT_NE(m, nullptr);
  int total = 0;
  for (int g = 0; g < 8; ++g) total += m->frame_groups[g].count;
  // 128 x 64 map units with two rows to a unit make 128 x 128 addresses; together with render's
  // duplicate check, this total means none is missing.
  EXPECT_EQ(total, 128 * 128);
  EXPECT_EQ(frame(m).find('?'), std::string::npos);
}

}  // namespace
}  // namespace parse_test
