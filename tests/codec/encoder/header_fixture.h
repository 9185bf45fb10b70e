// Fixture of the header builder and writer tests: an encoder context with
// validated default settings, pictures and a decoded-picture list made by
// hand, and helpers that write one NAL unit with the header writers and
// parse it back with the decoder's readers in a context of its own.
#pragma once

#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "codec/core/bits.h"
#include "codec/core/param_sets.h"
#include "codec/core/picture.h"
#include "codec/decoder/parse.h"
#include "codec/encoder/header_build.h"
#include "codec/encoder/header_write.h"
#include "codec/encoder/settings.h"
#include "tests/codec/core/core_fixture.h"
#include "tests/codec/decoder/header_fields.h"
#include "tests/codec/encoder/settings_fixture.h"

namespace header_test {

using bytes = std::vector<uint8_t>;
using header_fields::fields;

// The fields scheduling gives a frame picture of width x height samples.
inline h264enc_pic_fields picture_fields(int width, int height, int type = H264ENC_PIC_I,
                                         int frame_num = 0, int poc = 0, int qp = 26,
                                         int fast = 0) {
  h264enc_pic_fields f{};
  f.pic_type = type;
  f.pic_frame_num = frame_num;
  f.pic_poc = poc;
  f.pic_qp = qp;
  f.pic_fast = fast;
  f.pic_field_factor = 1;
  f.pic_mb_width = (width + 15) / 16;
  f.pic_mb_height = (height + 15) / 16;
  f.pic_crop_right = 16 * f.pic_mb_width - width;
  f.pic_crop_bottom = 16 * f.pic_mb_height - height;
  f.pic_cropping = f.pic_crop_right || f.pic_crop_bottom;
  return f;
}

using enc_test::default_settings;

// NAL header bytes of the encoder's units.
struct nal_kind {
  uint8_t ref_idc, type;
};
inline nal_kind kind_of(int pic_type) {
  if (pic_type == H264ENC_PIC_I) return {3, 5};
  return {static_cast<uint8_t>(pic_type == H264ENC_PIC_P ? 2 : 0), 1};
}

// Encoder settings and a coding size for a built sequence.
struct sequence_case {
  const char* name;
  int profile, level, entropy, width, height;
  int ref_frms, bi_frms, mult_ref;
  int dblock_enable, alpha, beta, uv_offset, spatial;
};

inline void PrintTo(const sequence_case& c, std::ostream* os) {
  *os << c.name;
}

// Every profile and entropy mode, level 1b on each kind of profile, B
// pictures and mult_ref, cropped sizes up to the largest picture (whose
// last macroblock is 16383), the deblocking and chroma offsets' extremes.
inline const sequence_case kSequences[] = {
    {"Baseline1bTiny", 66, 9, 0, 64, 64, 1, 0, 0, 1, 0, 0, 0, 1},
    {"BaselineCropped", 66, 30, 0, 104, 72, 4, 0, 0, 1, -3, 5, -12, 1},
    {"BaselineMultRef", 66, 31, 0, 352, 288, 1, 0, 1, 1, 0, 0, 0, 1},
    {"BaselineMultRefFourRefs", 66, 31, 0, 640, 480, 4, 0, 1, 0, 40, 40, 3, 1},
    {"MainCabacB", 77, 40, 1, 1280, 720, 4, 2, 0, 1, 12, -12, 12, 0},
    {"MainCavlcB1b", 77, 9, 0, 176, 144, 1, 4, 0, 1, -1, 1, 0, 1},
    {"MainCabacMultRef", 77, 32, 1, 720, 576, 2, 0, 1, 1, 6, -6, -3, 1},
    {"ExtendedB", 88, 30, 0, 352, 288, 3, 1, 0, 1, 2, 2, 5, 0},
    {"High1080pB", 100, 41, 1, 1920, 1080, 4, 3, 0, 1, -4, 4, 0, 1},
    {"High1b", 100, 9, 0, 64, 64, 1, 0, 0, 0, 0, 0, 0, 1},
    {"HighLargestPicture", 100, 51, 1, 2048, 2048, 4, 2, 0, 1, 0, 0, -1, 1},
    {"HighLargestMultRef", 100, 51, 0, 2048, 2048, 1, 0, 1, 1, -12, 12, 0, 1},
};

class HeaderTest : public core_test::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    h264_ctx_destroy(ctx);
    ctx = make_ctx(H264_KIND_ENCODER);
    dec = make_ctx(H264_KIND_DECODER);
    default_settings(ctx->enc_settings);
  }
  void TearDown() override {
    for (auto& p : pics_)
      if (p->slice_header) h264_slice_header_release(p->slice_header);
    pics_.clear();
    for (h264_nal_unit* u : units_) h264_nal_unit_put(u);
    units_.clear();
    ctx->dpb = vela_list{};
    if (ctx->enc_pps) h264_pps_release(ctx->enc_pps);
    if (ctx->enc_sps) h264_sps_release(ctx->enc_sps);
    h264_ctx_destroy(dec);
    CoreTest::TearDown();
  }

  void set(h264enc_setting i, int32_t v) { ctx->enc_settings[i] = v; }
  void apply(const sequence_case& c) {
    set(H264ENC_PROFILE, c.profile);
    set(H264ENC_LEVEL, c.level);
    set(H264ENC_ENTROPY_MODE, c.entropy);
    set(H264ENC_REF_FRMS, c.ref_frms);
    set(H264ENC_BI_FRMS, c.bi_frms);
    set(H264ENC_MULT_REF, c.mult_ref);
    set(H264ENC_DBLOCK_ENABLE, c.dblock_enable);
    set(H264ENC_DBLOCK_ALPHA, c.alpha);
    set(H264ENC_DBLOCK_BETA, c.beta);
    set(H264ENC_UV_QP_OFFSET, c.uv_offset);
    set(H264ENC_BI_PRED_SPATIAL, c.spatial);
  }

  h264_picture* picture(int marking = 0, int selection = 0) {
    pics_.push_back(std::make_unique<h264_picture>());
    pics_.back()->marking = marking;
    pics_.back()->selection = selection;
    return pics_.back().get();
  }

  // A reference frame at the DPB's tail: short-term, or long-term with
  // LongTermFrameIdx lt_idx.
  h264_frame_job* add_frame(int frame_num, int lt_idx = -1) {
    frames_.push_back(std::make_unique<h264_frame_job>());
    h264_frame_job* j = frames_.back().get();
    j->frame_num = frame_num;
    j->field_marking[0] = j->field_marking[1] = lt_idx < 0 ? 1 : 2;
    j->long_term_frame_idx = lt_idx < 0 ? 0 : lt_idx;
    model_.push_back({frame_num, lt_idx});
    vela_list_push_tail(&ctx->dpb, &j->dpb_link);
    return j;
  }
  void clear_dpb() {
    ctx->dpb = vela_list{};
    model_.clear();
  }

  // The marking a coded reference picture asks for, applied to the DPB by
  // hand: sliding window, or with mult_ref the two long-term slots and at
  // most one short-term frame.
  void mark_by_hand(int pic_type, int m, int frame_num) {
    if (pic_type == H264ENC_PIC_B) return;
    const bool mult_ref = ctx->enc_settings[H264ENC_MULT_REF] != 0;
    auto drop = [this](auto pred) { std::erase_if(model_, pred); };
    if (pic_type == H264ENC_PIC_I) model_.clear();
    if (mult_ref) {
      drop([](const dpb_entry& e) { return e.lt_idx < 0; });
      const int slot = pic_type == H264ENC_PIC_I || m == 2 ? 0 : m == 3 ? 1 : -1;
      if (slot >= 0) drop([slot](const dpb_entry& e) { return e.lt_idx == slot; });
      model_.push_back({frame_num, slot});
    } else {
      model_.push_back({frame_num, -1});
      while (static_cast<int>(model_.size()) > ctx->enc_sps->max_num_ref_frames)
        model_.erase(model_.begin());
    }
    ctx->dpb = vela_list{};
    const std::vector<dpb_entry> keep = model_;
    for (const dpb_entry& e : keep) add_frame(e.frame_num, e.lt_idx);
    model_ = keep;
  }

  // One written unit of a built sequence: its RBSP and, for slices, the
  // unit fields and the header record it was written from.
  struct built_unit {
    bytes rbsp;
    h264_nal_unit nal{};
    const h264_sps* sps = nullptr;
    const h264_pps* pps = nullptr;
  };

  // The headers of `rounds` IDR periods at the context's settings: each an
  // IDR picture after a rebuild (SPS, PPS and two slices, the second at the
  // last macroblock), four P pictures (mult_ref: marking words 2, 3, 0, 0
  // with selections 0, 2, 3, 1), then two B pictures when bi_frms is set.
  std::vector<built_unit> build_sequence(int width, int height, int rounds) {
    std::vector<built_unit> out;
    const bool mult_ref = ctx->enc_settings[H264ENC_MULT_REF] != 0;
    const bool b_frames = ctx->enc_settings[H264ENC_BI_FRMS] > 0;
    const uint32_t last_mb = static_cast<uint32_t>(((width + 15) / 16) * ((height + 15) / 16) - 1);
    const int words[][2] = {{2, 0}, {3, 2}, {0, 3}, {0, 1}};
    int frame_num = 0, poc = 0;
    auto emit_slice = [&](const h264_picture* pic, int type, uint32_t first_mb) {
      built_unit u;
      const nal_kind k = kind_of(type);
      u.nal.nal_ref_idc = k.ref_idc;
      u.nal.nal_unit_type = k.type;
      u.nal.first_mb_in_slice = first_mb;
      u.nal.slice_header = pic->slice_header;
      u.rbsp = slice_unit(pic->slice_header, type, first_mb);
      out.push_back(u);
    };
    auto picture_of = [&](int type, int qp, int fast, int m, int s) -> h264_picture* {
      const h264enc_pic_fields f = picture_fields(width, height, type, frame_num, poc, qp, fast);
      h264_picture* pic = picture(m, s);
      EXPECT_EQ(h264enc_build_slice_header(ctx, pic, &f), 0);
      if (!pic->slice_header) return nullptr;
      if (mult_ref) {
        EXPECT_EQ(h264enc_build_marking(ctx, pic), 0);
        if (type != H264ENC_PIC_I) {
          EXPECT_EQ(h264enc_build_reordering(ctx, pic), 0);
        }
      }
      return pic;
    };
    for (int round = 0; round < rounds; ++round) {
      clear_dpb();
      frame_num = poc = 0;
      ctx->rebuild_mark = 1;
      const h264_picture* idr = picture_of(H264ENC_PIC_I, 20 + round, 0, 1, 0);
      if (!idr) return out;
      built_unit s;
      s.rbsp = sps_unit(ctx->enc_sps);
      s.nal.nal_ref_idc = 3;
      s.nal.nal_unit_type = 7;
      s.sps = ctx->enc_sps;
      out.push_back(s);
      built_unit p;
      p.rbsp = pps_unit(ctx->enc_pps);
      p.nal.nal_ref_idc = 3;
      p.nal.nal_unit_type = 8;
      p.pps = ctx->enc_pps;
      out.push_back(p);
      emit_slice(idr, H264ENC_PIC_I, 0);
      emit_slice(idr, H264ENC_PIC_I, last_mb);
      mark_by_hand(H264ENC_PIC_I, 1, 0);
      for (int i = 0; i < 4; ++i) {
        ++frame_num;
        poc += 2 * (b_frames ? 3 : 1);
        const int m = mult_ref ? words[i][0] : 0;
        const h264_picture* pic =
            picture_of(H264ENC_PIC_P, 24 + i, i & 1, m, mult_ref ? words[i][1] : 0);
        if (!pic) return out;
        emit_slice(pic, H264ENC_PIC_P, i == 3 ? last_mb : 0);
        mark_by_hand(H264ENC_PIC_P, m, frame_num);
      }
      for (int i = 0; b_frames && i < 2; ++i) {
        const h264_picture* pic = picture_of(H264ENC_PIC_B, 30 + i, 0, 0, 0);
        if (!pic) return out;
        emit_slice(pic, H264ENC_PIC_B, i ? last_mb : 0);
      }
    }
    return out;
  }

  // One NAL unit: header byte(s), then body(bs); finish adds the trailing
  // bits (a slice header also gets `dummy` whole bytes of 0xFF before them).
  template <class Body>
  static bytes write_unit(uint8_t ref_idc, uint8_t type, Body body, bool finish = true,
                          int dummy = 0) {
    bytes buf(1 << 16);
    h264_entropy_state bs;
    h264enc_bits_init(&bs, buf.data(), buf.size());
    h264_nal_unit nal{};
    nal.nal_ref_idc = ref_idc;
    nal.nal_unit_type = type;
    h264enc_write_nal_header(&bs, &nal);
    body(&bs);
    for (int i = 0; i < dummy; ++i) h264enc_bits_put(&bs, 8, 0xFF);
    if (finish) h264enc_bits_finish(&bs);
    buf.resize(static_cast<size_t>(bs.cur - bs.start));
    return buf;
  }
  static bytes sps_unit(const h264_sps* s) {
    return write_unit(
        3, 7, [s](h264_entropy_state* bs) { h264enc_write_sps(bs, s); }, false);
  }
  static bytes pps_unit(const h264_pps* p) {
    return write_unit(
        3, 8, [p](h264_entropy_state* bs) { h264enc_write_pps(bs, p); }, false);
  }
  static bytes slice_unit(const h264_slice_header* sh, int pic_type, uint32_t first_mb = 0,
                          int dummy = 0) {
    const nal_kind k = kind_of(pic_type);
    h264_nal_unit nal{};
    nal.nal_ref_idc = k.ref_idc;
    nal.nal_unit_type = k.type;
    nal.first_mb_in_slice = first_mb;
    nal.slice_header = const_cast<h264_slice_header*>(sh);
    return write_unit(
        k.ref_idc, k.type, [&nal](h264_entropy_state* bs) { h264enc_write_slice_header(bs, &nal); },
        true, dummy);
  }

  // Parses a unit in the decoder context (or in `in`); the unit (and its
  // slice header) lives until the test ends. 0 or the reader's result.
  int32_t parse(const bytes& b, h264_nal_unit** out = nullptr, h264_ctx* in = nullptr) {
    bytes_.push_back(std::make_unique<bytes>(b));
    const bytes& kept = *bytes_.back();
    h264_nal_unit* u = h264_nal_unit_get(in ? in : dec);
    units_.push_back(u);
    if (out) *out = u;
    h264dec_unit_reader_init(u, kept.data(), kept.size());
    if (int32_t r = h264dec_parse_nal_header(u)) return r;
    return header_fields::parse_header_unit(u);
  }
  // What the reader of a parsed unit has left: 0 when the next bit is the
  // stop bit.
  static int more_data(const h264_nal_unit* u) {
    h264_entropy_state bs;
    h264dec_unit_reader_load(u, &bs);
    return h264dec_bits_more_rbsp_data(&bs);
  }

  struct dpb_entry {
    int frame_num, lt_idx;
  };

  h264_ctx* dec = nullptr;
  std::vector<dpb_entry> model_;
  std::vector<std::unique_ptr<h264_picture>> pics_;
  std::vector<std::unique_ptr<h264_frame_job>> frames_;
  std::vector<h264_nal_unit*> units_;
  std::vector<std::unique_ptr<bytes>> bytes_;
};

}  // namespace header_test
