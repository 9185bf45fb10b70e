// TEMPORARY driver: the conversions chained directly, until the module runs
// on the runtime's graph.
#pragma once

#include <cstdlib>
#include <vector>

#include "modules/h264fmt/convert.h"
#include "runtime/runtime.h"

namespace chain {

// peer_graph.h defines chain::Buf and chain::Graph too, so a source file can include one of the
// two headers but not both.
struct Buf {
  int sub_type;
  std::vector<uint8_t> bytes;
  vela_nal_info info;
  uint32_t time_stamp;
};

class Graph {
 public:
  // The limit is the payload size less 16, so 1400 gives 1384, with no clamping here. The stages
  // are sized once; feed() holds references into the vector.
  Graph(std::vector<int> targets, int payload_size) : targets_(std::move(targets)) {
    m_ = vela_create_module(nullptr, nullptr);
    stages_.resize(targets_.size());
    for (auto& s : stages_) {
      s.pk.cut.limit = payload_size - 16;
      s.dp.alloc_fn = std::malloc;
      s.dp.free_fn = std::free;
    }
  }
  // The converters' state is reset while the runtime object that their buffers came from still
  // exists.
  ~Graph() {
    for (auto& s : stages_) {
      h264fmt_annexb_split_reset(&s.sp);
      h264fmt_rtp_pack_reset(&s.pk);
      h264fmt_rtp_unpack_reset(&s.dp);
    }
    vela_destroy_module(m_);
  }

  std::vector<Buf> run(const std::vector<Buf>& in) {
    std::vector<Buf> out;
    for (const Buf& b : in) {
      vela_data* d = vela_create_data(m_, 24, 0, static_cast<int>(b.bytes.size()));
      d->type = VELA_DATA_H264;
      d->sub_type = b.sub_type;
      d->time_stamp = b.time_stamp;
      *static_cast<vela_nal_info*>(d->info) = b.info;
      std::copy(b.bytes.begin(), b.bytes.end(), d->payload);
      feed(0, d, &out);
      vela_release_data(d);
    }
    return out;
  }

 private:
  // Converter state lasts from one input to the next, which lets a unit be put together from
  // fragments in several packets.
  struct Stage {
    h264fmt_splitter sp{};
    h264fmt_packetiser pk{};
    h264fmt_depacketiser dp{};
  };

  // Sends a buffer depth first through stage k and the ones after it; past the last stage it is
  // copied out.
  void feed(size_t k, vela_data* d, std::vector<Buf>* out) {
    if (k == targets_.size()) {
      out->push_back({d->sub_type, std::vector<uint8_t>(d->payload, d->payload + d->payload_len),
                      *static_cast<vela_nal_info*>(d->info), d->time_stamp});
      return;
    }
    Stage& s = stages_[k];
    const int t = targets_[k];
    // Takes over o and releases it once the stages below are done. With again set, o re-enters the
    // same stage as Annex B: NAL to RTP and RTP to NAL both take that detour.
    auto next = [&](vela_data* o, bool again) {
      if (again) feed_same(k, o, out);
      else feed(k + 1, o, out);
      vela_release_data(o);
    };
    if (d->sub_type == t) return feed(k + 1, d, out);
    if (d->sub_type == 0) {
      if (vela_data* o = h264fmt_nal_to_annexb(d, m_)) next(o, t == 2);
    } else if (d->sub_type == 1) {
      if (t == 0) {
        for (vela_data* o = h264fmt_annexb_split_begin(d, &s.sp, m_); o; o = h264fmt_annexb_split_next(&s.sp, m_)) next(o, false);
      } else {
        for (vela_data* o = h264fmt_rtp_pack_begin(d, m_, &s.pk); o; o = h264fmt_rtp_pack_next(&s.pk, m_)) next(o, false);
      }
    } else {
      // The depacketiser runs to its end before any of its outputs is passed on.
      std::vector<vela_data*> got;
      for (vela_data* o = h264fmt_rtp_unpack_begin(&s.dp, d, m_); o; o = h264fmt_rtp_unpack_next(&s.dp, m_)) got.push_back(o);
      for (vela_data* o : got) next(o, t == 0);
    }
  }
  void feed_same(size_t k, vela_data* d, std::vector<Buf>* out) { feed(k, d, out); }

  vela_module* m_;
  std::vector<int> targets_;
  std::vector<Stage> stages_;
};

}  // namespace chain
