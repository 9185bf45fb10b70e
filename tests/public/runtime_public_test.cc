// The runtime object through the public interface only: version, error texts
// of the built-in module types, registration results and bad handles.
#include <gtest/gtest.h>

#include <string>

#include "vela/vela.h"

namespace {

// Gives each test a fresh module with no types registered. TearDown expects a clean destroy, so a
// test must leave m_ valid and must not destroy it itself.
class PublicRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    m_ = vela_create_module(nullptr, nullptr);
    ASSERT_NE(m_, nullptr);
  }
  void TearDown() override { EXPECT_EQ(vela_destroy_module(m_), VELA_OK); }
  vela_module* m_ = nullptr;
};

TEST_F(PublicRuntime, VersionText) {
  EXPECT_STREQ(vela_get_version(), "VELA version: 1.1.34 (Jul 15 2014 16:30:19) for Zelmoor");
}

TEST_F(PublicRuntime, TextsOfEveryBandAfterAllModuleInit) {
  ASSERT_EQ(vela_all_module_init(m_), VELA_OK);
  // A module type's code is its local code + 1000000 - base, with bases 2000000, 4000000 and so on
  // up to 10000000 in order of registration. For h264.format, base 6000000, local -1999997 gives
  // -6999997. The odd millions from 3 on belong to no type, and codes of the -1000000 band are the
  // runtime's own.
  struct {
    int code;
    const char* text;
  } rows[] = {
      {0, "successed."},
      {1, "waitting."},
      {-1, "failed."},
      {-2, "invalid handle error"},
      {2, "unknown success code"},
      {-3, "unknown error."},
      {-999999, "unknown error."},
      {-1000000, "vela: unknown error."},
      {-1999989, "vela: output buffer fulled error."},
      {-1999999, "vela: unknown error."},
      {-2000000, "h264 error"},                      // h264.encode, local -1000000
      {-2999999, "h264: no more data error."},       // h264.encode, local -1999999
      {-2999991, "h264: no sequence paremeters error."},
      {-4999968, "h264: no event handle error."},    // h264.decode
      {-4999967, "h264: not rate coutrol mode error."},
      {-4999966, "h264 error"},
      {-6999997, "h264fmt: not support data type error."},  // h264.format, local -1999997
      {-6999994, "h264fmt: unknown error."},
      {-8999995, "vfmt: invalid data error."},
      {-8999994, "vfmt: memory align error."},
      {-10999996, "vscale: invalid data error."},
      {-10999995, "vscale: unknown error."},
      {-3000001, "unknown error."},   // odd band
      {-12000000, "unknown error."},  // no sixth type
  };
  for (const auto& r : rows) EXPECT_STREQ(vela_get_err_desc(m_, r.code), r.text) << r.code;
}

TEST_F(PublicRuntime, SecondAllModuleInitIsExistAndKeepsBases) {
  ASSERT_EQ(vela_all_module_init(m_), VELA_OK);
  EXPECT_EQ(vela_all_module_init(m_), VELA_ERR_EXIST);
  EXPECT_EQ(vela_get_last_err(m_), VELA_ERR_EXIST);
  // The fifth type still answers in its first band. Had the second call registered the types
  // again, a sixth would sit at base 12000000 and -12999999 would have a text.
  EXPECT_STREQ(vela_get_err_desc(m_, -10999999), "vscale: insufficient memory error.");
  EXPECT_STREQ(vela_get_err_desc(m_, -12999999), "unknown error.");
  for (auto init : {h264_module_init, h264fmt_module_init, vfmt_module_init, vscale_module_init}) {
    EXPECT_EQ(init(m_), VELA_ERR_EXIST);
  }
}

TEST_F(PublicRuntime, TwoObjectsKeepSeparateRegistries) {
  vela_module* other = vela_create_module(nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(vela_all_module_init(m_), VELA_OK);
  // Here vscale is the first type registered, so it gets base 2000000, which h264.encode holds in
  // m_. The same code therefore reads differently in the two modules, and the next band of the
  // second one is empty.
  ASSERT_EQ(vscale_module_init(other), VELA_OK);
  EXPECT_STREQ(vela_get_err_desc(m_, -2999999), "h264: no more data error.");
  EXPECT_STREQ(vela_get_err_desc(other, -2999999), "vscale: insufficient memory error.");
  EXPECT_STREQ(vela_get_err_desc(other, -4999999), "unknown error.");
  EXPECT_EQ(vela_get_last_err(other), 0);
  EXPECT_EQ(vela_destroy_module(other), VELA_OK);
}

// Passes live objects under the wrong handle type as well as null, so the functions must recognise
// the kind of an object and not just test for null.
TEST_F(PublicRuntime, BadHandlesAnswerMinusTwoAndStoreNothing) {
  vela_params* p = vela_create_params(m_);
  vela_data* d = vela_create_data(m_, 0, 0, 0);
  ASSERT_TRUE(p && d);
  // Handles of another kind, and NULL.
  auto* mod_p = reinterpret_cast<vela_module*>(p);
  auto* mod_d = reinterpret_cast<vela_module*>(d);
  auto* par_d = reinterpret_cast<vela_params*>(d);
  auto* par_m = reinterpret_cast<vela_params*>(m_);
  auto* dat_p = reinterpret_cast<vela_data*>(p);
  for (vela_module* bad : {static_cast<vela_module*>(nullptr), mod_p, mod_d}) {
    EXPECT_EQ(vela_destroy_module(bad), VELA_ERR_HANDLE);
    // With no module to read from, the handle error itself is the answer.
    EXPECT_EQ(vela_get_last_err(bad), VELA_ERR_HANDLE);
    EXPECT_STREQ(vela_get_err_desc(bad, 0), "invalid mod handle error.");
    EXPECT_EQ(vela_create_params(bad), nullptr);
    EXPECT_EQ(vela_create_data(bad, 0, 0, 0), nullptr);
    EXPECT_EQ(vela_create_data_ex(bad, 0, 0, 0, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(vela_all_module_init(bad), VELA_ERR_HANDLE);
    EXPECT_EQ(h264_module_init(bad), VELA_ERR_HANDLE);
    EXPECT_EQ(h264fmt_module_init(bad), VELA_ERR_HANDLE);
    EXPECT_EQ(vfmt_module_init(bad), VELA_ERR_HANDLE);
    EXPECT_EQ(vscale_module_init(bad), VELA_ERR_HANDLE);
  }
  for (vela_params* bad : {static_cast<vela_params*>(nullptr), par_d, par_m}) {
    EXPECT_EQ(vela_addref_params(bad), VELA_ERR_HANDLE);
    EXPECT_EQ(vela_release_params(bad), VELA_ERR_HANDLE);
    EXPECT_EQ(vela_set_param_str(bad, "k", "v"), VELA_ERR_HANDLE);
    EXPECT_EQ(vela_set_param_int(bad, "k", 1), VELA_ERR_HANDLE);
    // Starts with a value other than the default, so the check below proves that the default is
    // written even when the handle is refused. The integer case does the same with 0 and 17.
    const char* s = "x";
    EXPECT_EQ(vela_get_param_str(bad, "k", &s, "dflt"), VELA_ERR_HANDLE);
    EXPECT_STREQ(s, "dflt");
    int i = 0;
    EXPECT_EQ(vela_get_param_int(bad, "k", &i, 17), VELA_ERR_HANDLE);
    EXPECT_EQ(i, 17);
  }
  for (vela_data* bad : {static_cast<vela_data*>(nullptr), dat_p}) {
    EXPECT_EQ(vela_addref_data(bad), VELA_ERR_HANDLE);
    EXPECT_EQ(vela_release_data(bad), VELA_ERR_HANDLE);
    EXPECT_EQ(vela_data_clear_refdata(bad), nullptr);
  }
  // Neither the refused calls nor the use of m_ as a parameter handle left an error in the live
  // module. The two releases below then show that p and d survived being passed as the wrong kind.
  EXPECT_EQ(vela_get_last_err(m_), 0);
  EXPECT_EQ(vela_release_data(d), VELA_OK);
  EXPECT_EQ(vela_release_params(p), VELA_OK);
}

TEST_F(PublicRuntime, HostWritesAndReadsBufferFields) {
  // An I420 frame of 64x48 takes 4608 bytes: 3072 of luma and two chroma planes of 768.
  vela_data* d = vela_create_data(m_, sizeof(vela_frame_info), 0, 64 * 48 * 3 / 2);
  ASSERT_NE(d, nullptr);
  d->type = VELA_DATA_VIDEO;
  d->sub_type = VELA_VIDEO_I420;
  d->time_stamp = 0xfffffff0u;
  auto* fi = static_cast<vela_frame_info*>(d->info);
  EXPECT_EQ(fi->width, 0);
  fi->width = 64;
  fi->height = 48;
  // Pins the size of vela_frame_info, which a host compiles into its own code; a changed field
  // would show here.
  EXPECT_EQ(d->info_size, 44);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(d->payload) % 64, 0u);
  // Writes the whole payload, so a memory checker can notice a buffer shorter than payload_len.
  // The values wrap at 256.
  for (int i = 0; i < d->payload_len; ++i) d->payload[i] = uint8_t(i);
  EXPECT_EQ(vela_release_data(d), VELA_OK);
}

}  // namespace
