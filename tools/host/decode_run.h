// A decoding graph as a host runs one: H.264 stream buffers go through an
// "h264.format" instance (to NAL units) into an "h264.decode" instance, or
// straight into the decoder when they already are NAL units. The caller
// pushes buffers and takes the decoded pictures on its own thread, in the
// order they leave the decoder.
//
//   decode_graph g(module, queue, {});
//   for (...) g.push(bytes, size, VELA_H264_ANNEXB, time_stamp, {}, on_picture);
//   g.finish(on_picture);  // end of stream: every held picture comes out
//
// On a queue without worker threads the caller's thread runs the graph while
// it takes the pictures; with workers, push waits while the graph is busy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vela/vela.h"

struct decode_settings {
  int reorder = 1;      // "h264dec.reorder"
  int oput_error = 0;   // "h264dec.oput_error"
  bool direct = false;  // buffers are NAL units: no format instance in front
};

// The start-code delimited units of an Annex B stream, each with its start
// code (a zero byte before 00 00 01 makes it a four-byte code); bytes before
// the first start code are not a unit.
struct byte_span {
  size_t offset, size;
};
std::vector<byte_span> annexb_units(const uint8_t* stream, size_t size);

// The visible size of a decoded picture (the buffer less its four crops).
struct visible_size {
  int width, height;
};
visible_size visible_size_of(const vela_frame_info& f);

// Calls put(row, bytes) for every visible row of the picture: all Y rows,
// then all U rows, then all V rows, without the stride (planar 4:2:0).
void for_each_visible_row(const vela_data* picture,
                          const std::function<void(const uint8_t* row, size_t bytes)>& put);

class decode_graph {
 public:
  // The picture callback gets each decoded picture; the buffer is released
  // after it returns.
  using picture_fn = std::function<void(const vela_data* picture)>;

  // Builds the instances on `queue` of `module` (whose module types are
  // registered); error() says why when that failed.
  decode_graph(vela_module* module, vela_task_queue* queue, const decode_settings& settings);
  ~decode_graph();  // destroys the instances (held pictures do not come out)
  decode_graph(const decode_graph&) = delete;
  decode_graph& operator=(const decode_graph&) = delete;

  const std::string& error() const { return error_; }

  // Hands one buffer (type VELA_DATA_H264 of `sub_type`) to the graph, in a
  // block of exactly `size` bytes so that an over-read shows under ASan; takes
  // the pictures that are ready. The module's result (0 or a re-based code).
  int push(const uint8_t* bytes, size_t size, int sub_type, uint32_t time_stamp,
           const vela_nal_info& info, const picture_fn& on_picture);

  // Changes both decoder settings (vela_modify_inst); its result.
  int modify(int reorder, int oput_error);

  // Sends an end-of-stream unit when `end_of_stream`, then takes pictures
  // until the graph is idle.
  void finish(bool end_of_stream, const picture_fn& on_picture);

  // The decoder instance (for white-box timing).
  vela_inst* decoder() const { return decoder_; }

  // Pictures taken so far.
  uint64_t pictures() const { return pictures_; }

 private:
  void take(const picture_fn& on_picture);

  vela_module* module_ = nullptr;
  vela_inst* format_ = nullptr;
  vela_inst* decoder_ = nullptr;
  vela_inst* entry_ = nullptr;  // where buffers go in
  bool direct_ = false;
  uint64_t pictures_ = 0;
  std::string error_;
};
