// An Annex B stream written again with the encoder's header writers, to make
// streams x264 does not write. Every SPS, PPS and slice unit is parsed; a
// subclass says what each PPS and slice unit becomes, usually by changing
// the parsed record around write_pps / write_slice (which put back the NAL
// header and, after a slice header, the slice data bits as they stood).
// Every written unit must read back as the original, the fields the
// subclass lets differ aside. Other units pass as they are.
//
//   class wider : public header_rewrite::rewriter {
//     bytes pps(h264_pps* p, const bytes& rbsp, std::string* why) override;
//     bytes slice(h264_nal_unit* u, const bytes& rbsp) override;
//     bool may_differ(const std::string& field) const override;
//   };
//   const bytes out = wider().run(stream, &why);  // empty with why set on failure
#pragma once

#include <cstdint>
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
#include "tests/support/test_support.h"

namespace header_rewrite {

using bytes = std::vector<uint8_t>;

class rewriter {
 public:
  rewriter()
      : ctx_(h264_ctx_create(nullptr, {heap_.alloc(), heap_.free()}, H264_KIND_DECODER)),
        again_(h264_ctx_create(nullptr, {heap_.alloc(), heap_.free()}, H264_KIND_DECODER)) {}
  virtual ~rewriter() {
    for (h264_nal_unit* u : units_) h264_nal_unit_put(u);  // before their contexts
    h264_ctx_destroy(ctx_);
    h264_ctx_destroy(again_);
  }
  rewriter(const rewriter&) = delete;
  rewriter& operator=(const rewriter&) = delete;

  // The rewritten stream, or empty with why set.
  bytes run(const bytes& stream, std::string* why) {
    bytes out;
    int index = 0;
    for (const bytes& escaped : peer::annexb_units(stream)) {
      ++index;
      const int type = peer::nal_type(escaped);
      bytes rbsp = header_fields::unescape(escaped);
      if (type == 7 || type == 8 || type == 1 || type == 5) {
        h264_nal_unit* u = parse(rbsp, ctx_);
        if (!u) {
          *why = "unit of type " + std::to_string(type) + " does not parse";
          return {};
        }
        if (type == 8) {
          rbsp = pps(reinterpret_cast<h264_pps*>(ctx_->pps_stored.tail), rbsp, why);
          if (rbsp.empty()) return {};
        } else if (type != 7) {
          rbsp = slice(u, rbsp);
        }
        // Our reader takes the written unit back as the original.
        h264_nal_unit* v = parse(rbsp, again_);
        if (!v || (type != 7 && type != 8 && fields(u) != fields(v))) {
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
    return complete(why) ? out : bytes{};
  }

 protected:
  // The RBSP a PPS unit becomes, `p` its stored record (later slices parse
  // against it, so it must be left as coded); empty with why set to give up.
  virtual bytes pps(h264_pps* p, const bytes& rbsp, std::string* why) {
    (void)p, (void)why;
    return rbsp;
  }
  // The RBSP a slice unit becomes.
  virtual bytes slice(h264_nal_unit* u, const bytes& rbsp) {
    (void)u;
    return rbsp;
  }
  // Whether a field of the slice just written may read back other than in
  // the original.
  virtual bool may_differ(const std::string& field) const {
    (void)field;
    return false;
  }
  // Whether the whole stream had what the rewriting needs; false with why set.
  virtual bool complete(std::string* why) const {
    (void)why;
    return true;
  }

  // A PPS unit as the record `p` now holds it.
  static bytes write_pps(const h264_pps* p) {
    bytes b(1024);
    h264_entropy_state bs;
    h264enc_bits_init(&bs, b.data(), b.size());
    h264_nal_unit nal{};
    nal.nal_ref_idc = 3;
    nal.nal_unit_type = 8;
    h264enc_write_nal_header(&bs, &nal);
    h264enc_write_pps(&bs, p);
    b.resize(static_cast<size_t>(bs.cur - bs.start));
    return b;
  }

  // A slice unit with its header as the records now hold it, then the slice
  // data of `rbsp`, the original (CABAC: after cabac_alignment_one_bit, byte
  // by byte), up to its stop bit.
  static bytes write_slice(const h264_nal_unit* u, const bytes& rbsp) {
    const bool cabac = u->slice_header->pps->entropy_coding_mode_flag != 0;
    const size_t header_bits =
        8 * static_cast<size_t>(u->bit_pos - u->payload) - static_cast<size_t>(u->bit_count);
    // The stop bit: the last set bit before any cabac_zero_word.
    size_t last = rbsp.size();
    while (last > 0 && rbsp[last - 1] == 0) last--;
    const size_t stop = 8 * last - 1 - static_cast<size_t>(__builtin_ctz(rbsp[last - 1]));

    bytes b(rbsp.size() + 1024);
    h264_entropy_state bs;
    h264enc_bits_init(&bs, b.data(), b.size());
    h264enc_write_nal_header(&bs, u);
    h264enc_write_slice_header(&bs, u);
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

 private:
  h264_nal_unit* parse(const bytes& rbsp, h264_ctx* in) {
    kept_.push_back(rbsp);
    h264_nal_unit* u = h264_nal_unit_get(in);
    units_.push_back(u);
    h264dec_unit_reader_init(u, kept_.back().data(), kept_.back().size());
    if (h264dec_parse_nal_header(u) || header_fields::parse_header_unit(u) < 0) return nullptr;
    return u;
  }

  header_fields::fields fields(const h264_nal_unit* u) const {
    header_fields::fields f = header_fields::of(u, u->slice_header);
    std::erase_if(f, [this](const auto& kv) { return may_differ(kv.first); });
    return f;
  }

  vela_test::counting_allocator heap_;
  h264_ctx* ctx_;
  h264_ctx* again_;
  std::vector<h264_nal_unit*> units_;
  std::vector<bytes> kept_;
};

}  // namespace header_rewrite
