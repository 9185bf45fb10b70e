// The raw-video graph of the example host: frames in any layout are
// converted to planar 4:2:0, scaled and converted to the output layout by
// "video.format", "video.scale" and "video.format".
#pragma once

#include "host.h"

// "raw": runs raw frames (--raw-in, back to back; default built-in frames)
// through the graph, writes the output frames (--raw-out) and prints their
// md5 as md5sum does. Exit 0 when every frame came out at the output size.
extern const host_graph kRawGraph;
