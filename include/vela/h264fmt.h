/* vela: the "h264.format" module, which converts H.264 stream buffers
 * between one NAL unit per buffer, Annex B byte streams and RTP payloads.
 *
 * Register it with h264fmt_module_init (or vela_all_module_init), both in
 * vela/vela.h, and create instances with vela_create_inst and friends.
 *
 * Buffers (vela_data of type VELA_DATA_H264; vela_nal_info in vela/vela.h):
 * - VELA_H264_NAL (0): one NAL unit, header byte first, without start code or
 *   emulation-prevention bytes.
 * - VELA_H264_ANNEXB (1): NAL units each behind a start code, escaped. This
 *   module writes one unit per buffer behind 00 00 00 01.
 * - VELA_H264_RTP (2): one RTP payload without the RTP header: a single NAL
 *   unit packet (escaped unit), STAP-A (read only) or FU-A. The host's RTP
 *   layer adds and strips the headers; the last_unit word is the RTP marker
 *   bit, and the host sets the loss word on a payload that follows lost
 *   packets.
 * - Sub-type 3 is answered H264FMT_ERR_NOT_SUPPORT; other values
 *   H264FMT_ERR_DATA_TYPE.
 *
 * An instance converts every input to its target sub-type and emits the
 * results on its channel, each with a 24-byte vela_nal_info, a 256-byte extra
 * area and the input's time stamp:
 * - RTP packets carry last_unit (on the last packet of the input's last unit
 *   only), key_frame, ref_flag and poc of the input; loss and avg_qp are 0.
 *   No packet is longer than the payload size - 16. An Annex B input holding
 *   several units is cut at its start codes, each unit packetised alone.
 * - Annex B buffers made from NAL units copy all six words; Annex B buffers
 *   made from RTP carry last_unit only.
 * - NAL units split from Annex B carry last_unit (on the input's last unit
 *   only); the other words are 0.
 * - An input already in the target form is emitted as it is (same buffer).
 * The input-ready test answers busy (1) from five queued inputs, or while a
 * downstream channel is busy; an input is refused (VELA_FAILED) at 2048.
 * Events are not taken (VELA_ERR_NO_ENTRY). */
#ifndef VELA_H264FMT_H
#define VELA_H264FMT_H

#include "vela/vela.h"

/* Target sub-type of an instance (required): 0, 1 or 2. */
#define H264FMT_KEY_SUB_TYPE "h264fmt.sub_type"
/* Largest RTP payload in bytes (default 1400), clamped into 256..1460; the
 * packets themselves stay 16 bytes below it. */
#define H264FMT_KEY_PAYLOAD_SIZE "h264fmt.payload_size"

#define H264FMT_PAYLOAD_SIZE_DEFAULT 1400
#define H264FMT_PAYLOAD_SIZE_MIN 256
#define H264FMT_PAYLOAD_SIZE_MAX 1460

/* The module's own result codes. The runtime moves them into the band of the
 * module type: a host sees code + 1000000 - base, where base is the type's
 * error base (6000000 after vela_all_module_init, so -1999996 reaches the
 * host as -6999996); vela_get_err_desc gives the texts. */
typedef enum h264fmt_result {
  H264FMT_ERR_NO_MEMORY = -1999999,   /* "h264fmt: insufficient memory error." */
  H264FMT_ERR_DATA_TYPE = -1999998,   /* "h264fmt: invalid data type error." */
  H264FMT_ERR_NOT_SUPPORT = -1999997, /* "h264fmt: not support data type error." */
  H264FMT_ERR_PARAMS = -1999996,      /* "h264fmt: invalid parameters error." */
  H264FMT_ERR_DATA = -1999995         /* "h264fmt: invalid data error." */
} h264fmt_result;

#endif /* VELA_H264FMT_H */
