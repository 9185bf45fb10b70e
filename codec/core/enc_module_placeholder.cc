// PLACEHOLDER until the encoder lands: "h264.encode" registers with its
// descriptors, but creating an instance fails and allocates nothing, so none
// of the other operations is ever reached. Delete this file when the
// encoder's module operations and stages arrive.
#include "codec/core/enc_module.h"

int h264enc_create(vela_inst*, vela_params*) {
  return VELA_FAILED;
}
void h264enc_destroy(vela_inst*) {}
int h264enc_modify(vela_inst*, vela_params*) {
  return VELA_FAILED;
}
int h264enc_input_ready(vela_chl*) {
  return VELA_FAILED;
}
int h264enc_input_data(vela_chl*, vela_data*) {
  return VELA_FAILED;
}
int h264enc_input_event(vela_chl*, const char*, vela_params*) {
  return VELA_FAILED;
}

int h264enc_stage0_ready(vela_task*) {
  return 2;  // cancel
}
int h264enc_stage0_run(vela_task_slice*) {
  return VELA_FAILED;
}
void h264enc_stage0_done(vela_task*) {}
int h264enc_stage1_run(vela_task_slice*) {
  return VELA_FAILED;
}
void h264enc_stage1_done(vela_task*) {}
void h264enc_stage2_done(vela_task*) {}
int h264enc_stage3_run(vela_task_slice*) {
  return VELA_FAILED;
}
