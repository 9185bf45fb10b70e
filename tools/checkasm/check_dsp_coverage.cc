#include "codec/dsp/dsp.h"
#include "tools/checkasm/codec.h"

// Every entry that is a real kernel (not a placeholder) has been through a
// family by the end of each level.
CHECKASM_FINAL(dsp_coverage) {
  const h264_dsp_table& t = checkasm::dsp_table_for_level();
  checkasm::begin_check("dsp_coverage");
  for (int s = 0; s < H264_DSP_SLOTS; s++) {
    void* fn = h264_dsp_slot(&t, s);
    if (!fn) {
      checkasm::fail("slot %d (%s) is empty", s, h264_dsp_slot_name(s));
      continue;
    }
    if (h264_dsp_is_placeholder(fn, nullptr, nullptr)) continue;
    if (!checkasm::was_tested(fn))
      checkasm::fail("slot %d (%s) holds a kernel that no family tested", s, h264_dsp_slot_name(s));
  }
}
