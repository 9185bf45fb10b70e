// The decoding graph of the example host: an Annex B file, or RTP packets
// framed as in RFC 4571, through "h264.format" (NAL units) into
// "h264.decode", to raw I420 or YUV4MPEG2 frames.
#pragma once

#include "host.h"

// "decode": decodes -i (Annex B) or --rtp-in (RTP), writes the frames (-o,
// planar 4:2:0 back to back, or Y4M with --y4m) and prints the md5 of the
// output file as md5sum does and that of the decoded frames as planar 4:2:0,
// cropped, in output order (the md5 conformance lists give). Exit 0 when
// the input decoded to at least one frame.
extern const host_graph kDecodeGraph;
