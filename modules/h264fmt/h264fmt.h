// The "h264.format" module: instance state and operations.
#pragma once

#include <cstdint>

#include "modules/h264fmt/convert.h"
#include "runtime/module_services.h"
#include "vela/h264fmt.h"

// Inputs stop being accepted at this many queued.
constexpr int32_t h264fmt_queue_limit = 2048;
// The input-ready test answers busy from this many queued.
constexpr int32_t h264fmt_queue_busy = 5;

struct h264fmt_ctx {
  vela_inst* inst;
  int32_t sub_type;        // target form
  int32_t payload_size;    // 256..1460; the packet limit is 16 less
  vela_post_latch posted;  // set while a task is queued or running
  vela_data_fifo queue;    // inputs; the module owns the nodes
  h264fmt_splitter splitter;
  h264fmt_packetiser packetiser;
  h264fmt_depacketiser depacketiser;
};

extern const vela_module_desc h264fmt_module_desc;
extern const vela_task_desc h264fmt_task_desc;

int h264fmt_create_inst(vela_inst* inst, vela_params* params);
void h264fmt_destroy_inst(vela_inst* inst);
int h264fmt_modify_inst(vela_inst* inst, vela_params* params);
const char* h264fmt_err_desc(int code);
int h264fmt_iput_data_ready(vela_chl* chl);
int h264fmt_iput_data(vela_chl* chl, vela_data* data);
int h264fmt_task_run(vela_task_slice* slice);
void h264fmt_task_done(vela_task* task);

// Converts one input to the instance's target form (table below).
void h264fmt_convert(vela_data* input, h264fmt_ctx* ctx);
// Posts task 0 unless one is queued or running.
void h264fmt_post_once(h264fmt_ctx* ctx);
