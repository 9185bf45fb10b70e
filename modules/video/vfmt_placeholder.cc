// PLACEHOLDER for "video.format" until the raw-video converter lands: the type
// registers with its task count and error texts, so that error bases and texts
// are right from the start, but no instance can be created. Delete this file
// when the real module arrives.
#include "runtime/runtime.h"

namespace {

const char* placeholder_vfmt_err_desc(int code) {
  switch (code) {
    case -1999999: return "vfmt: insufficient memory error.";
    case -1999998: return "vfmt: invalid data type error.";
    case -1999997: return "vfmt: not support data type error.";
    case -1999996: return "vfmt: invalid parameters error.";
    case -1999995: return "vfmt: invalid data error.";
    case -1999994: return "vfmt: memory align error.";
    default: return "vfmt: unknown error.";
  }
}

int placeholder_vfmt_create(vela_inst*, vela_params*) { return VELA_FAILED; }
int placeholder_vfmt_run(vela_task_slice*) { return VELA_FAILED; }

constexpr vela_module_desc kDesc = {
    1, placeholder_vfmt_create, nullptr, nullptr, placeholder_vfmt_err_desc,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
constexpr vela_task_desc kTask = {0, nullptr, nullptr, placeholder_vfmt_run};

}  // namespace

int vfmt_module_init(vela_module* m) { return vela_register_module(m, "video.format", &kDesc, &kTask, 1); }
