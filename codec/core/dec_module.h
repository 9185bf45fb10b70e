// The "h264.decode" module's instance operations: create, destroy and modify
// an instance from its two keys, the input-ready test, NAL-unit input and
// events (none are taken).
#pragma once

#include "runtime/inst.h"
#include "runtime/runtime.h"

int h264dec_create(vela_inst* inst, vela_params* params);
void h264dec_destroy(vela_inst* inst);
int h264dec_modify(vela_inst* inst, vela_params* params);
int h264dec_input_ready(vela_chl* chl);
int h264dec_input_data(vela_chl* chl, vela_data* data);
int h264dec_input_event(vela_chl* chl, const char* name, vela_params* params);
