// Explicit weighted bi-prediction (weighted_bipred_idc 1), which x264 never
// writes. An x264 stream with B frames and default bi-prediction is written
// again with the header writers: its PPS with weighted_bipred_idc 1, each B
// slice header with a pred_weight_table (both lists, chroma included), the
// slice data bits copied after it as they stand (CABAC: after
// cabac_alignment_one_bit, byte by byte). Our reader must read each written
// header back as the original, and ffmpeg must decode the stream with
// default weights as the original; then our decode of it must equal
// ffmpeg's, frame by frame, on one worker and on eight.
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

constexpr uint8_t kSliceB = 1;  // slice_type modulo 5

// The weights a B slice gets: the denominators move with the slice, a third
// of the entries stay at their defaults, and no weight is above its default,
// so w0 + w1 never passes 2^(logWD + 1) (8.4.2.3).
h264_weight_entry entry_for(int list, int i, int luma_denom, int chroma_denom) {
  h264_weight_entry e{};
  if ((i + list) % 3 == 2) return e;
  e.luma_weight_flag = 1;
  e.luma_weight = static_cast<int8_t>((1 << luma_denom) - (list ? 4 + 3 * i : 1 + 2 * i));
  e.luma_offset = static_cast<int8_t>((7 * i + 3 * list) % 21 - 10);
  if ((i + list) % 2 == 0) {
    e.chroma_weight_flag = 1;
    e.cb_weight = static_cast<int8_t>((1 << chroma_denom) - (list ? 3 : 1 + i));
    e.cb_offset = static_cast<int8_t>((5 * i + list) % 15 - 7);
    e.cr_weight = static_cast<int8_t>((1 << chroma_denom) - 2 * i - list);
    e.cr_offset = static_cast<int8_t>(6 - (5 * i + list) % 15);
  }
  return e;
}

// Rewrites an x264 stream's PPS and B slice headers; with `weighted` false
// every B entry keeps its default weight, which must decode as before.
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

  // The rewritten stream, or empty with why set.
  bytes run(const bytes& stream, bool weighted, std::string* why) {
    bytes out;
    int b_slices = 0, index = 0;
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
        if (type == 8) {
          h264_pps* p = reinterpret_cast<h264_pps*>(ctx_->pps_stored.tail);
          if (p->weighted_bipred_idc != 0) {
            *why = "the stream already weights its B slices";
            return {};
          }
          rbsp = write_pps(p);
        } else if (type != 7 && u->slice_header->slice_type == kSliceB) {
          rbsp = write_b_slice(u, rbsp, weighted, b_slices++);
        }
        // Our reader takes the written unit back as the original, weights aside.
        h264_nal_unit* v = parse(rbsp, again_);
        if (!v || (type != 7 && type != 8 &&
                   without_weights(u, u->slice_header) != without_weights(v, v->slice_header))) {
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
    if (b_slices == 0) *why = "the stream has no B slice";
    return b_slices ? out : bytes{};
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

  static header_fields::fields without_weights(const h264_nal_unit* u,
                                               const h264_slice_header* sh) {
    header_fields::fields f = header_fields::of(u, sh);
    std::erase_if(f, [](const auto& kv) {
      return kv.first.find("weight") != std::string::npos ||
             kv.first.find("offset_l") != std::string::npos;
    });
    return f;
  }

  static bytes write_pps(h264_pps* p) {
    // The stored record stays as coded: later B slices parse against it.
    p->weighted_bipred_idc = 1;
    bytes b(1024);
    h264_entropy_state bs;
    h264enc_bits_init(&bs, b.data(), b.size());
    h264_nal_unit nal{};
    nal.nal_ref_idc = 3;
    nal.nal_unit_type = 8;
    h264enc_write_nal_header(&bs, &nal);
    h264enc_write_pps(&bs, p);
    p->weighted_bipred_idc = 0;
    b.resize(static_cast<size_t>(bs.cur - bs.start));
    return b;
  }

  static bytes write_b_slice(h264_nal_unit* u, const bytes& rbsp, bool weighted, int n) {
    h264_slice_header* sh = u->slice_header;
    const bool cabac = sh->pps->entropy_coding_mode_flag != 0;
    const size_t header_bits =
        8 * static_cast<size_t>(u->bit_pos - u->payload) - static_cast<size_t>(u->bit_count);
    // The stop bit: the last set bit before any cabac_zero_word.
    size_t last = rbsp.size();
    while (last > 0 && rbsp[last - 1] == 0) last--;
    const size_t stop = 8 * last - 1 - static_cast<size_t>(__builtin_ctz(rbsp[last - 1]));

    const h264_weight_table saved = sh->weights;
    std::vector<h264_weight_entry> entries[2];
    // The record holds the active counts only when the slice overrides them.
    const bool own = sh->num_ref_idx_active_override_flag;
    const int counts[2] = {
        own ? sh->num_ref_idx_l0_active : sh->pps->num_ref_idx_l0_default_active,
        own ? sh->num_ref_idx_l1_active : sh->pps->num_ref_idx_l1_default_active};
    h264_weight_table& w = sh->weights;
    w.luma_log2_weight_denom = static_cast<uint8_t>(4 + n % 3);
    w.chroma_log2_weight_denom = static_cast<uint8_t>(1 + n % 4);
    for (int l = 0; l < 2; l++) {
      entries[l].resize(static_cast<size_t>(counts[l]));
      for (int i = 0; i < counts[l] && weighted; i++)
        entries[l][static_cast<size_t>(i)] =
            entry_for(l, i, w.luma_log2_weight_denom, w.chroma_log2_weight_denom);
      w.count[l] = static_cast<uint8_t>(counts[l]);
      w.entries[l] = entries[l].data();
    }
    sh->pps->weighted_bipred_idc = 1;
    bytes b(rbsp.size() + 1024);
    h264_entropy_state bs;
    h264enc_bits_init(&bs, b.data(), b.size());
    h264enc_write_nal_header(&bs, u);
    h264enc_write_slice_header(&bs, u);
    sh->pps->weighted_bipred_idc = 0;
    sh->weights = saved;
    size_t from = header_bits;
    if (cabac) {
      h264enc_bits_align(&bs, 1);  // cabac_alignment_one_bit
      from = (header_bits + 7) / 8 * 8;
    }
    for (size_t i = from; i < stop; i++) h264enc_bits_put(&bs, 1, (rbsp[i / 8] >> (7 - i % 8)) & 1);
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

class ExplicitBWeights : public ::testing::TestWithParam<const char*> {};

TEST_P(ExplicitBWeights, EqualsFfmpeg) {
  const x264_streams::stream s = x264_streams::get(GetParam());
  if (!s.why.empty()) VELA_SKIP_MISSING(s.why);
  if (!peer::have_tool("ffmpeg")) VELA_SKIP_MISSING("ffmpeg is not installed");
  const bytes original = ffmpeg_decode(s.path);
  ASSERT_FALSE(original.empty()) << "ffmpeg could not decode " << s.path;

  std::string why;
  // Default weights: explicit mode must give the frames it gave before.
  const bytes plain = rewriter().run(s.bytes, false, &why);
  ASSERT_FALSE(plain.empty()) << why;
  const std::string plain_path = store(s, plain, "bipred1");
  ASSERT_FALSE(plain_path.empty());
  ASSERT_TRUE(ffmpeg_decode(plain_path) == original)
      << "the rewritten stream does not decode as the original";

  const bytes weighted = rewriter().run(s.bytes, true, &why);
  ASSERT_FALSE(weighted.empty()) << why;
  const std::string path = store(s, weighted, "bweights");
  ASSERT_FALSE(path.empty());
  const bytes ff = ffmpeg_decode(path);
  ASSERT_FALSE(ff.empty()) << "ffmpeg could not decode " << path;
  ASSERT_FALSE(ff == original) << "the weights changed nothing";
  for (int workers : {1, 8}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    const decode_annexb::result r = decode_annexb::decode(weighted, {.workers = workers});
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(compare(r, ff), "");
  }
}

INSTANTIATE_TEST_SUITE_P(X264, ExplicitBWeights,
                         ::testing::Values("BPyramidDefaultBipred", "CavlcDefaultBipred"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
