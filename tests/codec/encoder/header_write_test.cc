// The header writers: exact bytes of the encoder's units, and builder
// output over a grid of settings written and parsed back by the decoder's
// readers into equal records that end at the trailing bits.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/codec/encoder/header_fixture.h"

namespace header_test {
namespace {

using header_fields::of;

std::string bit_string(const bytes& b) {
  std::string s;
  for (uint8_t x : b)
    for (int i = 7; i >= 0; --i) s += (x >> i) & 1 ? '1' : '0';
  return s;
}

std::string hex(const bytes& b) {
  std::string s;
  char buf[4];
  for (uint8_t x : b) {
    std::snprintf(buf, sizeof buf, "%02X ", x);
    s += buf;
  }
  return s;
}

// Exp-Golomb codes as bit strings, written out from 9.1.
std::string ue(uint32_t v) {
  std::string bits;
  for (uint64_t x = uint64_t{v} + 1; x; x >>= 1) bits.insert(bits.begin(), x & 1 ? '1' : '0');
  return std::string(bits.size() - 1, '0') + bits;
}
std::string se(int32_t v) {
  return ue(v > 0 ? 2 * static_cast<uint32_t>(v) - 1 : 2 * static_cast<uint32_t>(-v));
}

using WriteTest = HeaderTest;

TEST_F(WriteTest, NalHeaderBytes) {
  struct row {
    uint8_t ref_idc, type, byte;
  };
  const row rows[] = {{3, 5, 0x65}, {2, 1, 0x41}, {0, 1, 0x01}, {3, 7, 0x67}, {3, 8, 0x68}};
  for (const row& r : rows) {
    const bytes b = write_unit(
        r.ref_idc, r.type, [](h264_entropy_state*) {}, false);
    ASSERT_GE(b.size(), 0u);
    // Nothing finished: store the pending byte by hand.
    bytes buf(8);
    h264_entropy_state bs;
    h264enc_bits_init(&bs, buf.data(), buf.size());
    h264_nal_unit nal{};
    nal.nal_ref_idc = r.ref_idc;
    nal.nal_unit_type = r.type;
    h264enc_write_nal_header(&bs, &nal);
    EXPECT_EQ(bs.count, 8);
    EXPECT_EQ(bs.cache & 0xFF, r.byte) << int{r.type};
  }
}

TEST_F(WriteTest, SvcNalHeaderExtensionReadsBack) {
  for (uint8_t type : {14, 20}) {
    h264_nal_unit in{};
    in.nal_ref_idc = 1;
    in.nal_unit_type = type;
    in.svc_extension_flag = 1;
    in.idr_flag = 1;
    in.priority_id = 45;
    in.no_inter_layer_pred_flag = 1;
    in.dependency_id = 5;
    in.quality_id = 9;
    in.temporal_id = 6;
    in.use_ref_base_pic_flag = 1;
    in.discardable_flag = 0;
    in.output_flag = 1;
    in.reserved_three_2bits = 3;
    bytes buf(16);
    h264_entropy_state bs;
    h264enc_bits_init(&bs, buf.data(), buf.size());
    h264enc_write_nal_header(&bs, &in);
    EXPECT_EQ(bs.count, 32);
    h264enc_bits_finish(&bs);
    buf.resize(static_cast<size_t>(bs.cur - bs.start));
    h264_nal_unit* u = nullptr;
    parse(buf, &u);
    EXPECT_EQ(u->nal_unit_type, type);
    EXPECT_EQ(u->nal_ref_idc, 1);
    EXPECT_EQ(u->svc_extension_flag, 1);
    EXPECT_EQ(u->idr_flag, 1);
    EXPECT_EQ(u->priority_id, 45);
    EXPECT_EQ(u->no_inter_layer_pred_flag, 1);
    EXPECT_EQ(u->dependency_id, 5);
    EXPECT_EQ(u->quality_id, 9);
    EXPECT_EQ(u->temporal_id, 6);
    EXPECT_EQ(u->use_ref_base_pic_flag, 1);
    EXPECT_EQ(u->discardable_flag, 0);
    EXPECT_EQ(u->output_flag, 1);
    EXPECT_EQ(u->reserved_three_2bits, 3);
  }
}

TEST_F(WriteTest, BaselineSpsBitForBit) {
  set(H264ENC_PROFILE, 66);
  set(H264ENC_LEVEL, 30);
  const h264enc_pic_fields f = picture_fields(352, 288);
  ASSERT_EQ(h264enc_build_sps(ctx, &f), 0);
  const std::string bits = bit_string(sps_unit(ctx->enc_sps));
  // 67 42 80 1E, then ue(0) ue(6) ue(0) ue(6) ue(1) 0 ue(21) ue(17) 110: the
  // Baseline SPS 67 42 80 1E 9E 74 0B 04 B2 up to its VUI flag.
  const std::string head = bit_string({0x67, 0x42, 0x80, 0x1E}) + "1" + "00111" + "1" + "00111" +
                           "010" + "0" + "000010110" + "000010010" + "110";
  EXPECT_EQ(bit_string({0x67, 0x42, 0x80, 0x1E, 0x9E, 0x74, 0x0B, 0x04, 0xB2}).substr(0, 70),
            head + "0");
  // VUI: nothing but bitstream_restriction (flags 1, ue 2 1 15 15, reorder
  // 0, buffering 1), then the stop bit.
  const std::string vui =
      std::string("000000001") + "1" + "011" + "010" + "000010000" + "000010000" + "1" + "010";
  std::string want = head + "1" + vui + "1";
  while (want.size() % 8) want += '0';
  EXPECT_EQ(bits, want);
}

TEST_F(WriteTest, DefaultPpsBytes) {
  struct row {
    int profile, entropy;
    bytes want;
  };
  const row rows[] = {{100, 0, {0x68, 0xCE, 0x3C, 0x80}}, {77, 1, {0x68, 0xEE, 0x3C, 0x80}}};
  for (const row& r : rows) {
    set(H264ENC_PROFILE, r.profile);
    set(H264ENC_ENTROPY_MODE, r.entropy);
    // Each row starts a new pair at ids 0.
    if (ctx->enc_pps) h264_pps_release(std::exchange(ctx->enc_pps, nullptr));
    if (ctx->enc_sps) h264_sps_release(std::exchange(ctx->enc_sps, nullptr));
    const h264enc_pic_fields f = picture_fields(352, 288);
    ASSERT_EQ(h264enc_build_sps(ctx, &f), 0);
    ASSERT_EQ(h264enc_build_pps(ctx), 0);
    EXPECT_EQ(hex(pps_unit(ctx->enc_pps)), hex(r.want));
  }
}

// NAL header and body fill exactly 64 pending bits, the most the writer
// holds: the RBSP must still end with its stop bit.
TEST_F(WriteTest, PpsEndingWithSixtyFourPendingBitsKeepsItsStopBit) {
  const h264enc_pic_fields f = picture_fields(352, 288);
  ASSERT_EQ(h264enc_build_sps(ctx, &f), 0);
  ctx->enc_sps->seq_parameter_set_id = 31;
  ASSERT_EQ(parse(sps_unit(ctx->enc_sps)), 0);
  h264_pps p{};
  p.sps = ctx->enc_sps;
  p.pic_parameter_set_id = 255;  // 17 bits
  p.seq_parameter_set_id = 31;   // 11 bits
  p.num_slice_groups = 1;
  p.num_ref_idx_l0_default_active = 16;  // 9 bits
  p.num_ref_idx_l1_default_active = 1;
  p.pic_init_qp = 26;
  p.pic_init_qs = 27;             // 3 bits
  p.chroma_qp_index_offset = -3;  // 5 bits
  p.second_chroma_qp_index_offset = -3;
  p.deblocking_filter_control_present_flag = 1;
  bytes buf(64);
  h264_entropy_state bs;
  h264enc_bits_init(&bs, buf.data(), buf.size());
  h264_nal_unit nal{};
  nal.nal_ref_idc = 3;
  nal.nal_unit_type = 8;
  h264enc_write_nal_header(&bs, &nal);
  h264enc_write_pps_body(&bs, &p);
  ASSERT_EQ(bs.count, 64);
  ASSERT_EQ(bs.cur, bs.start);
  h264enc_bits_finish(&bs);
  buf.resize(static_cast<size_t>(bs.cur - bs.start));
  ASSERT_EQ(buf.size(), 9u);
  EXPECT_EQ(buf[8], 0x80);
  h264_nal_unit* u = nullptr;
  ASSERT_EQ(parse(buf, &u), 0) << hex(buf);
  EXPECT_EQ(more_data(u), 0);
  h264_pps* back = h264_pps_find(dec, 255);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(of(back), of(&p));
  h264_pps_release(back);
}

// Rows: the deblocking settings, their coded form and what a reader keeps.
// Without offsets a P header writes its three 0 flags; alpha -3 writes -1
// (se 011) and beta 5 writes 2 (se 00100): decoders use -2 and 4.
TEST_F(WriteTest, PHeaderBitForBit) {
  struct row {
    int alpha, beta;
    int alpha_div2, beta_div2;
    int offset_a, offset_b;
  };
  const row rows[] = {{0, 0, 0, 0, 0, 0}, {-3, 5, -1, 2, -2, 4}, {12, -12, 6, -6, 12, -12}};
  for (const row& r : rows) {
    set(H264ENC_DBLOCK_ALPHA, r.alpha);
    set(H264ENC_DBLOCK_BETA, r.beta);
    clear_dpb();
    const h264enc_pic_fields idr = picture_fields(352, 288);
    ctx->rebuild_mark = 1;
    ASSERT_EQ(h264enc_build_slice_header(ctx, picture(), &idr), 0);
    add_frame(0);
    const h264enc_pic_fields p = picture_fields(352, 288, H264ENC_PIC_P, 1, 2);
    h264_picture* pic = picture();
    ASSERT_EQ(h264enc_build_slice_header(ctx, pic, &p), 0);
    // first_mb 0, P, the PPS id, frame_num 1, lsb 2, the three 0 flags
    // (override, list-0 modification, adaptive marking), QP 26, idc 0.
    std::string want = bit_string({0x41}) + ue(0) + ue(0) + ue(ctx->enc_pps->pic_parameter_set_id) +
                       "0000000001" + "0000000010" + "000" + se(0) + ue(0) + se(r.alpha_div2) +
                       se(r.beta_div2) + "1";
    while (want.size() % 8) want += '0';
    const bytes unit = slice_unit(pic->slice_header, H264ENC_PIC_P);
    EXPECT_EQ(bit_string(unit), want) << r.alpha << " " << r.beta;
    h264_nal_unit* u = nullptr;
    ASSERT_EQ(parse(sps_unit(ctx->enc_sps)), 0);
    ASSERT_EQ(parse(pps_unit(ctx->enc_pps)), 0);
    ASSERT_EQ(parse(unit, &u), 0);
    EXPECT_EQ(u->slice_header->filter_offset_a, r.offset_a);
    EXPECT_EQ(u->slice_header->filter_offset_b, r.offset_b);
  }
}

TEST_F(WriteTest, ScalingListsEndEarlyAndKeepDefaults) {
  // A list that repeats its last value from entry 5 on is cut there; a
  // list of only 8s is not cut at entry 0 (that would select the default).
  struct row {
    std::vector<int> list;
    int use_default;
    std::string want;
  };
  std::vector<int> tail(16, 20), flat(16, 8), full(16);
  for (int i = 0; i < 5; ++i) tail[i] = 6 + i;
  for (int i = 0; i < 16; ++i) full[i] = 255 - i * 16;
  std::string tail_bits = se(-2) + se(1) + se(1) + se(1) + se(1) + se(10) + se(-20);
  std::string flat_bits = se(0) + se(-8);
  std::string full_bits = se(247 - 256);
  for (int i = 1; i < 16; ++i) full_bits += se(-16);
  const row rows[] = {
      {tail, 0, tail_bits}, {flat, 0, flat_bits}, {flat, 1, se(-8)}, {full, 0, full_bits}};
  for (const row& r : rows) {
    uint8_t list[16];
    for (int i = 0; i < 16; ++i) list[i] = static_cast<uint8_t>(r.list[i]);
    bytes buf(64);
    h264_entropy_state bs;
    h264enc_bits_init(&bs, buf.data(), buf.size());
    h264enc_write_scaling_list(&bs, list, 16, r.use_default);
    const int n = bs.count + 8 * static_cast<int>(bs.cur - bs.start);
    h264enc_bits_finish(&bs);
    buf.resize(static_cast<size_t>(bs.cur - bs.start));
    EXPECT_EQ(bit_string(buf).substr(0, n), r.want);
    // The reader gives the list back.
    h264_entropy_state rd;
    h264dec_bits_init(&rd, buf.data(), buf.size());
    uint8_t back[16];
    uint8_t use_default = 9;
    h264dec_parse_scaling_list(&rd, back, 16, &use_default);
    EXPECT_EQ(use_default, r.use_default);
    if (!r.use_default) {
      EXPECT_EQ(std::vector<uint8_t>(back, back + 16), std::vector<uint8_t>(list, list + 16));
    }
  }
}

// ------------------------------------------------------------ round trip

class RoundTrip : public HeaderTest, public ::testing::WithParamInterface<sequence_case> {};

TEST_P(RoundTrip, RecordsEqualAndEndAtTrailingBits) {
  const sequence_case& c = GetParam();
  apply(c);
  const std::vector<built_unit> units = build_sequence(c.width, c.height, 2);
  ASSERT_EQ(units.size(), 2u * (2 + 2 + 4 + (c.bi_frms > 0 ? 2 : 0)));
  for (const built_unit& w : units) {
    h264_nal_unit* u = nullptr;
    ASSERT_EQ(parse(w.rbsp, &u), 0) << hex(w.rbsp);
    EXPECT_EQ(more_data(u), 0) << "not at the trailing bits: " << hex(w.rbsp);
    if (w.sps) {
      h264_sps* sps = h264_sps_find(dec, w.sps->seq_parameter_set_id);
      ASSERT_NE(sps, nullptr);
      EXPECT_EQ(of(sps), of(w.sps)) << hex(w.rbsp);
      h264_sps_release(sps);
    } else if (w.pps) {
      h264_pps* pps = h264_pps_find(dec, w.pps->pic_parameter_set_id);
      ASSERT_NE(pps, nullptr);
      EXPECT_EQ(of(pps), of(w.pps)) << hex(w.rbsp);
      h264_pps_release(pps);
    } else {
      EXPECT_EQ(of(u, u->slice_header), of(&w.nal, w.nal.slice_header)) << hex(w.rbsp);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Grid, RoundTrip, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace header_test
