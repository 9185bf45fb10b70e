// The decoder's header readers on arbitrary bytes, in two modes chosen by the
// first byte.
//
// Header mode (first byte below 0x80; the input is an Annex B stream): every
// NAL unit is unescaped into a block of exactly its length and goes through
// the header reader and the SPS, PPS or slice-header reader of one decoder
// context. A slice that parses also builds its slice-group map. Every header
// that parses is written back with the encoder's header writers and parsed
// again in a second context, which must give an equal record.
//
// Stage-0 mode (first byte 0x80 and above; the rest is an Annex B stream):
// the units go as buffers into an "h264.decode" instance whose slices are
// decoded by the stand-in handlers, so that NAL sequences run through task
// 0, picture start, the reference lists, marking, finishing and output.
// The first byte's low bits choose the configuration: bit 0 two worker
// threads (else a queue this thread drives), bit 1 "h264dec.oput_error",
// bit 2 "h264dec.reorder", bit 3 destroy the instance without waiting for
// it, bits 4-5 how many macroblocks each slice decodes (to the end of its
// slice group, one, or a count taken from the unit's length).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "codec/core/geometry.h"
#include "codec/core/h264_ctx.h"
#include "codec/core/slice_group_map.h"
#include "codec/decoder/parse.h"
#include "codec/encoder/header_write.h"
#include "runtime/queue.h"
#include "tests/codec/decoder/header_fields.h"
#include "tests/codec/decoder/standin_slices.h"
#include "vela/h264dec.h"
#include "vela/vela_flow.h"

namespace {

// Writes the parsed unit back and parses the bytes in `again`; traps when
// that fails or gives a record that differs.
void write_back(h264_ctx* ctx, h264_ctx* again, const h264_nal_unit* u, size_t size) {
  using header_fields::of;
  const h264_sps* sps = reinterpret_cast<const h264_sps*>(ctx->sps_stored.tail);
  const h264_pps* pps = reinterpret_cast<const h264_pps*>(ctx->pps_stored.tail);
  // No writing is longer than what the readers took, apart from the stop bit.
  std::vector<uint8_t> buf(2 * size + 64);
  h264_entropy_state bs;
  h264enc_bits_init(&bs, buf.data(), buf.size());
  h264enc_write_nal_header(&bs, u);
  if (u->nal_unit_type == 7) {
    h264enc_write_sps(&bs, sps);
  } else if (u->nal_unit_type == 8) {
    h264enc_write_pps(&bs, pps);
  } else {
    h264enc_write_slice_header(&bs, u);
    h264enc_bits_finish(&bs);
  }
  if (bs.cur + 4 > bs.end) std::abort();
  const size_t n = static_cast<size_t>(bs.cur - bs.start);
  h264_nal_unit* v = h264_nal_unit_get(again);
  if (!v) return;
  h264dec_unit_reader_init(v, buf.data(), n);
  if (h264dec_parse_nal_header(v) != 0 || header_fields::parse_header_unit(v) < 0) __builtin_trap();
  bool same;
  if (u->nal_unit_type == 7)
    same = of(reinterpret_cast<const h264_sps*>(again->sps_stored.tail)) == of(sps);
  else if (u->nal_unit_type == 8)
    same = of(reinterpret_cast<const h264_pps*>(again->pps_stored.tail)) == of(pps);
  else
    same = of(v, v->slice_header) == of(u, u->slice_header);
  if (!same) __builtin_trap();
  h264_nal_unit_put(v);
}

std::vector<uint8_t> unescape(const uint8_t* data, size_t size) {
  std::vector<uint8_t> rbsp;
  rbsp.reserve(size);
  int zeros = 0;
  for (size_t i = 0; i < size; ++i) {
    if (zeros >= 2 && data[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = data[i] == 0 ? zeros + 1 : 0;
    rbsp.push_back(data[i]);
  }
  return rbsp;
}

// Calls unit(start, size) for every NAL unit of an Annex B stream: from after
// one 00 00 01 to the next (or the end), zero bytes before a start code cut.
template <class Unit>
void each_unit(const uint8_t* data, size_t size, Unit unit) {
  size_t start = 0;
  bool in_unit = false;
  for (size_t i = 0; i + 3 <= size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if (in_unit) {
        size_t end = i;
        while (end > start && data[end - 1] == 0) --end;
        unit(data + start, end - start);
      }
      in_unit = true;
      start = i + 3;
      i += 2;
    }
  }
  unit(data + (in_unit ? start : 0), size - (in_unit ? start : 0));
}

void parse_unit(h264_ctx* ctx, h264_ctx* again, const uint8_t* data, size_t size) {
  const std::vector<uint8_t> rbsp = unescape(data, size);
  uint8_t* block = new uint8_t[rbsp.size()];
  if (!rbsp.empty()) std::memcpy(block, rbsp.data(), rbsp.size());
  h264_nal_unit* u = h264_nal_unit_get(ctx);
  if (!u) {
    delete[] block;
    return;
  }
  h264dec_unit_reader_init(u, block, rbsp.size());
  if (h264dec_parse_nal_header(u) == 0) {
    switch (u->nal_unit_type) {
      case 7:
      case 8:
        if (header_fields::parse_header_unit(u) == 0) write_back(ctx, again, u, rbsp.size());
        break;
      case 1:
      case 5:
        if (h264dec_parse_slice_header(u, nullptr) >= 0) {
          write_back(ctx, again, u, rbsp.size());
          const h264_slice_header* sh = u->slice_header;
          const h264_sps* sps = sh->sps;
          h264_mb_geometry* g =
              h264_mb_geometry_get(ctx, sps->pic_width_in_mbs, sps->pic_height_in_map_units,
                                   2 - sps->frame_mbs_only_flag, sps->mb_adaptive_frame_field_flag);
          if (g) {
            if (h264_slice_group_map* m =
                    h264_slice_group_map_get(ctx, sh->pps, g, sh->slice_group_change_cycle))
              h264_slice_group_map_put(m);
            h264_mb_geometry_put(g);
          }
        }
        break;
      default:
        break;
    }
  }
  h264_nal_unit_put(u);
  delete[] block;
}

// ------------------------------------------------------------ stage-0 mode

struct runtime {
  vela_module* m = nullptr;
  vela_task_queue* driven = nullptr;
  vela_task_queue* threaded = nullptr;
};

runtime& shared_runtime() {
  static runtime r = [] {
    runtime t;
    t.m = vela_create_module(nullptr, nullptr);
    h264_module_init(t.m);
    t.driven = vela_create_task_queue(t.m, nullptr, nullptr);
    t.threaded = vela_create_task_queue(t.m, nullptr, nullptr);
    for (int i = 0; i < 2; i++) vela_create_thread(t.threaded, -1, 0, nullptr, nullptr);
    std::atexit([] { vela_destroy_module(shared_runtime().m); });
    return t;
  }();
  return r;
}

void drive(vela_task_queue* q) {
  while (vela_queue_drive(q) == 0) {
  }
}

void run_stage0(uint8_t config, const uint8_t* data, size_t size) {
  runtime& rt = shared_runtime();
  const bool threaded = config & 1;
  vela_task_queue* q = threaded ? rt.threaded : rt.driven;
  vela_params* p = vela_create_params(rt.m);
  vela_set_param_int(p, H264DEC_KEY_OPUT_ERROR, (config >> 1) & 1);
  vela_set_param_int(p, H264DEC_KEY_REORDER, (config >> 2) & 1);
  vela_inst* inst = vela_create_inst("h264.decode", q, p);
  vela_release_params(p);
  if (!inst) return;
  static h264_codec_bindings bindings = standin::bindings();
  h264_ctx_of(inst)->bindings = &bindings;
  standin::slice_counts counts;
  const int rule = (config >> 4) & 3;
  if (rule) standin::g_counts = &counts;
  auto feed = [&](const uint8_t* unit, size_t n) {
    const std::vector<uint8_t> rbsp = unescape(unit, n);
    vela_data* d = vela_create_data(rt.m, sizeof(vela_nal_info), 0, static_cast<int>(rbsp.size()));
    if (!d) return;
    d->type = VELA_DATA_H264;
    d->sub_type = VELA_H264_NAL;
    if (!rbsp.empty()) std::memcpy(d->payload, rbsp.data(), rbsp.size());
    if (rule) counts.set(d, rule == 1 ? 1 : static_cast<int32_t>(rbsp.size() % 97));
    while (vela_chl_iput_data(inst, nullptr, d) == VELA_FAILED) {
      if (threaded)
        std::this_thread::yield();
      else
        drive(q);
    }
    vela_release_data(d);
  };
  each_unit(data, size, feed);
  const uint8_t end = 0x0B;
  feed(&end, 1);
  if (!threaded) drive(q);
  if (threaded && !(config & 8)) {
    while (vela_inst_is_idle(inst) != 0) std::this_thread::yield();
  }
  vela_destroy_inst(inst);
  standin::g_counts = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0 && data[0] >= 0x80) {
    run_stage0(data[0], data + 1, size - 1);
    return 0;
  }
  h264_ctx* ctx = h264_ctx_create(nullptr, h264_allocator{nullptr, nullptr}, H264_KIND_DECODER);
  if (!ctx) return 0;
  h264_ctx* again = h264_ctx_create(nullptr, h264_allocator{nullptr, nullptr}, H264_KIND_DECODER);
  if (!again) {
    h264_ctx_destroy(ctx);
    return 0;
  }
  each_unit(data, size, [&](const uint8_t* unit, size_t n) { parse_unit(ctx, again, unit, n); });
  h264_slice_group_map_free_all(ctx);
  h264_ctx_destroy(ctx);
  h264_ctx_destroy(again);
  return 0;
}
