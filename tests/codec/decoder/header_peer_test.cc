// Every SPS, PPS and slice header of the conformance streams and of x264
// streams parses, and its fields equal what ffmpeg's trace_headers filter
// prints for the same unit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/codec/decoder/parse_fixture.h"
#include "tests/h264fmt/peer_util.h"

namespace parse_test {
namespace {

using fields = std::map<std::string, std::vector<int64_t>>;

struct traced_unit {
  int type = -1;
  fields values;
};

// The units ffmpeg traces, in stream order, from the first packet on (the
// extradata section repeats the first parameter sets).
std::vector<traced_unit> trace(const std::string& file, std::string* why) {
  std::vector<traced_unit> units;
  const std::string cmd = "ffmpeg -hide_banner -nostdin -i '" + file +
                          "' -c:v copy -bsf:v trace_headers -f null - 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) {
    *why = "cannot run ffmpeg";
    return units;
  }
  bool packets = false;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p.get())) {
    if (std::strstr(buf, "] Packet: ")) packets = true;
    const char* body = std::strstr(buf, "[trace_headers @ ");
    body = body ? std::strstr(body, "] ") : nullptr;
    if (!packets || !body) continue;
    // "<bit position> <name> <bits> = <value>"
    std::istringstream in(body + 2);
    long pos;
    std::string name, bits, eq;
    int64_t v;
    if (!(in >> pos >> name >> bits >> eq >> v) || eq != "=" ||
        bits.find_first_not_of("01") != std::string::npos)
      continue;
    if (name == "forbidden_zero_bit") units.emplace_back();
    if (units.empty()) continue;
    if (name == "nal_unit_type" && units.back().type < 0) units.back().type = static_cast<int>(v);
    units.back().values[name].push_back(v);
  }
  return units;
}

std::vector<uint8_t> unescape(const std::vector<uint8_t>& nal) {
  std::vector<uint8_t> out;
  out.reserve(nal.size());
  int zeros = 0;
  for (uint8_t b : nal) {
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    out.push_back(b);
  }
  return out;
}

void put_scaling(fields& f, const char* name, const h264_scaling_matrix& m, int n) {
  for (int i = 0; i < n; ++i) f[std::string(name) + "[" + std::to_string(i) + "]"] = {m.present[i]};
}

void put_hrd(fields& f, const h264_hrd& h) {
  f["cpb_cnt_minus1"].push_back(h.cpb_cnt - 1);
  f["bit_rate_scale"].push_back(h.bit_rate_scale);
  f["cpb_size_scale"].push_back(h.cpb_size_scale);
  for (int i = 0; i < h.cpb_cnt; ++i) {
    const std::string k = "[" + std::to_string(i) + "]";
    f["bit_rate_value_minus1" + k].push_back(h.cpb[i].bit_rate_value - 1);
    f["cpb_size_value_minus1" + k].push_back(h.cpb[i].cpb_size_value - 1);
    f["cbr_flag" + k].push_back(h.cpb[i].cbr_flag);
  }
  f["initial_cpb_removal_delay_length_minus1"].push_back(h.initial_cpb_removal_delay_length - 1);
  f["cpb_removal_delay_length_minus1"].push_back(h.cpb_removal_delay_length - 1);
  f["dpb_output_delay_length_minus1"].push_back(h.dpb_output_delay_length - 1);
  f["time_offset_length"].push_back(h.time_offset_length);
}

fields of(const h264_sps* s) {
  fields f;
  f["profile_idc"] = {s->profile_idc};
  f["constraint_set0_flag"] = {s->constraint_set0_flag};
  f["constraint_set1_flag"] = {s->constraint_set1_flag};
  f["constraint_set2_flag"] = {s->constraint_set2_flag};
  f["constraint_set3_flag"] = {s->constraint_set3_flag};
  f["level_idc"] = {s->level_idc};
  f["seq_parameter_set_id"] = {s->seq_parameter_set_id};
  f["chroma_format_idc"] = {s->chroma_format_idc};
  f["bit_depth_luma_minus8"] = {s->bit_depth_luma - 8};
  f["bit_depth_chroma_minus8"] = {s->bit_depth_chroma - 8};
  f["qpprime_y_zero_transform_bypass_flag"] = {s->qpprime_y_zero_transform_bypass_flag};
  f["seq_scaling_matrix_present_flag"] = {s->seq_scaling_matrix_present_flag};
  if (s->seq_scaling_matrix_present_flag)
    put_scaling(f, "seq_scaling_list_present_flag", s->scaling, 8);
  f["log2_max_frame_num_minus4"] = {s->log2_max_frame_num - 4};
  f["pic_order_cnt_type"] = {s->pic_order_cnt_type};
  if (s->pic_order_cnt_type == 0)
    f["log2_max_pic_order_cnt_lsb_minus4"] = {s->log2_max_pic_order_cnt_lsb - 4};
  if (s->pic_order_cnt_type == 1) {
    f["delta_pic_order_always_zero_flag"] = {s->delta_pic_order_always_zero_flag};
    f["offset_for_non_ref_pic"] = {s->offset_for_non_ref_pic};
    f["offset_for_top_to_bottom_field"] = {s->offset_for_top_to_bottom_field};
    f["num_ref_frames_in_pic_order_cnt_cycle"] = {s->num_ref_frames_in_pic_order_cnt_cycle};
    for (int i = 0; i < s->num_ref_frames_in_pic_order_cnt_cycle; ++i)
      f["offset_for_ref_frame[" + std::to_string(i) + "]"] = {s->offset_for_ref_frame[i]};
  }
  f["max_num_ref_frames"] = {s->max_num_ref_frames};
  f["gaps_in_frame_num_allowed_flag"] = {s->gaps_in_frame_num_value_allowed_flag};
  f["pic_width_in_mbs_minus1"] = {s->pic_width_in_mbs - 1};
  f["pic_height_in_map_units_minus1"] = {s->pic_height_in_map_units - 1};
  f["frame_mbs_only_flag"] = {s->frame_mbs_only_flag};
  if (!s->frame_mbs_only_flag)
    f["mb_adaptive_frame_field_flag"] = {s->mb_adaptive_frame_field_flag};
  else
    f["direct_8x8_inference_flag"] = {s->direct_8x8_inference_flag};
  f["frame_cropping_flag"] = {s->frame_cropping_flag};
  if (s->frame_cropping_flag) {
    f["frame_crop_left_offset"] = {s->frame_crop_left_offset};
    f["frame_crop_right_offset"] = {s->frame_crop_right_offset};
    f["frame_crop_top_offset"] = {s->frame_crop_top_offset};
    f["frame_crop_bottom_offset"] = {s->frame_crop_bottom_offset};
  }
  f["vui_parameters_present_flag"] = {s->vui_parameters_present_flag};
  if (const h264_vui* v = s->vui) {
    f["aspect_ratio_info_present_flag"] = {v->aspect_ratio_info_present_flag};
    if (v->aspect_ratio_info_present_flag) f["aspect_ratio_idc"] = {v->aspect_ratio_idc};
    if (v->aspect_ratio_idc == 255) {
      f["sar_width"] = {v->sar_width};
      f["sar_height"] = {v->sar_height};
    }
    f["overscan_info_present_flag"] = {v->overscan_info_present_flag};
    f["video_signal_type_present_flag"] = {v->video_signal_type_present_flag};
    if (v->video_signal_type_present_flag) {
      f["video_format"] = {v->video_format};
      f["video_full_range_flag"] = {v->video_full_range_flag};
      f["colour_description_present_flag"] = {v->colour_description_present_flag};
    }
    if (v->colour_description_present_flag) {
      f["colour_primaries"] = {v->colour_primaries};
      f["transfer_characteristics"] = {v->transfer_characteristics};
      f["matrix_coefficients"] = {v->matrix_coefficients};
    }
    f["chroma_loc_info_present_flag"] = {v->chroma_loc_info_present_flag};
    f["timing_info_present_flag"] = {v->timing_info_present_flag};
    if (v->timing_info_present_flag) {
      f["num_units_in_tick"] = {v->num_units_in_tick};
      f["time_scale"] = {v->time_scale};
      f["fixed_frame_rate_flag"] = {v->fixed_frame_rate_flag};
    }
    f["nal_hrd_parameters_present_flag"] = {v->nal_hrd_parameters_present_flag};
    if (v->nal_hrd_parameters_present_flag) put_hrd(f, v->nal_hrd);
    f["vcl_hrd_parameters_present_flag"] = {v->vcl_hrd_parameters_present_flag};
    if (v->vcl_hrd_parameters_present_flag) put_hrd(f, v->vcl_hrd);
    f["pic_struct_present_flag"] = {v->pic_struct_present_flag};
    f["bitstream_restriction_flag"] = {v->bitstream_restriction_flag};
    if (v->bitstream_restriction_flag) {
      f["motion_vectors_over_pic_boundaries_flag"] = {v->motion_vectors_over_pic_boundaries_flag};
      f["max_bytes_per_pic_denom"] = {v->max_bytes_per_pic_denom};
      f["max_bits_per_mb_denom"] = {v->max_bits_per_mb_denom};
      f["log2_max_mv_length_horizontal"] = {v->log2_max_mv_length_horizontal};
      f["log2_max_mv_length_vertical"] = {v->log2_max_mv_length_vertical};
      f["max_num_reorder_frames"] = {v->max_num_reorder_frames};
      f["max_dec_frame_buffering"] = {v->max_dec_frame_buffering};
    }
  }
  return f;
}

fields of(const h264_pps* p) {
  fields f;
  f["pic_parameter_set_id"] = {p->pic_parameter_set_id};
  f["seq_parameter_set_id"] = {p->seq_parameter_set_id};
  f["entropy_coding_mode_flag"] = {p->entropy_coding_mode_flag};
  f["bottom_field_pic_order_in_frame_present_flag"] = {
      p->bottom_field_pic_order_in_frame_present_flag};
  f["num_slice_groups_minus1"] = {p->num_slice_groups - 1};
  if (p->num_slice_groups > 1) {
    f["slice_group_map_type"] = {p->slice_group_map_type};
    const int n = p->num_slice_groups;
    for (int i = 0; p->slice_group_map_type == 0 && i < n; ++i)
      f["run_length_minus1[" + std::to_string(i) + "]"] = {p->run_length[i] - 1};
    for (int i = 0; p->slice_group_map_type == 2 && i < n - 1; ++i) {
      f["top_left[" + std::to_string(i) + "]"] = {p->rects[i].top_left};
      f["bottom_right[" + std::to_string(i) + "]"] = {p->rects[i].bottom_right};
    }
    if (p->slice_group_map_type >= 3 && p->slice_group_map_type <= 5) {
      f["slice_group_change_direction_flag"] = {p->slice_group_change_direction_flag};
      f["slice_group_change_rate_minus1"] = {p->slice_group_change_rate - 1};
    }
    if (p->slice_group_map_type == 6) {
      f["pic_size_in_map_units_minus1"] = {p->pic_size_in_map_units - 1};
      for (uint32_t i = 0; i < p->pic_size_in_map_units; ++i)
        f["slice_group_id[" + std::to_string(i) + "]"] = {p->slice_group_id[i]};
    }
  }
  f["num_ref_idx_l0_default_active_minus1"] = {p->num_ref_idx_l0_default_active - 1};
  f["num_ref_idx_l1_default_active_minus1"] = {p->num_ref_idx_l1_default_active - 1};
  f["weighted_pred_flag"] = {p->weighted_pred_flag};
  f["weighted_bipred_idc"] = {p->weighted_bipred_idc};
  f["pic_init_qp_minus26"] = {p->pic_init_qp - 26};
  f["pic_init_qs_minus26"] = {p->pic_init_qs - 26};
  f["chroma_qp_index_offset"] = {p->chroma_qp_index_offset};
  f["deblocking_filter_control_present_flag"] = {p->deblocking_filter_control_present_flag};
  f["constrained_intra_pred_flag"] = {p->constrained_intra_pred_flag};
  f["redundant_pic_cnt_present_flag"] = {p->redundant_pic_cnt_present_flag};
  if (p->extension_present) {
    f["transform_8x8_mode_flag"] = {p->transform_8x8_mode_flag};
    f["pic_scaling_matrix_present_flag"] = {p->pic_scaling_matrix_present_flag};
    if (p->pic_scaling_matrix_present_flag)
      put_scaling(f, "pic_scaling_list_present_flag", p->scaling,
                  6 + 2 * p->transform_8x8_mode_flag);
    f["second_chroma_qp_index_offset"] = {p->second_chroma_qp_index_offset};
  }
  return f;
}

fields of(const h264_nal_unit* u, const h264_slice_header* h) {
  fields f;
  const h264_sps* s = h->sps;
  const h264_pps* p = h->pps;
  f["first_mb_in_slice"] = {u->first_mb_in_slice};
  f["pic_parameter_set_id"] = {h->pic_parameter_set_id};
  f["frame_num"] = {h->frame_num};
  if (!s->frame_mbs_only_flag) f["field_pic_flag"] = {h->field_pic_flag};
  if (h->field_pic_flag) f["bottom_field_flag"] = {h->bottom_field_flag};
  if (u->nal_unit_type == 5) f["idr_pic_id"] = {h->idr_pic_id};
  const bool bottom = p->bottom_field_pic_order_in_frame_present_flag && !h->field_pic_flag;
  if (s->pic_order_cnt_type == 0) {
    f["pic_order_cnt_lsb"] = {h->pic_order_cnt_lsb};
    if (bottom) f["delta_pic_order_cnt_bottom"] = {h->delta_pic_order_cnt_bottom};
  } else if (s->pic_order_cnt_type == 1 && !s->delta_pic_order_always_zero_flag) {
    f["delta_pic_order_cnt[0]"] = {h->delta_pic_order_cnt[0]};
    if (bottom) f["delta_pic_order_cnt[1]"] = {h->delta_pic_order_cnt[1]};
  }
  if (p->redundant_pic_cnt_present_flag) f["redundant_pic_cnt"] = {h->redundant_pic_cnt};
  const int t = h->slice_type;
  if (t == 1) f["direct_spatial_mv_pred_flag"] = {h->direct_spatial_mv_pred_flag};
  if (t != 2) {
    f["num_ref_idx_active_override_flag"] = {h->num_ref_idx_active_override_flag};
    if (h->num_ref_idx_active_override_flag) {
      f["num_ref_idx_l0_active_minus1"] = {h->num_ref_idx_l0_active - 1};
      if (t == 1) f["num_ref_idx_l1_active_minus1"] = {h->num_ref_idx_l1_active - 1};
    }
    for (int l = 0; l < (t == 1 ? 2 : 1); ++l) {
      f["ref_pic_list_modification_flag_l" + std::to_string(l)] = {
          h->mod[l].ref_pic_list_modification_flag};
      for (const h264_mod_cmd* c : VELA_LIST_EACH(&h->mod[l].cmds, h264_mod_cmd, link)) {
        f["modification_of_pic_nums_idc"].push_back(c->modification_of_pic_nums_idc);
        if (c->modification_of_pic_nums_idc < 2)
          f["abs_diff_pic_num_minus1"].push_back(c->abs_diff_pic_num - 1);
        if (c->modification_of_pic_nums_idc == 2)
          f["long_term_pic_num"].push_back(c->long_term_pic_num);
      }
    }
  }
  const h264_weight_table& w = h->weights;
  if (w.entries[0]) {
    f["luma_log2_weight_denom"] = {w.luma_log2_weight_denom};
    f["chroma_log2_weight_denom"] = {w.chroma_log2_weight_denom};
    for (int l = 0; l < 2; ++l) {
      for (int i = 0; i < w.count[l]; ++i) {
        const h264_weight_entry& e = w.entries[l][i];
        const std::string k = "_l" + std::to_string(l);
        const std::string ix = "[" + std::to_string(i) + "]";
        f["luma_weight" + k + "_flag" + ix] = {e.luma_weight_flag};
        if (e.luma_weight_flag) {
          f["luma_weight" + k + ix] = {e.luma_weight};
          f["luma_offset" + k + ix] = {e.luma_offset};
        }
        f["chroma_weight" + k + "_flag" + ix] = {e.chroma_weight_flag};
        if (e.chroma_weight_flag) {
          f["chroma_weight" + k + ix + "[0]"] = {e.cb_weight};
          f["chroma_offset" + k + ix + "[0]"] = {e.cb_offset};
          f["chroma_weight" + k + ix + "[1]"] = {e.cr_weight};
          f["chroma_offset" + k + ix + "[1]"] = {e.cr_offset};
        }
      }
    }
  }
  if (u->nal_ref_idc) {
    const h264_marking& m = h->marking;
    if (u->nal_unit_type == 5) {
      f["no_output_of_prior_pics_flag"] = {m.no_output_of_prior_pics_flag};
      f["long_term_reference_flag"] = {m.long_term_reference_flag};
    } else {
      f["adaptive_ref_pic_marking_mode_flag"] = {m.adaptive_ref_pic_marking_mode_flag};
      for (const h264_mmco* c : VELA_LIST_EACH(&m.mmcos, h264_mmco, link)) {
        const int op = c->memory_management_control_operation;
        f["memory_management_control_operation"].push_back(op);
        if (op == 1 || op == 3)
          f["difference_of_pic_nums_minus1"].push_back(c->difference_of_pic_nums - 1);
        if (op == 2) f["long_term_pic_num"].push_back(c->long_term_pic_num);
        if (op == 3 || op == 6) f["long_term_frame_idx"].push_back(c->long_term_frame_idx);
        if (op == 4)
          f["max_long_term_frame_idx_plus1"].push_back(
              static_cast<uint16_t>(c->max_long_term_frame_idx + 1));
      }
    }
  }
  if (p->entropy_coding_mode_flag && t != 2) f["cabac_init_idc"] = {h->cabac_init_idc};
  f["slice_qp_delta"] = {h->slice_qp - p->pic_init_qp};
  if (p->deblocking_filter_control_present_flag) {
    f["disable_deblocking_filter_idc"] = {h->disable_deblocking_filter_idc};
    if (h->disable_deblocking_filter_idc != 1) {
      f["slice_alpha_c0_offset_div2"] = {h->filter_offset_a / 2};
      f["slice_beta_offset_div2"] = {h->filter_offset_b / 2};
    }
  }
  if (p->num_slice_groups > 1 && p->slice_group_map_type >= 3 && p->slice_group_map_type <= 5)
    f["slice_group_change_cycle"] = {h->slice_group_change_cycle};
  return f;
}

class HeaderPeer : public ParseTest {
 protected:
  // Parses every unit of the stream and compares it with the trace; counts
  // what was compared.
  void check_stream(const std::vector<uint8_t>& stream, const std::string& file) {
    std::string why;
    std::vector<traced_unit> traced = trace(file, &why);
    ASSERT_TRUE(why.empty()) << why;
    std::vector<traced_unit> wanted;
    for (traced_unit& t : traced)
      if (t.type == 1 || t.type == 5 || t.type == 7 || t.type == 8) wanted.push_back(std::move(t));
    size_t next = 0;
    int counts[3] = {0, 0, 0};
    for (const std::vector<uint8_t>& escaped : peer::annexb_units(stream)) {
      const int type = peer::nal_type(escaped);
      if (type != 1 && type != 5 && type != 7 && type != 8) continue;
      ASSERT_LT(next, wanted.size()) << "ffmpeg traced fewer units";
      const traced_unit& t = wanted[next++];
      ASSERT_EQ(t.type, type) << "unit " << next;
      const std::vector<uint8_t> rbsp = unescape(escaped);
      h264_nal_unit* u = h264_nal_unit_get(ctx);
      ASSERT_NE(u, nullptr);
      h264dec_unit_reader_init(u, rbsp.data(), rbsp.size());
      ASSERT_EQ(h264dec_parse_nal_header(u), 0);
      fields ours;
      int32_t r = 0;
      if (type == 7) {
        r = h264dec_parse_sps(u);
        if (r == 0) {
          sps_ref s(h264_sps_find(ctx, static_cast<int>(t.values.at("seq_parameter_set_id")[0])));
          ours = of(s.p);
        }
      } else if (type == 8) {
        r = h264dec_parse_pps(u);
        if (r == 0) {
          pps_ref p(h264_pps_find(ctx, static_cast<int>(t.values.at("pic_parameter_set_id")[0])));
          ours = of(p.p);
        }
      } else {
        r = h264dec_parse_slice_header(u, nullptr);
        if (r >= 0) ours = of(u, u->slice_header);
      }
      const int kind = type == 7 ? 0 : type == 8 ? 1 : 2;
      if (r < 0) {
        ADD_FAILURE() << file << ": unit " << next << " (type " << type << ") refused with " << r;
        h264_nal_unit_put(u);
        return;
      }
      counts[kind]++;
      for (const auto& [name, values] : ours) {
        auto it = t.values.find(name);
        if (it == t.values.end()) continue;
        ASSERT_EQ(values, it->second)
            << file << ": " << name << " of unit " << next << " (type " << type << ")";
      }
      // The core of each kind must have been traced, or the comparison says nothing.
      for (const char* core :
           {"pic_parameter_set_id", "seq_parameter_set_id", "first_mb_in_slice"}) {
        if (ours.count(core)) {
          EXPECT_TRUE(t.values.count(core)) << core;
        }
      }
      if (kind == 2) {
        ASSERT_TRUE(t.values.count("slice_type"));
        EXPECT_EQ(t.values.at("slice_type")[0] % 5, u->slice_header->slice_type);
      }
      h264_nal_unit_put(u);
    }
    EXPECT_EQ(next, wanted.size()) << "ffmpeg traced more units";
    EXPECT_GT(counts[0], 0);
    EXPECT_GT(counts[1], 0);
    EXPECT_GT(counts[2], 0);
  }
};

class ConformanceHeaders : public HeaderPeer, public ::testing::WithParamInterface<std::string> {};

TEST_P(ConformanceHeaders, MatchFfmpegTrace) {
  if (!peer::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string file = std::string(VELA_SHARED_DIR) + "/conformance/" + GetParam();
  const std::vector<uint8_t> stream = peer::read_file(file);
  if (stream.empty()) GTEST_SKIP() << "conformance stream missing: " << file;
  check_stream(stream, file);
}

std::vector<std::string> conformance_streams() {
  std::vector<std::string> names;
  for (const char* dir : {"avcv1", "frext"}) {
    const std::string path = std::string(VELA_SHARED_DIR) + "/conformance/" + dir;
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(("ls '" + path + "' 2>/dev/null").c_str(), "r"),
                                            pclose);
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p.get())) {
      std::string n(buf);
      while (!n.empty() && (n.back() == '\n' || n.back() == '\r')) n.pop_back();
      if (n.size() > 4 && n.substr(n.size() - 4) != ".tsv")
        names.push_back(std::string(dir) + "/" + n);
    }
  }
  if (names.empty()) names.push_back("missing");
  return names;
}

INSTANTIATE_TEST_SUITE_P(Streams, ConformanceHeaders, ::testing::ValuesIn(conformance_streams()),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

struct x264_case {
  const char* name;
  const char* args;
};

void PrintTo(const x264_case& c, std::ostream* os) {
  *os << c.name;
}

const x264_case kX264[] = {
    {"Baseline", "--profile baseline --ref 3"},
    {"MainWithBFrames", "--profile main --bframes 3 --b-pyramid normal"},
    {"High8x8WithJvtMatrices", "--profile high --8x8dct --cqm jvt"},
    {"MbaffInterlaced", "--interlaced --bframes 2"},
    {"FourSlices", "--slices 4 --bframes 1"},
    {"WeightedP", "--weightp 2 --ref 4 --bframes 0"},
    {"EightRefs", "--ref 8 --bframes 2 --b-pyramid strict"},
    {"CavlcMain", "--no-cabac --bframes 2 --weightb"},
};

class X264Headers : public HeaderPeer, public ::testing::WithParamInterface<x264_case> {};

TEST_P(X264Headers, MatchFfmpegTrace) {
  if (!peer::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  if (!peer::have_tool("x264")) GTEST_SKIP() << "x264 is not installed";
  peer::TempDir dir;
  const std::string clip = dir.file("clip.y4m");
  const std::string out = dir.file("out.264");
  ASSERT_TRUE(peer::write_clip(clip, 352, 288, 12));
  ASSERT_TRUE(peer::run(
      "x264 --quiet --threads 1 " + std::string(GetParam().args) + " -o " + out + " " + clip,
      dir.file("x264.log")))
      << GetParam().args;
  check_stream(peer::read_file(out), out);
}

INSTANTIATE_TEST_SUITE_P(Encoders, X264Headers, ::testing::ValuesIn(kX264),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace parse_test
