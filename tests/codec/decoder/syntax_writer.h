// Hand-made header NAL units for the parser tests, written with the codec's
// bit writer. Each *_fields struct holds one header's syntax elements as
// coded (minus1 values as coded), defaults giving a valid header; a test
// changes the element it hunts and writes the unit.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "codec/core/bits.h"

namespace parse_test {

// The bit writer's state points into buf_, so a copied writer would go on writing into the
// original's buffer. Pass it by reference, as writer_fn does.
class rbsp_writer {
 public:
  // The buffer gets its full 64 KiB at the start, and that is the limit for one unit. It must not
  // be resized later, because s_ holds pointers into it.
  rbsp_writer() : buf_(1 << 16) { h264enc_bits_init(&s_, buf_.data(), buf_.size()); }
  void u(int n, uint32_t v) { h264enc_bits_put(&s_, n, v); }
  void flag(bool b) { u(1, b ? 1 : 0); }
  void ue(uint32_t v) { h264enc_bits_put_ue(&s_, v); }
  void se(int32_t v) { h264enc_bits_put_se(&s_, v); }
  // rbsp_trailing_bits and the bytes.
  std::vector<uint8_t> finish() {
    h264enc_bits_finish(&s_);
    // s_.cur is one past the last byte written, so the result holds just the unit and not the
    // whole buffer.
    return std::vector<uint8_t>(buf_.data(), s_.cur);
  }

 private:
  std::vector<uint8_t> buf_;
  h264_entropy_state s_;
};

using writer_fn = std::function<void(rbsp_writer&)>;

// The defaults describe a High profile frame stream of 11 x 9 macroblocks. Numbers are kept as
// 32-bit values even where the legal range is small, so that a test can code one that is out of
// range.
struct sps_fields {
  uint32_t profile_idc = 100, level_idc = 40, id = 0;
  uint32_t chroma_format_idc = 1, separate_colour_plane = 0, depth_luma_minus8 = 0,
           depth_chroma_minus8 = 0;
  writer_fn scaling;  // seq_scaling_matrix_present_flag 1 and this writes the lists
  uint32_t log2_max_frame_num_minus4 = 0, poc_type = 0, log2_max_poc_lsb_minus4 = 2;
  bool delta_pic_order_always_zero = false;
  int32_t offset_for_non_ref_pic = 0, offset_for_top_to_bottom = 0;
  std::vector<int32_t> offset_for_ref_frame;
  // All ones means no override. With any other value the coded count and the number of offsets
  // written may disagree, which is what a test of the count wants.
  uint32_t poc_cycle_override = ~0u;  // coded count instead of the vector's size
  uint32_t max_num_ref_frames = 1, width_minus1 = 10, map_height_minus1 = 8;
  bool frame_mbs_only = true, mbaff = false, direct_8x8 = true;
  bool crop = false;
  // Left, right, top, bottom, in the order they are coded and in crop units, not samples.
  uint32_t crop_lrtb[4] = {0, 0, 0, 0};
  writer_fn vui;    // vui_parameters_present_flag 1 and this writes the VUI
  writer_fn after;  // written after the last field (SVC extension, junk)
};

// Each optional part is written under the condition a reader applies, so a changed field also
// changes which elements follow. Nothing is checked or clamped here.
inline std::vector<uint8_t> write_sps(const sps_fields& f, uint8_t nal_byte = 0x67) {
  rbsp_writer w;
  w.u(8, nal_byte);
  w.u(8, f.profile_idc);
  w.u(8, 0);
  w.u(8, f.level_idc);
  w.ue(f.id);
  // Only these profiles code the chroma format, bit depths and scaling lists. For others, such as
  // 66, changes to those fields have no effect on the unit.
  switch (f.profile_idc) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
      w.ue(f.chroma_format_idc);
      if (f.chroma_format_idc == 3) w.flag(f.separate_colour_plane);
      w.ue(f.depth_luma_minus8);
      w.ue(f.depth_chroma_minus8);
      w.flag(false);
      w.flag(static_cast<bool>(f.scaling));
      if (f.scaling) f.scaling(w);
      break;
    default:
      break;
  }
  w.ue(f.log2_max_frame_num_minus4);
  w.ue(f.poc_type);
  if (f.poc_type == 0) {
    w.ue(f.log2_max_poc_lsb_minus4);
  } else if (f.poc_type == 1) {
    w.flag(f.delta_pic_order_always_zero);
    w.se(f.offset_for_non_ref_pic);
    w.se(f.offset_for_top_to_bottom);
    w.ue(f.poc_cycle_override != ~0u ? f.poc_cycle_override
                                     : static_cast<uint32_t>(f.offset_for_ref_frame.size()));
    for (int32_t o : f.offset_for_ref_frame) w.se(o);
  }
  w.ue(f.max_num_ref_frames);
  w.flag(false);
  w.ue(f.width_minus1);
  w.ue(f.map_height_minus1);
  w.flag(f.frame_mbs_only);
  // The mbaff flag exists only when fields are allowed; setting mbaff in a frame stream writes
  // nothing.
  if (!f.frame_mbs_only) w.flag(f.mbaff);
  w.flag(f.direct_8x8);
  w.flag(f.crop);
  if (f.crop)
    for (uint32_t c : f.crop_lrtb) w.ue(c);
  w.flag(static_cast<bool>(f.vui));
  if (f.vui) f.vui(w);
  // Runs before finish adds the stop bit, so whatever it writes still belongs to the payload.
  if (f.after) f.after(w);
  return w.finish();
}

// The vectors are written as they are, without a check against the counts next to them. A test
// that wants a valid PPS has to fill run_length_minus1, rects or ids to match groups_minus1 and
// pic_size_minus1.
struct pps_fields {
  uint32_t id = 0, sps_id = 0;
  bool cabac = false, bottom_field_pic_order = false;
  uint32_t groups_minus1 = 0, map_type = 0;
  std::vector<uint32_t> run_length_minus1;           // type 0
  std::vector<std::pair<uint32_t, uint32_t>> rects;  // type 2
  bool change_direction = false;
  uint32_t change_rate_minus1 = 0;  // types 3-5
  uint32_t pic_size_minus1 = 0;     // type 6
  std::vector<uint32_t> ids;        // type 6
  uint32_t l0_minus1 = 0, l1_minus1 = 0;
  bool weighted_pred = false;
  uint32_t weighted_bipred_idc = 0;
  int32_t qp_minus26 = 0, qs_minus26 = 0, chroma_qp_offset = 0;
  bool deblocking_control = true, constrained_intra = false, redundant_pic_cnt = false;
  bool extension = false;  // transform_8x8_mode_flag onward
  bool transform_8x8 = false;
  writer_fn scaling;
  int32_t second_chroma_qp_offset = 0;
};

inline std::vector<uint8_t> write_pps(const pps_fields& f) {
  rbsp_writer w;
  // 0x68 is nal_ref_idc 3 with type 8, a PPS.
  w.u(8, 0x68);
  w.ue(f.id);
  w.ue(f.sps_id);
  w.flag(f.cabac);
  w.flag(f.bottom_field_pic_order);
  w.ue(f.groups_minus1);
  // With a single slice group not even the map type is coded. Map type 1 has no parameters, so it
  // matches none of the branches below.
  if (f.groups_minus1 > 0) {
    w.ue(f.map_type);
    if (f.map_type == 0) {
      for (uint32_t r : f.run_length_minus1) w.ue(r);
    } else if (f.map_type == 2) {
      for (auto [tl, br] : f.rects) {
        w.ue(tl);
        w.ue(br);
      }
    } else if (f.map_type >= 3 && f.map_type <= 5) {
      w.flag(f.change_direction);
      w.ue(f.change_rate_minus1);
    } else if (f.map_type == 6) {
      w.ue(f.pic_size_minus1);
      const uint32_t g = f.groups_minus1 + 1;
      // The id width is the base-2 logarithm of the group count, rounded up: 1 bit for 2 groups, 2
      // bits for 3 or 4, 3 bits for 5 to 8.
      const int bits = g > 4 ? 3 : g > 2 ? 2 : 1;
      for (uint32_t id : f.ids) w.u(bits, id);
    }
  }
  w.ue(f.l0_minus1);
  w.ue(f.l1_minus1);
  w.flag(f.weighted_pred);
  w.u(2, f.weighted_bipred_idc);
  w.se(f.qp_minus26);
  w.se(f.qs_minus26);
  w.se(f.chroma_qp_offset);
  w.flag(f.deblocking_control);
  w.flag(f.constrained_intra);
  w.flag(f.redundant_pic_cnt);
  // No flag announces this part. A reader can tell it is there only by the data left before the
  // stop bit.
  if (f.extension) {
    w.flag(f.transform_8x8);
    w.flag(static_cast<bool>(f.scaling));
    if (f.scaling) f.scaling(w);
    w.se(f.second_chroma_qp_offset);
  }
  return w.finish();
}

// A slice header; the writer follows the SPS and PPS fields it is given.
struct slice_fields {
  uint32_t nal_ref_idc = 3, nal_unit_type = 5;
  uint32_t first_mb = 0, slice_type = 7, pps_id = 0;
  uint32_t frame_num = 0;
  bool field_pic = false, bottom_field = false;
  uint32_t idr_pic_id = 0, poc_lsb = 0;
  int32_t delta_poc_bottom = 0, delta_poc[2] = {0, 0};
  uint32_t redundant_pic_cnt = 0;
  bool direct_spatial = true, override = false;
  uint32_t l0_minus1 = 0, l1_minus1 = 0;
  writer_fn mod_l0, mod_l1;  // ref_pic_list_modification_flag 1 and the commands
  writer_fn weights;         // pred_weight_table when the PPS asks for it
  bool no_output_of_prior = false, long_term_ref = false;
  writer_fn mmco;  // adaptive_ref_pic_marking_mode_flag 1 and the commands
  uint32_t cabac_init_idc = 0;
  int32_t qp_delta = 0;
  uint32_t disable_deblocking = 0;
  int32_t alpha_div2 = 0, beta_div2 = 0;
  uint32_t change_cycle = 0;
  // The width of change_cycle is not derived from the picture size; the test gives it here, and 0
  // leaves the element out.
  int change_cycle_bits = 0;
  writer_fn data;  // slice data after the header
};

// The parameter sets passed in must be the ones the decoder holds under these ids, because they
// decide field widths and which elements appear.
inline std::vector<uint8_t> write_slice(const slice_fields& f, const sps_fields& sps,
                                        const pps_fields& pps) {
  rbsp_writer w;
  // The defaults give (3 << 5) | 5 = 0x65, an IDR slice.
  w.u(8, (f.nal_ref_idc << 5) | f.nal_unit_type);
  w.ue(f.first_mb);
  w.ue(f.slice_type);
  w.ue(f.pps_id);
  // Types 5 to 9 repeat 0 to 4, so 7 becomes 2. From here 0 is P, 1 is B, 2 is I, 3 is SP and 4 is
  // SI.
  const uint32_t t = f.slice_type % 5;
  w.u(static_cast<int>(sps.log2_max_frame_num_minus4 + 4), f.frame_num);
  if (!sps.frame_mbs_only) {
    w.flag(f.field_pic);
    if (f.field_pic) w.flag(f.bottom_field);
  }
  if (f.nal_unit_type == 5) w.ue(f.idr_pic_id);
  // The bottom field's delta is coded for frames only; a field picture carries its own order
  // count.
  const bool bottom = pps.bottom_field_pic_order && !f.field_pic;
  if (sps.poc_type == 0) {
    // By default 2 + 4 = 6 bits, so poc_lsb has to stay below 64.
    w.u(static_cast<int>(sps.log2_max_poc_lsb_minus4 + 4), f.poc_lsb);
    if (bottom) w.se(f.delta_poc_bottom);
  } else if (sps.poc_type == 1 && !sps.delta_pic_order_always_zero) {
    w.se(f.delta_poc[0]);
    if (bottom) w.se(f.delta_poc[1]);
  }
  if (pps.redundant_pic_cnt) w.ue(f.redundant_pic_cnt);
  if (t == 1) w.flag(f.direct_spatial);
  if (t == 0 || t == 1 || t == 3) {
    w.flag(f.override);
    if (f.override) {
      w.ue(f.l0_minus1);
      if (t == 1) w.ue(f.l1_minus1);
    }
  }
  if (t != 2 && t != 4) {
    w.flag(static_cast<bool>(f.mod_l0));
    if (f.mod_l0) f.mod_l0(w);
    if (t == 1) {
      w.flag(static_cast<bool>(f.mod_l1));
      if (f.mod_l1) f.mod_l1(w);
    }
  }
  // weights must be set whenever this condition holds, because calling an empty std::function
  // throws. The other writers are tested before use.
  if ((pps.weighted_pred && (t == 0 || t == 3)) || (pps.weighted_bipred_idc == 1 && t == 1))
    f.weights(w);
  if (f.nal_ref_idc != 0) {
    if (f.nal_unit_type == 5) {
      w.flag(f.no_output_of_prior);
      w.flag(f.long_term_ref);
    } else {
      w.flag(static_cast<bool>(f.mmco));
      // The writer has to code the closing command 0 itself.
      if (f.mmco) f.mmco(w);
    }
  }
  if (pps.cabac && t != 2 && t != 4) w.ue(f.cabac_init_idc);
  w.se(f.qp_delta);
  if (pps.deblocking_control) {
    w.ue(f.disable_deblocking);
    // The two filter offsets are left out only when the filter is switched off with 1; the values
    // 0 and 2 are followed by them.
    if (f.disable_deblocking != 1) {
      w.se(f.alpha_div2);
      w.se(f.beta_div2);
    }
  }
  if (f.change_cycle_bits) w.u(f.change_cycle_bits, f.change_cycle);
  if (f.data) f.data(w);
  return w.finish();
}

}  // namespace parse_test
