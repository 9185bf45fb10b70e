// The "h264.encode" module's instance operations and its own task stages
// (task 2's run and task 3's ready test and done are shared, stages.h and
// output.h).
#pragma once

#include "runtime/inst.h"
#include "runtime/queue.h"
#include "runtime/runtime.h"

int h264enc_create(vela_inst* inst, vela_params* params);
void h264enc_destroy(vela_inst* inst);
int h264enc_modify(vela_inst* inst, vela_params* params);
int h264enc_input_ready(vela_chl* chl);
int h264enc_input_data(vela_chl* chl, vela_data* data);
int h264enc_input_event(vela_chl* chl, const char* name, vela_params* params);

int h264enc_stage0_ready(vela_task* task);
int h264enc_stage0_run(vela_task_slice* slice);
void h264enc_stage0_done(vela_task* task);
int h264enc_stage1_run(vela_task_slice* slice);
void h264enc_stage1_done(vela_task* task);
void h264enc_stage2_done(vela_task* task);
int h264enc_stage3_run(vela_task_slice* slice);
