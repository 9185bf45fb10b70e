// PLACEHOLDER for "h264.format" until the stream formatting module lands: the
// type registers with its task count and error texts, so that error bases and
// texts are right from the start, but no instance can be created. Delete this
// file when the real module arrives.
#include "runtime/runtime.h"

namespace {

const char* placeholder_h264fmt_err_desc(int code) {
  switch (code) {
    case -1999999: return "h264fmt: insufficient memory error.";
    case -1999998: return "h264fmt: invalid data type error.";
    case -1999997: return "h264fmt: not support data type error.";
    case -1999996: return "h264fmt: invalid parameters error.";
    case -1999995: return "h264fmt: invalid data error.";
    default: return "h264fmt: unknown error.";
  }
}

int placeholder_h264fmt_create(vela_inst*, vela_params*) { return VELA_FAILED; }
int placeholder_h264fmt_run(vela_task_slice*) { return VELA_FAILED; }

constexpr vela_module_desc kDesc = {
    1, placeholder_h264fmt_create, nullptr, nullptr, placeholder_h264fmt_err_desc,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
constexpr vela_task_desc kTask = {0, nullptr, nullptr, placeholder_h264fmt_run};

}  // namespace

int h264fmt_module_init(vela_module* m) { return vela_register_module(m, "h264.format", &kDesc, &kTask, 1); }
