// The vector prediction that direct prediction shares with the partition
// predictors.
#pragma once

#include <cstdint>

#include "codec/core/slice_parts.h"

namespace h264_pred {

// 8.4.1.3 without directional rules: the prediction for reference value r
// from the cells a, b and c of g (c already replaced by D where C is not
// available), as a packed vector.
uint32_t predict(const h264_mb_list_grids* g, uint8_t r, int a, int b, int c);
// The same for a 16x16 partition.
uint32_t predict_16x16(const h264_mb_list_grids* g, uint8_t r);

}  // namespace h264_pred
