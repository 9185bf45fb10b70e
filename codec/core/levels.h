// The level limits of H.264 Table A-1 that the codec reads.
#pragma once

#include <cstdint>

struct h264_level_limits {
  uint8_t level_idc;
  uint8_t level_1b;      // 1 for the two rows of level 1b (level_idc 9, and 11 with a flag)
  uint32_t max_mbps;     // macroblocks per second
  uint32_t max_fs;       // frame size in macroblocks
  uint32_t max_dpb_mbs;  // decoded-picture buffer size in macroblocks
  uint32_t max_br;       // 1000 bits/s (Baseline, Main, Extended)
  uint32_t max_cpb;      // 1000 bits
};

constexpr int H264_LEVEL_ROWS = 18;
extern const h264_level_limits h264_level_table[H264_LEVEL_ROWS];

// The row of a stream's level: level_idc 9, and level_idc 11 with
// constraint_set3_flag in the Baseline, Main and Extended profiles, are level
// 1b (A.3.1, A.3.2); level_idc 11 is level 1.1 otherwise.
// nullptr for a level_idc the table does not know.
const h264_level_limits* h264_level_find(int profile_idc, int level_idc, int constraint_set3_flag);
