// The scaling graph of the example host: raw frames in any layout are
// converted to planar 4:2:0, scaled and converted to the output layout by
// "video.format", "video.scale" and "video.format".
#pragma once

struct scale_graph_options {
  int in_layout = 1;  // layout of the input frames, 1..13 (default I420)
  int out_layout = 1;
  int width = 352, height = 288;     // input size
  int scale_w = 176, scale_h = 144;  // output size
  int frames = 10;                   // built-in frames when no input file is given
  const char* input = nullptr;       // raw frames back to back; NULL: built-in frames
  const char* output = nullptr;      // NULL: nothing written
};

// Takes the option at argv[*i] (--in-format F, --out-format F, --size WxH,
// --scale WxH, --frames N, --raw-in FILE, --raw-out FILE) with its value and
// moves *i to the value. 1 taken, 0 not one of these, -1 a bad value.
// Formats are names (i420, yv12, nv12, nv21, yuy2, yvyu, uyvy, bgr32_up,
// bgr24_up, rgb565_up, rgb32, rgb24, rgb565) or numbers 1..13.
int scale_graph_option(int argc, char** argv, int* i, scale_graph_options* o);

// Runs the graph, prints the frame counts, sizes and a checksum of the
// output and writes the output frames to o.output. 0 when every frame came
// out at the requested size, else 1.
int run_scale_graph(const scale_graph_options& o);
