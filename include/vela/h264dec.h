/* vela: the "h264.decode" module, which decodes H.264 NAL units into planar
 * 4:2:0 pictures that refer to the decoder's own picture memory.
 *
 * Register it with h264_module_init (or vela_all_module_init), both in
 * vela/vela.h, and create instances with vela_create_inst and friends. The
 * decoder reads 4:2:0 streams with 8-bit samples: frames, field pictures,
 * MBAFF, CAVLC and CABAC, the 8x8 transform, scaling lists, slice groups and
 * explicit weighted prediction; not data partitioning, SP or SI slices.
 *
 * Input (vela_chl_iput_data):
 * - Buffers of type VELA_DATA_H264, sub-type VELA_H264_NAL: one NAL unit per
 *   buffer, header byte first, without start code and without
 *   emulation-prevention bytes ("h264.format" makes them from Annex B byte
 *   streams and RTP payloads). Any other type or sub-type is refused with
 *   H264DEC_ERR_DATA_TYPE; a buffer is refused with VELA_FAILED while 2048
 *   buffers wait. A refused buffer is not referenced: the caller's reference
 *   is the only one, as before the call.
 * - An accepted buffer is referenced by the decoder and decoded later, on the
 *   instance's task queue; the caller keeps and releases its own reference as
 *   usual. A unit that cannot be decoded (a syntax error, a stream feature
 *   outside the list above, a stream that does not begin with an IDR picture)
 *   is dropped there without a result to the caller; the host learns of
 *   problems through the "dec_error" event and through the pictures that do
 *   not come out.
 * - The input-ready test answers busy (1) while more than 4 buffers wait, or
 *   while more than 4 decoded pictures wait for delivery (pictures held back
 *   for reordering do not count). Delivery itself waits while a downstream
 *   channel is busy.
 * - An end-of-sequence (type 10) or end-of-stream (type 11) NAL unit flushes:
 *   every picture held back for reordering is delivered once the pictures
 *   before it are decoded. Send one at the end of a stream, or before a pause
 *   whose last pictures must come out.
 * - Events are not taken: every event is answered H264DEC_ERR_NO_EVENT.
 *
 * Output (the channel's output callback, synchronous list or destinations):
 * - One buffer per decoded frame (a field pair comes as one interleaved
 *   frame): type VELA_DATA_VIDEO, sub-type VELA_VIDEO_YUV420, time_stamp the
 *   time stamp of the buffer that carried the picture's first slice.
 * - info: a vela_frame_info (44 bytes). width and height are the decoded
 *   size in whole macroblocks; the visible picture is that size less the four
 *   crop words (the stream's frame cropping, in samples). interlaced is 1 for
 *   field pictures; poc_top and poc_bottom are the fields' picture order
 *   counts; ref_mark and ref_select describe the picture's reference marking
 *   (1 for an IDR picture, 2 and 3 for long-term marks) and whether list 0
 *   began with a long-term reference (2 or 3), else 0.
 * - payload: a vela_yuv420_planes whose plane pointers address the decoder's
 *   picture memory directly: no sample is copied. The planes stay valid and
 *   unchanged while the host (or any module the buffer went to) holds a
 *   reference, also after the instance is destroyed, and until
 *   vela_destroy_module at the latest, which frees every buffer. They are
 *   read-only: the decoder may still read the picture as a reference. The
 *   memory goes back to the decoder at the buffer's last vela_release_data;
 *   a host that holds many pictures makes the decoder allocate more.
 * - Order: with "h264dec.reorder" on, pictures leave in output order (picture
 *   order count), each as soon as no later-decoded picture can precede it:
 *   the stream's max_num_reorder_frames (VUI), else the depth H.264 infers
 *   for its profile and level; at an IDR picture, a picture with
 *   memory_management_control_operation 5 or an end-of-sequence or
 *   end-of-stream unit every held picture leaves. With it off, pictures
 *   leave in decoding order.
 *
 * Event (the channel's event callback, then upstream): "dec_error", without
 * parameters, at most once per 100 ms: the stream lost or damaged a
 * reference picture, began without an IDR picture, or changed its sequence
 * parameters without one. A live sender answers it with a key frame. */
#ifndef VELA_H264DEC_H
#define VELA_H264DEC_H

#include "vela/vela.h"

/* 1 (default): pictures leave in output order, held back for reordering;
 * 0: in decoding order. Any non-zero value is taken as 1. Turning it off with
 * vela_modify_inst delivers the pictures held back at that moment. */
#define H264DEC_KEY_REORDER "h264dec.reorder"
/* 0 (default): a picture with missing macroblocks, or whose reference lists
 * could not be built, is not delivered. 1: it is decoded as far as it can be
 * and delivered, and "dec_error" is raised. Any non-zero value is taken as 1.
 * Changes apply from the next picture. */
#define H264DEC_KEY_OPUT_ERROR "h264dec.oput_error"

/* The event the decoder raises. */
#define H264DEC_EVENT_ERROR "dec_error"

/* Result codes of the "h264.decode" module's operations. The runtime moves
 * them into the band of the module type: a host sees code + 1000000 - base,
 * where base is the type's error base (4000000 after vela_all_module_init, so
 * -1999998 reaches the host as -4999998); vela_get_err_desc gives the
 * texts. */
typedef enum h264dec_result {
  H264DEC_ERR_DATA_TYPE = -1999998, /* "h264: invalid data type error." */
  H264DEC_ERR_NO_MEMORY = -1999992, /* "h264: insufficient memory error." */
  H264DEC_ERR_NO_EVENT = -1999968   /* "h264: no event handle error." */
} h264dec_result;

#endif /* VELA_H264DEC_H */
