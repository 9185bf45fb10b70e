// The stream formatting graph of the example host: Annex B -> RTP -> NAL
// units -> Annex B through three "h264.format" instances.
#pragma once

// Runs `in_path` (an Annex B file; NULL: a small built-in stream) through the
// graph, prints counts of NAL units and packets by kind, and writes the
// result to `out_path` (NULL: nothing written). Returns 0 when the output
// holds the input's NAL units unchanged, else 1.
int run_format_graph(const char* in_path, const char* out_path, int payload_size);
