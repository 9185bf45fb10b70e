// PLACEHOLDER for "h264.encode" and "h264.decode" until the codec lands: the
// two types register with the codec's task count and error texts, so that
// error bases and texts are right from the start, but no instance can be
// created. Delete this file when the real module adapters arrive.
#include "codec/core/cabac_init.h"
#include "codec/dsp/dsp.h"
#include "codec/encoder/quant_tables.h"
#include "runtime/runtime.h"

namespace {

constexpr const char* kTexts[] = {
    "h264: no more data error.",
    "h264: invalid data type error.",
    "h264: invalid stream error.",
    "h264: invalid format error.",
    "h264: not support format error.",
    "h264: invalid timestamp error.",
    "h264: insufficient resource error.",
    "h264: insufficient memory error.",
    "h264: no sequence paremeters error.",
    "h264: no picture parameters error.",
    "h264: macroblock already decoded error.",
    "h264: invalid parameters error.",
    "h264: wait idr frame error.",
    "h264: loss data error.",
    "h264: not support frame size error.",
    "h264: invalid min width error.",
    "h264: invalid fps error.",
    "h264: invalid bw kbps error.",
    "h264: invalid picture struct error.",
    "h264: not support profile error.",
    "h264: not support level error.",
    "h264: not support entropy coding error.",
    "h264: not support bi frames error.",
    "h264: not support group number error.",
    "h264: invalid idr period error.",
    "h264: not support bi frames count error.",
    "h264: not support reference frames count error.",
    "h264: invalid slice group error.",
    "h264: invalid qp error.",
    "h264: invalid qp offset error.",
    "h264: invalid deblock parameters error.",
    "h264: no event handle error.",
    "h264: not rate coutrol mode error.",
};
constexpr int kFirst = -1999999;
constexpr int kCount = int(sizeof kTexts / sizeof kTexts[0]);

const char* placeholder_h264_err_desc(int code) {
  if (code >= kFirst && code < kFirst + kCount) return kTexts[code - kFirst];
  return "h264 error";
}

int placeholder_h264_create(vela_inst*, vela_params*) {
  return VELA_FAILED;
}
int placeholder_h264_run(vela_task_slice*) {
  return VELA_FAILED;
}

constexpr vela_module_desc kDesc = {
    4,
    placeholder_h264_create,
    nullptr,
    nullptr,
    placeholder_h264_err_desc,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};
constexpr vela_task_desc kTasks[4] = {
    {0, nullptr, nullptr, placeholder_h264_run},
    {1, nullptr, nullptr, placeholder_h264_run},
    {2, nullptr, nullptr, placeholder_h264_run},
    {3, nullptr, nullptr, placeholder_h264_run},
};

}  // namespace

int h264_module_init(vela_module* m) {
  // The process-wide codec tables come first, in this order; each is built
  // once per process, so later calls leave them as they are.
  h264_cabac_build_ctx8x8_table();
  h264_dsp_init_c();
  h264_dsp_init_simd();
  h264enc_quant_tables_init();
  int r = vela_register_module(m, "h264.encode", &kDesc, kTasks, 4);
  if (r < 0) return r;
  return vela_register_module(m, "h264.decode", &kDesc, kTasks, 4);
}
