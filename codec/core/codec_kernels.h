// The kernel installers of the codec's subsystems that stand above the
// kernel table, in the order they run (codec/dsp/dsp.h says how the table's
// builders take them). h264_module_init, the kernel checker and the tests
// pass this list.
#pragma once

#include "codec/dsp/dsp.h"
#include "codec/me/me.h"
#include "codec/recon/dblock.h"

inline constexpr h264_dsp_installer* h264_codec_installer_list[] = {h264_me_install,
                                                                    h264_dblock_install};
inline constexpr h264_dsp_installers h264_codec_installers{h264_codec_installer_list};
