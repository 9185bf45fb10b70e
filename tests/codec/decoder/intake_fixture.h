// The decoder's NAL intake on a real instance with the stand-in slice
// handlers: units go in as the host sends them, pictures come out through
// the real picture start, lists, marking, finishing and output. Also the
// scan that tells the stand-in how many macroblocks each slice of a stream
// holds, and the NAL units of Annex B streams.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "codec/core/param_sets.h"
#include "codec/core/pool.h"
#include "codec/decoder/intake.h"
#include "codec/decoder/parse.h"
#include "tests/codec/core/dec_fixture.h"
#include "tests/codec/decoder/header_trace.h"
#include "tests/codec/decoder/standin_slices.h"
#include "tests/codec/decoder/syntax_writer.h"
#include "tests/h264fmt/peer_util.h"

namespace intake_test {

using bytes = std::vector<uint8_t>;

// ------------------------------------------------------------ finishing log

// What each first finishing call saw of its picture.
struct finished {
  const h264_frame_job* job;
  uint32_t flags;
  int damaged;
  int32_t mbs;  // finished macroblocks
  int32_t total;
};

inline std::mutex g_log_mu;
inline std::vector<finished> g_log;

inline void logged_finish(h264_picture* pic) {
  if (pic->finish_state.load() == H264_FINISH_OPEN) {
    std::lock_guard<std::mutex> g(g_log_mu);
    g_log.push_back({pic->job, std::atomic_ref<uint32_t>(pic->flags).load(),
                     std::atomic_ref<int32_t>(pic->damaged).load(), pic->mb_finished.load(),
                     pic->mb_total});
  }
  h264dec_finish_picture(pic);
}

// ------------------------------------------------------------ the decoder

class Decoder {
 public:
  // standin false: the decoder's own slice handlers.
  explicit Decoder(dec_test::HarnessOptions o = {}, bool standin = true) : h(o) {
    bindings_ = standin ? standin::bindings() : h264dec_bindings;
    bindings_.finish_picture = logged_finish;
    h.ctx->bindings = &bindings_;
    standin::g_counts = &counts;
    std::lock_guard<std::mutex> g(g_log_mu);
    g_log.clear();
    std::lock_guard<std::mutex> k(standin::g_kinds_mu);
    standin::g_kinds.clear();
  }
  ~Decoder() { standin::g_counts = nullptr; }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // One NAL unit (RBSP, header byte first); mbs: what its slice decodes
  // (-1: to the end of its slice group). The input operation's result; a
  // full queue is waited out (driven by this thread without workers).
  int feed(const bytes& unit, int32_t mbs = -1, uint32_t time_stamp = 0) {
    vela_data* d = vela_create_data(h.m, sizeof(vela_nal_info), 0, static_cast<int>(unit.size()));
    d->type = VELA_DATA_H264;
    d->sub_type = VELA_H264_NAL;
    d->time_stamp = time_stamp;
    std::copy(unit.begin(), unit.end(), d->payload);
    if (mbs >= 0) counts.set(d, mbs);
    int r;
    while ((r = vela_chl_iput_data(h.inst, nullptr, d)) == VELA_FAILED) {
      if (workers_)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      else
        h.drive();
    }
    vela_release_data(d);
    return r;
  }
  void drive() { h.drive(); }
  int32_t last_error() const { return h.ctx->last_error.load(); }
  void clear_error() { h.ctx->last_error.store(0); }
  // Waits until the decoder has nothing queued, held or in work. Units
  // taken and pictures out count as progress: a whole stream can be queued.
  bool settle() {
    if (!workers_) {
      h.drive();
      return true;
    }
    return dec_test::wait_for(
        [&] {
          return vela_fifo_count(&h.ctx->input) == 0 && !h.ctx->held_nal.load() &&
                 !h.ctx->current.load() && vela_inst_is_idle(h.inst) == 0;
        },
        [&] { return long(h.output_count()) - long(vela_fifo_count(&h.ctx->input)); });
  }
  std::vector<finished> log() const {
    std::lock_guard<std::mutex> g(g_log_mu);
    return g_log;
  }
  std::vector<int32_t> kinds() const {
    std::lock_guard<std::mutex> g(standin::g_kinds_mu);
    return standin::g_kinds;
  }
  int damaged() const {
    int n = 0;
    for (const finished& f : log()) n += f.damaged != 0;
    return n;
  }

  dec_test::Harness h;
  standin::slice_counts counts;

 private:
  h264_codec_bindings bindings_;
  int workers_ = h.q ? static_cast<int>(h.q->thread_count.load()) - 1 : 0;
};

// ------------------------------------------------------------ streams

// The NAL units of an Annex B stream, emulation prevention removed.
inline std::vector<bytes> stream_units(const bytes& annexb) {
  std::vector<bytes> out;
  for (const bytes& u : peer::annexb_units(annexb)) out.push_back(header_fields::unescape(u));
  return out;
}

// A unit and, for a slice, the macroblocks it decodes (-1 otherwise).
struct planned {
  bytes rbsp;
  int32_t mbs;
};

// Reads the stream's headers with the decoder's readers in a context of its
// own, groups the slices into pictures (7.4.1.2.4), and gives each slice
// the macroblocks from its first up to the next slice of its picture in
// address order. Redundant slices decode nothing.
inline std::vector<planned> plan_stream(const bytes& annexb) {
  struct slice_at {
    size_t unit;
    uint32_t first;
  };
  std::vector<planned> plan;
  for (bytes& u : stream_units(annexb)) plan.push_back({std::move(u), -1});
  h264_ctx* ctx = h264_ctx_create(nullptr, h264_allocator{nullptr, nullptr}, H264_KIND_DECODER);
  std::vector<slice_at> picture;
  int32_t positions = 0, per_position = 1;
  h264_nal_unit* prev = nullptr;
  auto close_picture = [&] {
    std::sort(picture.begin(), picture.end(),
              [](const slice_at& a, const slice_at& b) { return a.first < b.first; });
    for (size_t i = 0; i < picture.size(); i++) {
      const uint32_t end = i + 1 < picture.size() ? picture[i + 1].first : positions;
      plan[picture[i].unit].mbs = static_cast<int32_t>(end - picture[i].first) * per_position;
    }
    picture.clear();
  };
  auto new_picture = [](const h264_nal_unit* a, const h264_nal_unit* b) {
    const h264_slice_header *x = a->slice_header, *y = b->slice_header;
    const bool idr_a = a->nal_unit_type == 5, idr_b = b->nal_unit_type == 5;
    return x->frame_num != y->frame_num || x->pic_parameter_set_id != y->pic_parameter_set_id ||
           x->field_pic_flag != y->field_pic_flag || x->bottom_field_flag != y->bottom_field_flag ||
           (a->nal_ref_idc == 0) != (b->nal_ref_idc == 0) || idr_a != idr_b ||
           (idr_a && x->idr_pic_id != y->idr_pic_id) ||
           x->pic_order_cnt_lsb != y->pic_order_cnt_lsb ||
           x->delta_pic_order_cnt_bottom != y->delta_pic_order_cnt_bottom ||
           x->delta_pic_order_cnt[0] != y->delta_pic_order_cnt[0] ||
           x->delta_pic_order_cnt[1] != y->delta_pic_order_cnt[1];
  };
  for (size_t i = 0; i < plan.size(); i++) {
    h264_nal_unit* u = h264_nal_unit_get(ctx);
    h264dec_unit_reader_init(u, plan[i].rbsp.data(), plan[i].rbsp.size());
    if (h264dec_parse_nal_header(u) != 0) {
      h264_nal_unit_put(u);
      continue;
    }
    const int type = u->nal_unit_type;
    if (type == 7) h264dec_parse_sps(u);
    if (type == 8) h264dec_parse_pps(u);
    if ((type != 1 && type != 5) || h264dec_parse_slice_header(u, nullptr) != 0) {
      h264_nal_unit_put(u);
      continue;
    }
    if (prev && new_picture(prev, u)) close_picture();
    const h264_sps* sps = u->slice_header->sps;
    const bool field = u->slice_header->field_pic_flag;
    const bool mbaff = sps->mb_adaptive_frame_field_flag && !field;
    const int32_t layer = sps->pic_width_in_mbs * sps->pic_height_in_map_units;
    positions = field || mbaff ? layer : layer * (2 - sps->frame_mbs_only_flag);
    per_position = mbaff ? 2 : 1;
    picture.push_back({i, u->first_mb_in_slice});
    if (prev) h264_nal_unit_put(prev);
    prev = u;
  }
  close_picture();
  if (prev) h264_nal_unit_put(prev);
  h264_ctx_destroy(ctx);
  return plan;
}

// A small stream: 4x4 macroblocks (frame) unless a case changes it.
struct Seq {
  parse_test::sps_fields sps;
  parse_test::pps_fields pps;
  Seq() {
    sps.width_minus1 = 3;
    sps.map_height_minus1 = 3;
    sps.max_num_ref_frames = 2;
  }
  bytes sps_unit() const { return parse_test::write_sps(sps); }
  bytes pps_unit(uint32_t id = 0) const {
    parse_test::pps_fields p = pps;
    p.id = id;
    return parse_test::write_pps(p);
  }
  bytes slice(const parse_test::slice_fields& f) const {
    return parse_test::write_slice(f, sps, pps);
  }
  // Macroblocks of a frame picture.
  int32_t frame_mbs() const {
    return static_cast<int32_t>((sps.width_minus1 + 1) * (sps.map_height_minus1 + 1) *
                                (sps.frame_mbs_only ? 1 : 2));
  }
};

inline parse_test::slice_fields idr_slice(uint32_t first = 0) {
  parse_test::slice_fields f;
  f.first_mb = first;
  return f;
}

inline parse_test::slice_fields p_slice(uint32_t frame_num, uint32_t first = 0) {
  parse_test::slice_fields f;
  f.nal_unit_type = 1;
  f.slice_type = 5;
  f.frame_num = frame_num;
  f.poc_lsb = 2 * frame_num;
  f.first_mb = first;
  return f;
}

inline dec_test::HarnessOptions options(int oput_error = 0, int reorder = 0) {
  dec_test::HarnessOptions o;
  o.oput_error = oput_error;
  o.reorder = reorder;
  return o;
}

// The end-of-stream unit.
inline bytes end_of_stream() {
  return {0x0B};
}

}  // namespace intake_test
