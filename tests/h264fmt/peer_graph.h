// Runs buffers through a chain of "h264.format" instances on one task queue
// without worker threads, through the public interface only: each input is
// handed to the first instance and the outputs of the last are collected
// before the next input goes in.
#pragma once

#include <cstdint>
#include <vector>

#include "vela/h264fmt.h"
#include "vela/vela.h"

namespace chain {

struct Buf {
  int sub_type;
  std::vector<uint8_t> bytes;
  vela_nal_info info;
  uint32_t time_stamp;
};

class Graph {
 public:
  Graph(const std::vector<int>& targets, int payload_size) {
    m_ = vela_create_module(nullptr, nullptr);
    ok_ = m_ && h264fmt_module_init(m_) == 0;
    vela_task_queue* q = ok_ ? vela_create_task_queue(m_, nullptr, nullptr) : nullptr;
    vela_params* p = q ? vela_create_params(m_) : nullptr;
    ok_ = p != nullptr;
    for (size_t i = 0; ok_ && i < targets.size(); ++i) {
      vela_set_param_int(p, H264FMT_KEY_SUB_TYPE, targets[i]);
      vela_set_param_int(p, H264FMT_KEY_PAYLOAD_SIZE, payload_size);
      vela_inst* inst = i + 1 == targets.size() ? vela_create_inst_sync("h264.format", q, p)
                                                : vela_create_inst("h264.format", q, p);
      ok_ = inst && (insts_.empty() || vela_chl_link(insts_.back(), nullptr, inst, nullptr) == 0);
      insts_.push_back(inst);
    }
    if (p) vela_release_params(p);
  }
  ~Graph() {
    if (m_) vela_destroy_module(m_);
  }
  bool ok() const { return ok_; }

  std::vector<Buf> run(const std::vector<Buf>& in) {
    std::vector<Buf> out;
    if (!ok_) return out;
    for (const Buf& b : in) {
      vela_data* d =
          vela_create_data(m_, sizeof(vela_nal_info), 0, static_cast<int>(b.bytes.size()));
      d->type = VELA_DATA_H264;
      d->sub_type = b.sub_type;
      d->time_stamp = b.time_stamp;
      *static_cast<vela_nal_info*>(d->info) = b.info;
      std::copy(b.bytes.begin(), b.bytes.end(), d->payload);
      if (vela_chl_iput_data(insts_.front(), nullptr, d) != 0) ok_ = false;
      vela_release_data(d);
      while (vela_data* o = vela_chl_sync_oput_data(insts_.back(), nullptr)) {
        out.push_back({o->sub_type, std::vector<uint8_t>(o->payload, o->payload + o->payload_len),
                       *static_cast<vela_nal_info*>(o->info), o->time_stamp});
        vela_release_data(o);
      }
    }
    return out;
  }

 private:
  vela_module* m_ = nullptr;
  bool ok_ = false;
  std::vector<vela_inst*> insts_;
};

}  // namespace chain
