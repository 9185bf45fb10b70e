// The stream formatting graph of the example host: Annex B -> RTP -> NAL
// units -> Annex B through three "h264.format" instances.
#pragma once

#include "host.h"

// "format": runs an Annex B file (-i; default a small built-in stream) through
// the graph one NAL unit per buffer, with markers and time stamps per access
// unit, counts units and packets, writes the result (-o) and compares it
// with the input byte for byte. Exit 0 when they are equal.
extern const host_graph kFormatGraph;
