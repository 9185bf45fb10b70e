// Codec registration: the process-wide tables, the two module types and the
// codec's error texts.
#include "codec/core/cabac_init.h"
#include "codec/core/codec_kernels.h"
#include "codec/core/dec_module.h"
#include "codec/core/enc_module.h"
#include "codec/core/h264_result.h"
#include "codec/core/output.h"
#include "codec/core/stages.h"
#include "codec/dsp/dsp.h"
#include "codec/encoder/quant_tables.h"
#include "runtime/runtime.h"

namespace {

// By code, from H264_ERR_FIRST upward; the typos are the system's own.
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
// Ties the table to the error enum: a code added without a text, or a text without a code, stops
// the build. It compares only the count, 33 texts now, so two texts in swapped places still
// compile and give the wrong messages.
static_assert(sizeof kTexts / sizeof kTexts[0] == H264_ERR_LAST - H264_ERR_FIRST + 1);

// The initialiser is positional, so each entry must keep its place; the three null entries hold
// places between the error text and the input hooks.
constexpr vela_module_desc kEncoder = {
    H264_TASK_COUNT,
    h264enc_create,
    h264enc_destroy,
    h264enc_modify,
    h264_error_text,
    nullptr,
    nullptr,
    nullptr,
    h264enc_input_ready,
    h264enc_input_data,
    h264enc_input_event,
};
// Each row joins a task id to its ready, done and run functions, in that order. Only the intake
// and output rows have a ready function. h264_stage2_run, h264_stage3_ready and h264_stage3_done
// also appear in the decoder's table, so a change to one of them reaches both codecs.
constexpr vela_task_desc kEncoderTasks[H264_TASK_COUNT] = {
    {H264_TASK_INTAKE, h264enc_stage0_ready, h264enc_stage0_done, h264enc_stage0_run},
    {H264_TASK_SLICE, nullptr, h264enc_stage1_done, h264enc_stage1_run},
    {H264_TASK_DBLOCK, nullptr, h264enc_stage2_done, h264_stage2_run},
    {H264_TASK_OUTPUT, h264_stage3_ready, h264_stage3_done, h264enc_stage3_run},
};

// Shares only the task count, the null entries and h264_error_text with kEncoder, so an error code
// has the same text in both modules.
constexpr vela_module_desc kDecoder = {
    H264_TASK_COUNT,
    h264dec_create,
    h264dec_destroy,
    h264dec_modify,
    h264_error_text,
    nullptr,
    nullptr,
    nullptr,
    h264dec_input_ready,
    h264dec_input_data,
    h264dec_input_event,
};
constexpr vela_task_desc kDecoderTasks[H264_TASK_COUNT] = {
    {H264_TASK_INTAKE, h264dec_stage0_ready, h264dec_stage0_done, h264dec_stage0_run},
    {H264_TASK_SLICE, nullptr, h264dec_stage1_done, h264dec_stage1_run},
    {H264_TASK_DBLOCK, nullptr, h264dec_stage2_done, h264_stage2_run},
    {H264_TASK_OUTPUT, h264_stage3_ready, h264_stage3_done, h264dec_stage3_run},
};

}  // namespace

// Both ends of the range are valid. H264_ERR_FIRST + 2 gives index 2, the invalid stream text. The
// result points to a string literal, so the caller must not free it.
const char* h264_error_text(int code) {
  if (code >= H264_ERR_FIRST && code <= H264_ERR_LAST) return kTexts[code - H264_ERR_FIRST];
  // Codes outside the range end here, so the result is never null.
  return "h264 error";
}

int h264_module_init(vela_module* m) {
  // The process-wide codec tables come first, in this order; each is built
  // once per process, so later calls leave them as they are.
  h264_cabac_build_ctx8x8_table();
  h264_dsp_init_c(h264_codec_installers);
  h264_dsp_init_simd(h264_codec_installers);
  h264enc_quant_tables_init();
  // The order fixes the error bases: "h264.encode" gets the lower one.
  int r = vela_register_module(m, "h264.encode", &kEncoder, kEncoderTasks, H264_TASK_COUNT);
  // A failed encoder registration ends the call before the decoder is registered, which keeps the
  // order of the error bases.
  if (r < 0) return r;
  return vela_register_module(m, "h264.decode", &kDecoder, kDecoderTasks, H264_TASK_COUNT);
}
