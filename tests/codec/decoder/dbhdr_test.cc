// Deblocking parameters that change from slice to slice inside a picture.
// An x264 CAVLC stream of four slices a picture is written again with the
// header writers: its PPS with deblocking_filter_control_present_flag 1,
// each slice header with its own disable_deblocking_filter_idc and
// slice_alpha_c0_offset_div2 / slice_beta_offset_div2, the slice data bits
// copied after it as they stand. Written with the values unchanged, ffmpeg
// must decode it as the original; with the changes, our decode must equal
// ffmpeg's, frame by frame, on one worker and on eight. Edges between slices
// of different idc and offsets are where 8.7 is easiest to get wrong:
// filterLeftMbEdge / filterTopMbEdge follow the current macroblock's slice,
// and the offsets are the current macroblock's (8.7.2.2).
//
// The rewriting follows bweights_test.cc, cut down to slice headers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/core/bits.h"
#include "codec/core/h264_ctx.h"
#include "codec/core/param_sets.h"
#include "codec/decoder/parse.h"
#include "codec/encoder/header_write.h"
#include "modules/h264fmt/annexb.h"
#include "tests/codec/decoder/header_fields.h"
#include "tests/codec/decoder/header_trace.h"
#include "tests/h264fmt/peer_util.h"
#include "tests/support/decode_annexb.h"
#include "tests/support/skip.h"
#include "tests/support/test_support.h"
#include "tests/support/x264_streams.h"

namespace {

using bytes = std::vector<uint8_t>;

struct deblock {
  int idc;
  int alpha_div2;
  int beta_div2;
};

// What slice k of picture n gets: one slice keeps x264's values, one is not
// filtered, one is filtered but not across slice edges, one gets extreme or
// mixed offsets; which slice gets which moves with the picture.
bool choose(int picture, int slice, deblock* d) {
  static const deblock kOffsets[] = {{0, -6, -6}, {0, 6, 6}, {0, -6, 6}, {0, 5, -3}};
  static const deblock kIdc2[] = {{2, 0, 0}, {2, 6, -6}, {2, -2, 3}};
  switch ((slice + picture) % 4) {
    case 0:
      *d = kOffsets[picture % 4];
      return true;
    case 1:
      *d = {1, 0, 0};
      return true;
    case 2:
      *d = kIdc2[picture % 3];
      return true;
    default:
      return false;
  }
}

class rewriter {
 public:
  rewriter()
      : ctx_(h264_ctx_create(nullptr, {heap_.alloc(), heap_.free()}, H264_KIND_DECODER)),
        again_(h264_ctx_create(nullptr, {heap_.alloc(), heap_.free()}, H264_KIND_DECODER)) {}
  ~rewriter() {
    for (h264_nal_unit* u : units_) h264_nal_unit_put(u);  // before their contexts
    h264_ctx_destroy(ctx_);
    h264_ctx_destroy(again_);
  }

  // The rewritten stream, or empty with why set; with `change` false every
  // slice keeps its values, which must decode as before.
  bytes run(const bytes& stream, bool change, std::string* why) {
    bytes out;
    int index = 0, picture = -1, slice = 0, changed = 0;
    for (const bytes& escaped : peer::annexb_units(stream)) {
      ++index;
      const int type = peer::nal_type(escaped);
      bytes rbsp = header_fields::unescape(escaped);
      if (type == 7 || type == 8 || type == 1 || type == 5) {
        h264_nal_unit* u = parse(rbsp);
        if (!u) {
          *why = "unit of type " + std::to_string(type) + " does not parse";
          return {};
        }
        bool mine = false;
        if (type == 8) {
          rbsp = write_pps(reinterpret_cast<h264_pps*>(ctx_->pps_stored.tail));
        } else if (type != 7) {
          if (u->first_mb_in_slice == 0) ++picture, slice = 0;
          deblock d{};
          mine = change && choose(picture, slice++, &d);
          changed += mine;
          rbsp = write_slice(u, rbsp, mine ? &d : nullptr);
        }
        // Our reader takes the written unit back as the original, the
        // changed deblocking fields aside.
        h264_nal_unit* v = parse(rbsp, again_);
        if (!v || (type != 7 && type != 8 &&
                   fields(u, u->slice_header, mine) != fields(v, v->slice_header, mine))) {
          *why = "unit " + std::to_string(index) + " does not read back";
          return {};
        }
      }
      const uint8_t start[] = {0, 0, 0, 1};
      out.insert(out.end(), start, start + 4);
      bytes e(h264fmt_escaped_size(rbsp.size(), rbsp.data()));
      e.resize(h264fmt_escape(e.data(), rbsp.data(), rbsp.size()));
      out.insert(out.end(), e.begin(), e.end());
    }
    if (change && changed == 0) *why = "no slice changed";
    return change && changed == 0 ? bytes{} : out;
  }

 private:
  h264_nal_unit* parse(const bytes& rbsp, h264_ctx* in = nullptr) {
    kept_.push_back(rbsp);
    h264_nal_unit* u = h264_nal_unit_get(in ? in : ctx_);
    units_.push_back(u);
    h264dec_unit_reader_init(u, kept_.back().data(), kept_.back().size());
    if (h264dec_parse_nal_header(u) || header_fields::parse_header_unit(u) < 0) return nullptr;
    return u;
  }

  // The header's fields; the deblocking ones (and the flag the PPS gains)
  // dropped where they were changed or absent from the original.
  static header_fields::fields fields(const h264_nal_unit* u, const h264_slice_header* sh,
                                      bool changed) {
    header_fields::fields f = header_fields::of(u, sh);
    std::erase_if(f, [changed](const auto& kv) {
      return kv.first == "deblocking_filter_control_present_flag" ||
             (changed &&
              (kv.first == "disable_deblocking_filter_idc" ||
               kv.first == "slice_alpha_c0_offset_div2" || kv.first == "slice_beta_offset_div2"));
    });
    return f;
  }

  static bytes write_pps(h264_pps* p) {
    // The stored record stays as coded: later slices parse against it.
    const uint8_t flag = p->deblocking_filter_control_present_flag;
    p->deblocking_filter_control_present_flag = 1;
    bytes b(1024);
    h264_entropy_state bs;
    h264enc_bits_init(&bs, b.data(), b.size());
    h264_nal_unit nal{};
    nal.nal_ref_idc = 3;
    nal.nal_unit_type = 8;
    h264enc_write_nal_header(&bs, &nal);
    h264enc_write_pps(&bs, p);
    p->deblocking_filter_control_present_flag = flag;
    b.resize(static_cast<size_t>(bs.cur - bs.start));
    return b;
  }

  static bytes write_slice(h264_nal_unit* u, const bytes& rbsp, const deblock* d) {
    h264_slice_header* sh = u->slice_header;
    if (sh->pps->entropy_coding_mode_flag) return rbsp;  // CAVLC streams only
    const size_t header_bits =
        8 * static_cast<size_t>(u->bit_pos - u->payload) - static_cast<size_t>(u->bit_count);
    // The stop bit: the last set bit.
    size_t last = rbsp.size();
    while (last > 0 && rbsp[last - 1] == 0) last--;
    const size_t stop = 8 * last - 1 - static_cast<size_t>(__builtin_ctz(rbsp[last - 1]));

    const deblock saved{sh->disable_deblocking_filter_idc, sh->filter_offset_a,
                        sh->filter_offset_b};
    const uint8_t flag = sh->pps->deblocking_filter_control_present_flag;
    sh->pps->deblocking_filter_control_present_flag = 1;
    if (d) {
      sh->disable_deblocking_filter_idc = static_cast<uint8_t>(d->idc);
      sh->filter_offset_a = static_cast<int8_t>(2 * d->alpha_div2);
      sh->filter_offset_b = static_cast<int8_t>(2 * d->beta_div2);
    }
    bytes b(rbsp.size() + 1024);
    h264_entropy_state bs;
    h264enc_bits_init(&bs, b.data(), b.size());
    h264enc_write_nal_header(&bs, u);
    h264enc_write_slice_header(&bs, u);
    sh->pps->deblocking_filter_control_present_flag = flag;
    sh->disable_deblocking_filter_idc = static_cast<uint8_t>(saved.idc);
    sh->filter_offset_a = static_cast<int8_t>(saved.alpha_div2);
    sh->filter_offset_b = static_cast<int8_t>(saved.beta_div2);
    for (size_t i = header_bits; i < stop; i++)
      h264enc_bits_put(&bs, 1, (rbsp[i / 8] >> (7 - i % 8)) & 1);
    h264enc_bits_finish(&bs);
    b.resize(static_cast<size_t>(bs.cur - bs.start));
    return b;
  }

  vela_test::counting_allocator heap_;
  h264_ctx* ctx_;
  h264_ctx* again_;
  std::vector<h264_nal_unit*> units_;
  std::vector<bytes> kept_;
};

// ffmpeg's decode of a stream file as planar 4:2:0; empty on failure.
bytes ffmpeg_decode(const std::string& path) {
  const std::string out = x264_streams::detail::private_name(path + ".ffmpeg.yuv");
  const std::string cmd = "ffmpeg -nostdin -loglevel error -y -flags unaligned -i '" + path +
                          "' -f rawvideo -pix_fmt yuv420p '" + out + "' >/dev/null 2>&1";
  bytes b;
  if (std::system(cmd.c_str()) == 0) b = peer::read_file(out);
  std::remove(out.c_str());
  return b;
}

// The rewritten stream, kept in the build folder beside its source.
std::string store(const x264_streams::stream& s, const bytes& b, const char* tag) {
  const std::string path = s.path.substr(0, s.path.rfind('.')) + "." + tag + ".264";
  const std::string tmp = x264_streams::detail::private_name(path);
  if (!peer::write_file(tmp, b) || std::rename(tmp.c_str(), path.c_str()) != 0) return "";
  return path;
}

// "" when ours are ffmpeg's frames, else the first that differs.
std::string compare(const decode_annexb::result& r, const bytes& ref) {
  if (r.pictures.empty()) return "no picture";
  const size_t fs = r.pictures[0].i420.size();
  for (size_t i = 0; i < r.pictures.size(); i++) {
    const bytes& p = r.pictures[i].i420;
    if ((i + 1) * fs > ref.size() || p.size() != fs ||
        !std::equal(p.begin(), p.end(), ref.begin() + static_cast<ptrdiff_t>(i * fs)))
      return "frame " + std::to_string(i) + " differs from ffmpeg's";
  }
  if (r.pictures.size() * fs != ref.size())
    return std::to_string(r.pictures.size()) + " frames against ffmpeg's " +
           std::to_string(ref.size() / fs);
  return "";
}

TEST(PerSliceDeblocking, EqualsFfmpeg) {
  const x264_streams::stream s = x264_streams::get("CavlcFourSlices");
  if (!s.why.empty()) VELA_SKIP_MISSING(s.why);
  if (!peer::have_tool("ffmpeg")) VELA_SKIP_MISSING("ffmpeg is not installed");
  const bytes original = ffmpeg_decode(s.path);
  ASSERT_FALSE(original.empty()) << "ffmpeg could not decode " << s.path;

  std::string why;
  // Unchanged values written again must give the frames they gave before.
  const bytes plain = rewriter().run(s.bytes, false, &why);
  ASSERT_FALSE(plain.empty()) << why;
  const std::string plain_path = store(s, plain, "dbsame");
  ASSERT_FALSE(plain_path.empty());
  ASSERT_TRUE(ffmpeg_decode(plain_path) == original)
      << "the rewritten stream does not decode as the original";

  const bytes changed = rewriter().run(s.bytes, true, &why);
  ASSERT_FALSE(changed.empty()) << why;
  const std::string path = store(s, changed, "dbslices");
  ASSERT_FALSE(path.empty());
  const bytes ff = ffmpeg_decode(path);
  ASSERT_FALSE(ff.empty()) << "ffmpeg could not decode " << path;
  ASSERT_FALSE(ff == original) << "the deblocking parameters changed nothing";
  for (int workers : {1, 8}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    const decode_annexb::result r = decode_annexb::decode(changed, {.workers = workers});
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(compare(r, ff), "");
  }
}

}  // namespace
