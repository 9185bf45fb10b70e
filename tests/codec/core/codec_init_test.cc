// h264_module_init builds the process-wide codec tables before it registers
// the codec types: the 8x8 significance context table, then the kernel table.
#include <gtest/gtest.h>

#include <cstring>

#include "codec/core/cabac_init.h"
#include "codec/core/codec_kernels.h"
#include "codec/dsp/dsp.h"
#include "codec/encoder/quant_tables.h"
#include "platform/platform.h"
#include "vela/vela.h"

namespace {

TEST(CodecInit, ModuleInitBuildsTheProcessTables) {
  // Nothing in this process has touched the tables yet.
  const h264_dsp_table zero{};
  ASSERT_EQ(memcmp(&zero, &h264_dsp_funcs, sizeof zero), 0);
  const int16_t ctx_zero[2][64][2] = {};
  ASSERT_EQ(memcmp(ctx_zero, h264_cabac_ctx8x8_table, sizeof ctx_zero), 0);
  ASSERT_EQ(h264enc_quant_multipliers[0][0], 0);

  vela_module* m = vela_create_module(nullptr, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(h264_module_init(m), VELA_OK);

  h264_dsp_table want;
  h264_dsp_build(&want, vela_cpu_flags(), nullptr, h264_codec_installers);
  EXPECT_EQ(memcmp(&want, &h264_dsp_funcs, sizeof want), 0);
  EXPECT_NE(memcmp(ctx_zero, h264_cabac_ctx8x8_table, sizeof ctx_zero), 0);
  EXPECT_EQ(h264enc_quant_multipliers[0][0], 13107) << "the encoder's quantisation rows";

  // A second runtime object registers again; the tables stay as they are.
  vela_module* m2 = vela_create_module(nullptr, nullptr);
  ASSERT_NE(m2, nullptr);
  EXPECT_EQ(h264_module_init(m2), VELA_OK);
  EXPECT_EQ(memcmp(&want, &h264_dsp_funcs, sizeof want), 0);
  EXPECT_EQ(vela_destroy_module(m2), VELA_OK);
  EXPECT_EQ(vela_destroy_module(m), VELA_OK);
}

}  // namespace
