// Decodes an H.264 Annex B byte stream through the public interface, the way
// a host would: an "h264.format" instance cuts it into NAL units for an
// "h264.decode" instance on the same task queue, and the decoder's pictures
// are collected in the order they leave, each as its visible (cropped)
// planar 4:2:0 samples with their md5. An end-of-stream unit follows the
// stream, so the pictures the output rule still holds come out too.
//
//   decode_annexb::result r = decode_annexb::decode(bytes, {.workers = 2});
//   ASSERT_TRUE(r.error.empty()) << r.error;
//   for (const decode_annexb::picture& p : r.pictures) ... p.md5, p.i420 ...
//
// With no workers the caller's thread runs the queue after every unit;
// with workers the input waits on the format instance's readiness and the
// pictures are taken every 256 units. Users
// compile tools/host/md5.cc with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tools/host/md5.h"
#include "vela/h264dec.h"
#include "vela/h264fmt.h"
#include "vela/vela.h"
#include "vela/vela_flow.h"

namespace decode_annexb {

struct options {
  int workers = 0;     // worker threads on the queue; 0: the caller runs it
  int reorder = 1;     // "h264dec.reorder"
  int oput_error = 0;  // "h264dec.oput_error"
};

struct picture {
  int width = 0, height = 0;  // visible size
  vela_frame_info info{};
  uint32_t time_stamp = 0;    // the index of the unit that carried its first slice
  std::vector<uint8_t> i420;  // Y, then U, then V, without padding
  std::string md5;
};

struct result {
  std::string error;  // empty when the graph ran
  std::vector<picture> pictures;
};

// Start-code delimited units of an Annex B stream, each with its start code.
inline std::vector<std::vector<uint8_t>> split_units(const std::vector<uint8_t>& s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 2 < s.size(); i++)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  std::vector<std::vector<uint8_t>> units;
  for (size_t k = 0; k < starts.size(); k++) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
    units.emplace_back(s.begin() + static_cast<ptrdiff_t>(starts[k]),
                       s.begin() + static_cast<ptrdiff_t>(end));
  }
  return units;
}

// The visible samples of one decoded picture.
inline picture take(const vela_data* d) {
  picture p;
  p.info = *static_cast<const vela_frame_info*>(d->info);
  p.time_stamp = d->time_stamp;
  const auto* planes = reinterpret_cast<const vela_yuv420_planes*>(d->payload);
  const vela_frame_info& f = p.info;
  p.width = f.width - f.crop_left - f.crop_right;
  p.height = f.height - f.crop_top - f.crop_bottom;
  for (int plane = 0; plane < 3; plane++) {
    const int sh = plane ? 1 : 0;
    const uint8_t* base = plane == 0 ? planes->y : plane == 1 ? planes->u : planes->v;
    const int stride = plane ? planes->uv_stride : planes->y_stride;
    for (int y = 0; y < p.height >> sh; y++) {
      const uint8_t* row =
          base + static_cast<ptrdiff_t>((f.crop_top >> sh) + y) * stride + (f.crop_left >> sh);
      p.i420.insert(p.i420.end(), row, row + (p.width >> sh));
    }
  }
  md5 h;
  h.update(p.i420.data(), p.i420.size());
  p.md5 = h.hex();
  return p;
}

inline result decode(const std::vector<uint8_t>& annexb, const options& opt = {}) {
  result r;
  vela_module* m = vela_create_module(nullptr, nullptr);
  if (!m || vela_all_module_init(m) != VELA_OK) {
    r.error = "no runtime";
    if (m) vela_destroy_module(m);
    return r;
  }
  vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
  for (int i = 0; q && i < opt.workers; i++)
    if (!vela_create_thread(q, -1, 0, nullptr, nullptr)) r.error = "no worker thread";
  vela_params* fp = vela_create_params(m);
  vela_set_param_int(fp, H264FMT_KEY_SUB_TYPE, VELA_H264_NAL);
  vela_params* dp = vela_create_params(m);
  vela_set_param_int(dp, H264DEC_KEY_REORDER, opt.reorder);
  vela_set_param_int(dp, H264DEC_KEY_OPUT_ERROR, opt.oput_error);
  vela_inst* fmt = vela_create_inst("h264.format", q, fp);
  vela_inst* dec = vela_create_inst_sync("h264.decode", q, dp);
  vela_release_params(fp);
  vela_release_params(dp);
  if (!fmt || !dec || vela_chl_link(fmt, nullptr, dec, nullptr) != VELA_OK)
    r.error = "the graph could not be built";
  auto collect = [&] {
    while (vela_data* o = vela_chl_sync_oput_data(dec, nullptr)) {
      r.pictures.push_back(take(o));
      vela_release_data(o);
    }
  };
  std::vector<std::vector<uint8_t>> units = split_units(annexb);
  units.push_back({0, 0, 0, 1, 11});  // end of stream
  for (size_t i = 0; r.error.empty() && i < units.size(); i++) {
    if (opt.workers)
      while (vela_chl_iput_data_ready(fmt, nullptr, 1) == 1) {
      }
    vela_data* d = vela_create_data(m, sizeof(vela_nal_info), 0, static_cast<int>(units[i].size()));
    d->type = VELA_DATA_H264;
    d->sub_type = VELA_H264_ANNEXB;
    d->time_stamp = static_cast<uint32_t>(i);
    memcpy(d->payload, units[i].data(), units[i].size());
    if (vela_chl_iput_data(fmt, nullptr, d) != VELA_OK)
      r.error = "unit " + std::to_string(i) + " refused";
    vela_release_data(d);
    // A unit finishes at most one picture; the decoder refuses input once
    // 1024 of its outputs wait uncollected, so workers are drained now and
    // then (each drain waits for the queue to run idle).
    if (!opt.workers || i % 256 == 255) collect();
  }
  // The graph is done when both instances are idle and nothing is left.
  for (;;) {
    collect();
    if (!r.error.empty() || vela_inst_link_is_idle(fmt, dec) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  collect();
  vela_destroy_module(m);
  return r;
}

}  // namespace decode_annexb
