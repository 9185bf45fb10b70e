// PLACEHOLDER for "video.scale" until the scaler lands: the type registers
// with its task count and error texts, so that error bases and texts are right
// from the start, but no instance can be created. Delete this file when the
// real module arrives.
#include "runtime/runtime.h"

namespace {

const char* placeholder_vscale_err_desc(int code) {
  switch (code) {
    case -1999999: return "vscale: insufficient memory error.";
    case -1999998: return "vscale: invalid data type error.";
    case -1999997: return "vscale: invalid parameters error.";
    case -1999996: return "vscale: invalid data error.";
    default: return "vscale: unknown error.";
  }
}

int placeholder_vscale_create(vela_inst*, vela_params*) { return VELA_FAILED; }
int placeholder_vscale_run(vela_task_slice*) { return VELA_FAILED; }

constexpr vela_module_desc kDesc = {
    1, placeholder_vscale_create, nullptr, nullptr, placeholder_vscale_err_desc,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
constexpr vela_task_desc kTask = {0, nullptr, nullptr, placeholder_vscale_run};

}  // namespace

int vscale_module_init(vela_module* m) { return vela_register_module(m, "video.scale", &kDesc, &kTask, 1); }
