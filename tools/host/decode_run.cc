/*
 * Splits a byte stream into start-code units, walks the visible rows of a picture, and drives a
 * decoder with an optional formatter linked in front. Buffers enter at entry_, which is the
 * decoder in direct mode and the formatter otherwise; pictures leave through the decoder's
 * synchronous output. Both push and finish collect there, so the picture callback can run inside
 * either. A failed construction leaves its reason in error_, after which push refuses input and
 * finish returns at once.
 */
#include "decode_run.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "vela/h264dec.h"
#include "vela/h264fmt.h"

namespace {

void free_block(void* block, void*) {
  delete[] static_cast<uint8_t*>(block);
}

}  // namespace

std::vector<byte_span> annexb_units(const uint8_t* s, size_t size) {
  std::vector<size_t> starts;
  // The bound is i + 2 < size because size - 2 would wrap around for streams shorter than two
  // bytes.
  for (size_t i = 0; i + 2 < size; i++)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      // For 00 00 00 01 the match comes at i = 1 and the start moves back to 0. Only one zero is
      // claimed; earlier ones stay at the tail of the unit before.
      starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  std::vector<byte_span> units;
  for (size_t k = 0; k < starts.size(); k++)
    units.push_back({starts[k], (k + 1 < starts.size() ? starts[k + 1] : size) - starts[k]});
  return units;
}

visible_size visible_size_of(const vela_frame_info& f) {
  return {f.width - f.crop_left - f.crop_right, f.height - f.crop_top - f.crop_bottom};
}

void for_each_visible_row(const vela_data* picture,
                          const std::function<void(const uint8_t* row, size_t bytes)>& put) {
  const auto& f = *static_cast<const vela_frame_info*>(picture->info);
  const auto* planes = reinterpret_cast<const vela_yuv420_planes*>(picture->payload);
  const visible_size v = visible_size_of(f);
  for (int plane = 0; plane < 3; plane++) {
    // Chroma planes have half the luma resolution both ways, so sizes and crop offsets are shifted
    // by one. A height of 1088 with crop_bottom 8 gives 1080 Y rows, then 540 each of U and V.
    const int sh = plane ? 1 : 0;
    const uint8_t* base = plane == 0 ? planes->y : plane == 1 ? planes->u : planes->v;
    const ptrdiff_t stride = plane ? planes->uv_stride : planes->y_stride;
    for (int y = 0; y < v.height >> sh; y++)
      put(base + ((f.crop_top >> sh) + y) * stride + (f.crop_left >> sh),
          static_cast<size_t>(v.width >> sh));
  }
}

decode_graph::decode_graph(vela_module* module, vela_task_queue* queue,
                           const decode_settings& settings)
    : module_(module), direct_(settings.direct) {
  vela_params* dp = vela_create_params(module);
  vela_set_param_int(dp, H264DEC_KEY_REORDER, settings.reorder);
  vela_set_param_int(dp, H264DEC_KEY_OPUT_ERROR, settings.oput_error);
  // Created for synchronous output because take polls this instance; the formatter needs no such
  // output, as the link passes its data on.
  decoder_ = vela_create_inst_sync("h264.decode", queue, dp);
  vela_release_params(dp);
  if (!decoder_) {
    error_ = std::string("h264.decode: ") + vela_get_err_desc(module, vela_get_last_err(module));
    return;
  }
  entry_ = decoder_;
  if (direct_) return;
  vela_params* fp = vela_create_params(module);
  vela_set_param_int(fp, H264FMT_KEY_SUB_TYPE, VELA_H264_NAL);
  format_ = vela_create_inst("h264.format", queue, fp);
  vela_release_params(fp);
  if (!format_)
    error_ = std::string("h264.format: ") + vela_get_err_desc(module, vela_get_last_err(module));
  else if (vela_chl_link(format_, nullptr, decoder_, nullptr) != VELA_OK)
    error_ = "cannot link h264.format to h264.decode";
  else
    entry_ = format_;
}

decode_graph::~decode_graph() {
  // The feeding instance goes first, so it is gone before the decoder it is linked to.
  if (format_) vela_destroy_inst(format_);
  if (decoder_) vela_destroy_inst(decoder_);
}

void decode_graph::take(const picture_fn& on_picture) {
  while (vela_data* o = vela_chl_sync_oput_data(decoder_, nullptr)) {
    ++pictures_;
    if (on_picture) on_picture(o);
    vela_release_data(o);
  }
}

int decode_graph::push(const uint8_t* bytes, size_t size, int sub_type, uint32_t time_stamp,
                       const vela_nal_info& info, const picture_fn& on_picture) {
  if (!error_.empty()) return VELA_FAILED;
  // payload_len is 32 bits; a longer unit is refused as any oversized buffer.
  if (size > INT32_MAX) return VELA_ERR_NO_MEMORY;
  // Readiness: a busy graph runs (or is waited for) while its pictures are
  // taken, so that uncollected pictures never make the decoder refuse input.
  while (vela_chl_iput_data_ready(entry_, nullptr, 1) == 1) take(on_picture);
  // An empty buffer still gets a one-byte block for free_block to delete, but its payload is set
  // to null below.
  auto* block = new uint8_t[size ? size : 1];
  if (size) std::memcpy(block, bytes, size);
  vela_data* d =
      vela_create_data_ex(module_, sizeof(vela_nal_info), 0, 0, block, free_block, nullptr);
  if (!d) {
    // Without a data object free_block will not run, so the block is still owned here.
    delete[] block;
    return VELA_ERR_NO_MEMORY;
  }
  d->type = VELA_DATA_H264;
  d->sub_type = sub_type;
  d->time_stamp = time_stamp;
  *static_cast<vela_nal_info*>(d->info) = info;
  d->payload = size ? block : nullptr;
  d->payload_len = static_cast<int32_t>(size);
  const int r = vela_chl_iput_data(entry_, nullptr, d);
  // Drops this function's own reference whether or not the input was accepted; r is kept so that
  // collecting pictures cannot change the result.
  vela_release_data(d);
  take(on_picture);
  return r;
}

int decode_graph::modify(int reorder, int oput_error) {
  vela_params* p = vela_create_params(module_);
  vela_set_param_int(p, H264DEC_KEY_REORDER, reorder);
  vela_set_param_int(p, H264DEC_KEY_OPUT_ERROR, oput_error);
  const int r = vela_modify_inst(decoder_, p);
  vela_release_params(p);
  return r;
}

void decode_graph::finish(bool end_of_stream, const picture_fn& on_picture) {
  if (!error_.empty()) return;
  if (end_of_stream) {
    static const uint8_t kEndOfStream[] = {0, 0, 0, 1, 11};
    // Skipping 4 of the 5 bytes leaves the single byte 11, a NAL header of type 11 (end of
    // stream).
    const size_t skip = direct_ ? 4 : 0;  // a NAL unit has no start code
    push(kEndOfStream + skip, sizeof kEndOfStream - skip,
         direct_ ? VELA_H264_NAL : VELA_H264_ANNEXB, 0, {}, on_picture);
  }
  for (;;) {
    take(on_picture);
    const int busy =
        direct_ ? vela_inst_is_idle(decoder_) : vela_inst_link_is_idle(format_, decoder_);
    // Only 2 keeps the loop waiting; any other result, error codes included, ends it.
    if (busy != 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Collects pictures that came out between the last take and the idle check.
  take(on_picture);
}
