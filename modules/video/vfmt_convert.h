// The conversion of one frame, independent of instances: what vfmt_format and
// the module's task run. Needs only the runtime object, for buffers.
#pragma once

#include "runtime/runtime.h"
#include "vela/vfmt.h"

struct vfmt_target {
  int sub_type;    // 0..13
  int line_width;  // 0: visible width of each input; 0 when sub_type is 0
  int force_copy;
};

// What converting `in` to the target would refuse, judged from the frame and
// the target alone, before anything is allocated: VFMT_OK, VFMT_ERR_DATA or
// VFMT_ERR_DATA_TYPE. A frame that passes can still fail for want of memory.
int vfmt_check(const vfmt_target* t, const vela_data* in);

// Converts `in` to the target layout. On success *out holds one reference the
// caller owns (possibly `in` itself, or a view holding a reference to `in`);
// on failure *out is NULL and nothing is written. Local vfmt codes.
int vfmt_convert(vela_module* m, const vfmt_target* t, vela_data* in, vela_data** out);
