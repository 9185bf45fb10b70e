// Codec registration and the decoder's instance operations, white-box: the
// stored settings, create under memory failure, the registry after a
// refused registration.
#include <gtest/gtest.h>

#include <string>

#include "codec/core/h264_result.h"
#include "tests/codec/core/dec_fixture.h"

namespace dec_test {
namespace {

TEST(Registration, TextsOfTheListedCodes) {
  EXPECT_STREQ(h264_error_text(0), "h264 error");
  EXPECT_STREQ(h264_error_text(H264_ERR_NO_MORE_DATA), "h264: no more data error.");
  EXPECT_STREQ(h264_error_text(H264_ERR_NO_SEQUENCE_PARAMETERS),
               "h264: no sequence paremeters error.");
  EXPECT_STREQ(h264_error_text(H264_ERR_NO_EVENT_HANDLE), "h264: no event handle error.");
  EXPECT_STREQ(h264_error_text(H264_ERR_NOT_RATE_CONTROL_MODE),
               "h264: not rate coutrol mode error.");
  EXPECT_STREQ(h264_error_text(H264_ERR_NO_MORE_DATA - 1), "h264 error");
  EXPECT_STREQ(h264_error_text(H264_ERR_NOT_RATE_CONTROL_MODE + 1), "h264 error");
}

// "h264.encode" registers first and takes the lower error base.
TEST(Registration, EncoderThenDecoderInThatOrder) {
  vela_module* m = vela_create_module(nullptr, nullptr);
  ASSERT_EQ(h264_module_init(m), VELA_OK);
  vela_api_lock(m);
  const vela_module_type* enc = vela_find_module_type(m, "h264.encode");
  const vela_module_type* dec = vela_find_module_type(m, "h264.decode");
  ASSERT_TRUE(enc && dec);
  EXPECT_EQ(enc->err_base, 2000000);
  EXPECT_EQ(dec->err_base, 4000000);
  for (const vela_module_type* t : {enc, dec}) {
    EXPECT_EQ(t->desc.task_count, 4);
    for (int i = 0; i < 4; i++) {
      ASSERT_NE(t->tasks[i], nullptr);
      EXPECT_EQ(t->tasks[i]->index, i);
    }
    EXPECT_EQ(t->desc.err_desc, h264_error_text);
    EXPECT_EQ(t->desc.create_chl, nullptr);
  }
  // Both run the shared deblocking and output stages.
  EXPECT_EQ(enc->tasks[2]->run, dec->tasks[2]->run);
  EXPECT_EQ(enc->tasks[3]->ready, dec->tasks[3]->ready);
  EXPECT_EQ(enc->tasks[3]->done, dec->tasks[3]->done);
  vela_api_unlock(m);
  vela_destroy_module(m);
}

// A refused registration ends the init at once: nothing of "h264.decode".
TEST(Registration, DuplicateEncoderNameRegistersNoDecoder) {
  vela_module* m = vela_create_module(nullptr, nullptr);
  vela_module_desc other{};
  other.task_count = 1;
  other.create_inst = [](vela_inst*, vela_params*) { return 0; };
  other.err_desc = [](int) { return "other"; };
  ASSERT_EQ(vela_register_module_type(m, "h264.encode", &other), VELA_OK);
  EXPECT_EQ(h264_module_init(m), VELA_ERR_EXIST);
  vela_api_lock(m);
  EXPECT_EQ(vela_find_module_type(m, "h264.decode"), nullptr);
  vela_api_unlock(m);
  vela_destroy_module(m);
}

// ------------------------------------------------------------ keys

struct KeyCase {
  const char* name;
  const char* reorder;                    // nullptr: key absent
  const char* oput_error;                 // nullptr: key absent
  int32_t want_reorder, want_oput_error;  // created with these keys
  int32_t mod_reorder, mod_oput_error;    // modified from reorder 0, oput_error 1
};

class Keys : public ::testing::TestWithParam<KeyCase> {};

vela_params* params_of(vela_module* m, const KeyCase& c) {
  vela_params* p = vela_create_params(m);
  if (c.reorder) vela_set_param_str(p, H264DEC_KEY_REORDER, c.reorder);
  if (c.oput_error) vela_set_param_str(p, H264DEC_KEY_OPUT_ERROR, c.oput_error);
  return p;
}

TEST_P(Keys, CreateForcesZeroOrOne) {
  const KeyCase& c = GetParam();
  vela_module* m = vela_create_module(nullptr, nullptr);
  ASSERT_EQ(h264_module_init(m), VELA_OK);
  vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
  vela_params* p = params_of(m, c);
  vela_inst* inst = vela_create_inst("h264.decode", q, p);
  ASSERT_NE(inst, nullptr);
  h264_ctx* ctx = h264_ctx_of(inst);
  EXPECT_EQ(ctx->dec_reorder, c.want_reorder);
  EXPECT_EQ(ctx->dec_oput_error, c.want_oput_error);
  vela_release_params(p);
  vela_destroy_module(m);
}

// A modify reads both keys with the current values as defaults.
TEST_P(Keys, ModifyKeepsWhatItIsNotGiven) {
  const KeyCase& c = GetParam();
  vela_module* m = vela_create_module(nullptr, nullptr);
  ASSERT_EQ(h264_module_init(m), VELA_OK);
  vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
  vela_inst* inst = vela_create_inst("h264.decode", q, nullptr);
  ASSERT_NE(inst, nullptr);
  h264_ctx* ctx = h264_ctx_of(inst);
  // From the opposite of the defaults, so that a kept value shows.
  ctx->dec_reorder = 0;
  ctx->dec_oput_error = 1;
  vela_params* p = params_of(m, c);
  EXPECT_EQ(vela_modify_inst(inst, p), VELA_OK);
  EXPECT_EQ(ctx->dec_reorder, c.mod_reorder);
  EXPECT_EQ(ctx->dec_oput_error, c.mod_oput_error);
  vela_release_params(p);
  vela_destroy_module(m);
}

INSTANTIATE_TEST_SUITE_P(Values, Keys,
                         ::testing::Values(KeyCase{"absent", nullptr, nullptr, 1, 0, 0, 1},
                                           KeyCase{"seven_is_one", "7", "3", 1, 1, 1, 1},
                                           KeyCase{"negative_is_one", "-1", "-5", 1, 1, 1, 1},
                                           KeyCase{"zero", "0", "0", 0, 0, 0, 0},
                                           KeyCase{"malformed_keeps_value", "yes", "x1", 1, 0, 0,
                                                   1},
                                           KeyCase{"leading_digits", "0 ms", "12 ms", 0, 1, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ create

// Every allocation of create can fail; each failure leaves nothing behind.
TEST(Create, FailsCleanlyAtEveryAllocation) {
  vela_test::counting_allocator heap;
  for (long n = 0;; n++) {
    vela_module* m = vela_create_module(heap.alloc(), heap.free());
    ASSERT_EQ(h264_module_init(m), VELA_OK);
    vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
    heap.fail_after(n);
    vela_inst* inst = vela_create_inst("h264.decode", q, nullptr);
    heap.fail_after(-1);
    if (!inst) {
      const int err = vela_get_last_err(m);
      EXPECT_TRUE(err == VELA_ERR_NO_MEMORY ||
                  err == H264_ERR_INSUFFICIENT_MEMORY + 1000000 - 4000000)
          << err;
    }
    vela_destroy_module(m);
    ASSERT_EQ(heap.live_blocks(), 0u) << "after failing allocation " << n;
    if (inst) break;
  }
}

}  // namespace
}  // namespace dec_test
