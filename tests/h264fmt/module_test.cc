// The "h264.format" module through the public interface: keys, result codes,
// the dispatcher's paths, queue limits, and hostile payloads in buffers whose
// payload is a separately allocated block of exactly its length.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vela/h264fmt.h"
#include "vela/vela.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Local codes as the host sees them with "h264.format" registered first.
constexpr int kBase = 2000000;
// Shifts a module's local code into the range the host reports, by taking 1000000 off: -1999999
// becomes -2999999. Success must not go through it, since 0 would turn into -1000000; tables that
// hold a success case keep a plain 0.
constexpr int host_code(int local) {
  return local + 1000000 - kBase;
}

// Matches the array new in data(); the block must be released with delete[]. The second argument
// is the user pointer, passed as null there and ignored here.
void free_block(void* block, void*) {
  delete[] static_cast<uint8_t*>(block);
}

// A copy of one output buffer, so a test can compare results after the buffer itself has been
// released.
struct Out {
  int sub_type;
  Bytes bytes;
  vela_nal_info info;
};

// Fixture with one runtime object and one task queue per test. Tests leave their instances alone
// at the end; the teardown destroys the runtime object and nothing else.
class Module : public ::testing::Test {
 protected:
  // The asserts are fatal, so a failed setup keeps the test body from running with null pointers.
  // h264fmt_module_init is the first registration on a fresh runtime object, which host_code()
  // depends on.
  void SetUp() override {
    m_ = vela_create_module(nullptr, nullptr);
    ASSERT_NE(nullptr, m_);
    ASSERT_EQ(0, h264fmt_module_init(m_));
    q_ = vela_create_task_queue(m_, nullptr, nullptr);
    ASSERT_NE(nullptr, q_);
  }
  void TearDown() override { vela_destroy_module(m_); }

  // Creates an instance, or returns null when creation is refused. A payload_size of 0 means the
  // key is left out, so the value 0 itself can't be tried through this helper; set_target false
  // leaves out the target key and makes target irrelevant.
  vela_inst* make(int target, int payload_size = 0, bool set_target = true) {
    vela_params* p = vela_create_params(m_);
    if (set_target) vela_set_param_int(p, H264FMT_KEY_SUB_TYPE, target);
    if (payload_size) vela_set_param_int(p, H264FMT_KEY_PAYLOAD_SIZE, payload_size);
    vela_inst* inst = vela_create_inst_sync("h264.format", q_, p);
    vela_release_params(p);
    return inst;
  }

  // A buffer whose payload is an exact-size block, freed with the buffer.
  vela_data* data(int sub_type, const Bytes& bytes, vela_nal_info info = {},
                  int type = VELA_DATA_H264) {
    // The block has exactly the payload's length, so a read one byte too far leaves the heap
    // allocation, where a memory checker can see it. Empty input still gets one byte, which gives
    // the free callback a real block to delete.
    uint8_t* block = new uint8_t[bytes.empty() ? 1 : bytes.size()];
    std::copy(bytes.begin(), bytes.end(), block);
    vela_data* d = vela_create_data_ex(m_, sizeof(vela_nal_info), 0, 0, block, free_block, nullptr);
    d->type = type;
    d->sub_type = sub_type;
    // A fixed stamp that drain() looks for on the outputs, so a conversion that loses the time
    // stamp fails in whichever test uses it.
    d->time_stamp = 4242;
    *static_cast<vela_nal_info*>(d->info) = info;
    // Set by hand because the buffer was created with payload length 0. Empty input becomes a null
    // pointer with length 0, the barest form a conversion can meet; the block stays owned by the
    // buffer through free_block.
    d->payload = bytes.empty() ? nullptr : block;
    d->payload_len = static_cast<int32_t>(bytes.size());
    return d;
  }

  // Drops the caller's reference whatever the result. A queued buffer lives on through the
  // instance's own hold, and a refused one goes away here. The result is the host code from the
  // input call.
  int push(vela_inst* inst, int sub_type, const Bytes& bytes, vela_nal_info info = {}) {
    vela_data* d = data(sub_type, bytes, info);
    const int r = vela_chl_iput_data(inst, nullptr, d);
    vela_release_data(d);
    return r;
  }

  // Pulls until the instance has nothing more to give. Pulling is also what runs the conversions,
  // as inputs merely wait in the queue until then. The checks on type and time stamp don't stop
  // the loop, so the remaining buffers are still released.
  std::vector<Out> drain(vela_inst* inst) {
    std::vector<Out> outs;
    while (vela_data* o = vela_chl_sync_oput_data(inst, nullptr)) {
      EXPECT_EQ(VELA_DATA_H264, o->type);
      EXPECT_EQ(4242u, o->time_stamp);
      outs.push_back({o->sub_type, Bytes(o->payload, o->payload + o->payload_len),
                      *static_cast<vela_nal_info*>(o->info)});
      // Payload and info were copied into outs above; neither may be read through o after this.
      vela_release_data(o);
    }
    return outs;
  }

  vela_module* m_ = nullptr;
  vela_task_queue* q_ = nullptr;
};

// One creation attempt. With set false the target key is absent and target is ignored.
struct CreateCase {
  const char* name;
  bool set;
  int target;
  int err;  // local code, 0 for success
};

class Create : public Module, public ::testing::WithParamInterface<CreateCase> {};

// Creation reports failure as a null instance, so the reason has to be read from the runtime
// object's last error. Targets 0 to 2 are accepted. Target 3 gets a code of its own, different
// from the one for values outside the range and for a missing key.
TEST_P(Create, TargetIsRequiredAndChecked) {
  const CreateCase& c = GetParam();
  vela_inst* inst = make(c.target, 0, c.set);
  if (c.err == 0) {
    EXPECT_NE(nullptr, inst);
  } else {
    EXPECT_EQ(nullptr, inst);
    EXPECT_EQ(host_code(c.err), vela_get_last_err(m_));
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, Create,
                         ::testing::Values(CreateCase{"Missing", false, 0, H264FMT_ERR_PARAMS},
                                           CreateCase{"Nal", true, 0, 0},
                                           CreateCase{"AnnexB", true, 1, 0},
                                           CreateCase{"Rtp", true, 2, 0},
                                           CreateCase{"Three", true, 3, H264FMT_ERR_NOT_SUPPORT},
                                           CreateCase{"Four", true, 4, H264FMT_ERR_PARAMS},
                                           CreateCase{"Negative", true, -1, H264FMT_ERR_PARAMS}),
                         [](const auto& info) { return std::string(info.param.name); });

// The five codes from -1999999 to -1999995 have their own text. -1999990 has none and shows the
// fallback.
TEST_F(Module, ErrorTextsAreTheModules) {
  EXPECT_STREQ("h264fmt: insufficient memory error.", vela_get_err_desc(m_, host_code(-1999999)));
  EXPECT_STREQ("h264fmt: invalid data type error.", vela_get_err_desc(m_, host_code(-1999998)));
  EXPECT_STREQ("h264fmt: not support data type error.", vela_get_err_desc(m_, host_code(-1999997)));
  EXPECT_STREQ("h264fmt: invalid parameters error.", vela_get_err_desc(m_, host_code(-1999996)));
  EXPECT_STREQ("h264fmt: invalid data error.", vela_get_err_desc(m_, host_code(-1999995)));
  EXPECT_STREQ("h264fmt: unknown error.", vela_get_err_desc(m_, host_code(-1999990)));
}

// Unlike CreateCase, result is already a host code, so the accepted cases hold a plain 0.
struct InputCase {
  const char* name;
  int type, sub_type;
  int result;  // host code
};

class Input : public Module, public ::testing::WithParamInterface<InputCase> {};

// The payload is the same short unit in all cases, so type and sub type alone decide the result.
// The refusal comes back from the input call itself, before any conversion runs.
TEST_P(Input, TypeAndSubTypeAreChecked) {
  vela_inst* inst = make(VELA_H264_NAL);
  ASSERT_NE(nullptr, inst);
  vela_data* d = data(GetParam().sub_type, {0x41, 1}, {}, GetParam().type);
  EXPECT_EQ(GetParam().result, vela_chl_iput_data(inst, nullptr, d));
  vela_release_data(d);
}

// Sub type 3 is told apart from values outside the range, as with targets, but an out-of-range sub
// type is a data type error here where an out-of-range target is a parameter error.
INSTANTIATE_TEST_SUITE_P(
    Buffers, Input,
    ::testing::Values(
        InputCase{"RawVideo", VELA_DATA_VIDEO, 1, host_code(H264FMT_ERR_DATA_TYPE)},
        InputCase{"SubTypeThree", VELA_DATA_H264, 3, host_code(H264FMT_ERR_NOT_SUPPORT)},
        InputCase{"SubTypeFour", VELA_DATA_H264, 4, host_code(H264FMT_ERR_DATA_TYPE)},
        InputCase{"NegativeSubType", VELA_DATA_H264, -1, host_code(H264FMT_ERR_DATA_TYPE)},
        InputCase{"OtherType", 7, 0, host_code(H264FMT_ERR_DATA_TYPE)},
        InputCase{"Nal", VELA_DATA_H264, 0, 0}, InputCase{"Rtp", VELA_DATA_H264, 2, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Largest packet the instance writes for a 5000-byte unit.
size_t largest_packet(const std::vector<Out>& outs) {
  // Stays 0 for an empty list, so an instance that wrote nothing fails the comparison with a
  // limit.
  size_t n = 0;
  for (const auto& o : outs) n = std::max(n, o.bytes.size());
  return n;
}

// size counts the unit with its header byte 0x65 but not the start code, so 5000 gives 5004 bytes.
// Setting the low bit keeps the filler free of zeros, and with that free of start codes and of
// sequences that need escaping.
Bytes annexb_unit(size_t size) {
  Bytes b = {0, 0, 0, 1, 0x65};
  for (size_t i = 1; i < size; ++i) b.push_back(static_cast<uint8_t>(i | 1));
  return b;
}

// limit is the payload size held to 256..1460, less 16. So 100 is raised to 256 and gives 240,
// 1400 gives 1384, and 5000 is lowered to 1460 and gives 1444.
struct SizeCase {
  int payload_size;
  size_t limit;
};

class PayloadSize : public Module, public ::testing::WithParamInterface<SizeCase> {};

// A 5000-byte unit exceeds the highest limit, 1444, so it has to be split and its largest packet
// shows the limit in force. The second instance starts at 900, which means 884, a value no case
// expects; a modification without effect therefore can't pass.
TEST_P(PayloadSize, IsClampedAtCreationAndModification) {
  vela_inst* inst = make(VELA_H264_RTP, GetParam().payload_size);
  ASSERT_NE(nullptr, inst);
  ASSERT_EQ(0, push(inst, VELA_H264_ANNEXB, annexb_unit(5000)));
  EXPECT_EQ(GetParam().limit, largest_packet(drain(inst)));

  vela_inst* other = make(VELA_H264_RTP, 900);
  vela_params* p = vela_create_params(m_);
  vela_set_param_int(p, H264FMT_KEY_PAYLOAD_SIZE, GetParam().payload_size);
  EXPECT_EQ(0, vela_modify_inst(other, p));
  vela_release_params(p);
  ASSERT_EQ(0, push(other, VELA_H264_ANNEXB, annexb_unit(5000)));
  EXPECT_EQ(GetParam().limit, largest_packet(drain(other)));
}

INSTANTIATE_TEST_SUITE_P(Sizes, PayloadSize,
                         ::testing::Values(SizeCase{100, 240}, SizeCase{256, 240},
                                           SizeCase{1400, 1384}, SizeCase{1460, 1444},
                                           SizeCase{5000, 1444}, SizeCase{-7, 240}));

// An invalid target leaves target and packet limit alone; the clamped
// payload size is kept for the next valid modification.
TEST_F(Module, ModifyWithInvalidTargetChangesNothingButThePayloadSize) {
  // The starting limit is 1384. Both refused modifications carry 600, which must not show in the
  // next output. The later modification with no keys succeeds and brings the stored 600 into
  // force, giving 584.
  vela_inst* inst = make(VELA_H264_RTP, 1400);
  vela_params* p = vela_create_params(m_);
  vela_set_param_int(p, H264FMT_KEY_SUB_TYPE, 3);
  vela_set_param_int(p, H264FMT_KEY_PAYLOAD_SIZE, 600);
  EXPECT_EQ(host_code(H264FMT_ERR_NOT_SUPPORT), vela_modify_inst(inst, p));
  vela_set_param_int(p, H264FMT_KEY_SUB_TYPE, 9);
  EXPECT_EQ(host_code(H264FMT_ERR_PARAMS), vela_modify_inst(inst, p));
  ASSERT_EQ(0, push(inst, VELA_H264_ANNEXB, annexb_unit(5000)));
  const auto outs = drain(inst);
  ASSERT_FALSE(outs.empty());
  EXPECT_EQ(VELA_H264_RTP, outs[0].sub_type) << "target changed";
  EXPECT_EQ(1384u, largest_packet(outs)) << "packet limit changed";
  vela_params* empty = vela_create_params(m_);
  EXPECT_EQ(0, vela_modify_inst(inst, empty));
  ASSERT_EQ(0, push(inst, VELA_H264_ANNEXB, annexb_unit(5000)));
  EXPECT_EQ(584u, largest_packet(drain(inst))) << "stored payload size not used";
  vela_release_params(empty);
  vela_release_params(p);
}

// Compares addresses, so d is held until after the comparison. The output carries a reference of
// its own, released separately from the caller's.
TEST_F(Module, SameFormIsEmittedAsTheSameBuffer) {
  vela_inst* inst = make(VELA_H264_RTP);
  vela_data* d = data(VELA_H264_RTP, {0x41, 0x9A});
  ASSERT_EQ(0, vela_chl_iput_data(inst, nullptr, d));
  vela_data* o = vela_chl_sync_oput_data(inst, nullptr);
  EXPECT_EQ(d, o);
  if (o) vela_release_data(o);
  vela_release_data(d);
}

// With target RTP a NAL unit input is escaped and queued again behind what
// waits, so its packets come after those of later inputs.
TEST_F(Module, EscapedNalUnitIsPacketisedBehindWaitingInputs) {
  // The queue starts as 67, 65, 68. The 65 unit turns into Annex B with 00 00 01 escaped to 00 00
  // 03 01 and goes to the back, so 68 is packetised first. The info must survive the detour, apart
  // from avg_qp, which comes out as 0.
  vela_inst* inst = make(VELA_H264_RTP);
  ASSERT_EQ(0, push(inst, VELA_H264_ANNEXB, {0, 0, 0, 1, 0x67, 0x11}));
  ASSERT_EQ(0, push(inst, VELA_H264_NAL, {0x65, 0, 0, 1}, {1, 1, 1, 6, 0, 30}));
  ASSERT_EQ(0, push(inst, VELA_H264_ANNEXB, {0, 0, 0, 1, 0x68, 0x22}));
  const auto outs = drain(inst);
  ASSERT_EQ(3u, outs.size());
  EXPECT_EQ((Bytes{0x67, 0x11}), outs[0].bytes);
  EXPECT_EQ((Bytes{0x68, 0x22}), outs[1].bytes);
  EXPECT_EQ((Bytes{0x65, 0, 0, 3, 1}), outs[2].bytes);
  EXPECT_EQ(1, outs[2].info.last_unit);
  EXPECT_EQ(1, outs[2].info.key_frame);
  EXPECT_EQ(6, outs[2].info.poc);
  EXPECT_EQ(0, outs[2].info.avg_qp);
}

// One input and the outputs it must give. out and out_info run in parallel and need the same
// length, because the test indexes both by output number.
struct PathCase {
  const char* name;
  int from, to;
  Bytes in;
  vela_nal_info info;
  std::vector<Bytes> out;
  std::vector<vela_nal_info> out_info;
};

class Paths : public Module, public ::testing::WithParamInterface<PathCase> {};

// The count is asserted first, as the loop indexes the expected lists by output number. The info
// is compared as a whole, so a change in any field fails the case.
TEST_P(Paths, EveryConversionOfTheDispatcher) {
  const PathCase& c = GetParam();
  vela_inst* inst = make(c.to);
  ASSERT_EQ(0, push(inst, c.from, c.in, c.info));
  const auto outs = drain(inst);
  ASSERT_EQ(c.out.size(), outs.size());
  for (size_t i = 0; i < outs.size(); ++i) {
    EXPECT_EQ(c.to, outs[i].sub_type);
    EXPECT_EQ(c.out[i], outs[i].bytes) << "output " << i;
    EXPECT_EQ(0, std::memcmp(&c.out_info[i], &outs[i].info, sizeof(vela_nal_info)))
        << "info of output " << i;
  }
}

// No field is zero, so a conversion that clears one shows up in the comparison.
const vela_nal_info kInfo = {1, 1, 1, 12, 1, 27};

// Going to Annex B or RTP, 65 00 00 00 gains a 03 before its last zero; going to NAL, 68 00 00 03
// 01 loses it, and so does a unit that ends in 00 00 03. Payloads starting with 0x18 are STAP-A: a
// 16-bit length before each unit, so 00 02 67 42 is a two-byte unit. Where one input gives two
// outputs, the first has last_unit 0 and the second keeps the 1.
INSTANTIATE_TEST_SUITE_P(
    Dispatcher, Paths,
    ::testing::Values(
        PathCase{
            "NalToAnnexB", 0, 1, {0x65, 0, 0, 0}, kInfo, {{0, 0, 0, 1, 0x65, 0, 0, 3, 0}}, {kInfo}},
        PathCase{
            "NalToRtp", 0, 2, {0x65, 0, 0, 0}, kInfo, {{0x65, 0, 0, 3, 0}}, {{1, 1, 1, 12, 0, 0}}},
        PathCase{"AnnexBToNal",
                 1,
                 0,
                 {0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0, 0, 3, 1},
                 kInfo,
                 {{0x67, 0xAA}, {0x68, 0, 0, 1}},
                 {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}}},
        PathCase{"AnnexBToRtp",
                 1,
                 2,
                 {0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0xBB},
                 kInfo,
                 {{0x67, 0xAA}, {0x68, 0xBB}},
                 {{0, 1, 1, 12, 0, 0}, {1, 1, 1, 12, 0, 0}}},
        PathCase{"RtpToAnnexB",
                 2,
                 1,
                 {0x18, 0, 2, 0x67, 0x42, 0, 2, 0x68, 0xCE},
                 {1, 1, 1, 12, 0, 27},
                 {{0, 0, 0, 1, 0x67, 0x42}, {0, 0, 0, 1, 0x68, 0xCE}},
                 {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}}},
        PathCase{"RtpToNal",
                 2,
                 0,
                 {0x18, 0, 3, 0x67, 0, 0, 0, 4, 0x68, 0, 0, 3},
                 {1, 1, 1, 12, 0, 27},
                 {{0x67, 0, 0}, {0x68, 0, 0}},
                 {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The ready call is advice: it turns to 1 with the fifth waiting input, yet inputs are still taken
// until 2048 wait. The loops add 4, 1 and 2043 buffers, and the one after that is refused. Input
// and target are both RTP, so each accepted buffer comes out once and the count must be 2048
// again.
TEST_F(Module, BusyFromFiveQueuedAndRefusedAt2048) {
  vela_inst* inst = make(VELA_H264_RTP);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(0, push(inst, VELA_H264_RTP, {0x41, 1}));
  EXPECT_EQ(0, vela_chl_iput_data_ready(inst, nullptr, 0));
  ASSERT_EQ(0, push(inst, VELA_H264_RTP, {0x41, 1}));
  EXPECT_EQ(1, vela_chl_iput_data_ready(inst, nullptr, 0));
  for (int i = 5; i < 2048; ++i) ASSERT_EQ(0, push(inst, VELA_H264_RTP, {0x41, 1})) << i;
  EXPECT_EQ(VELA_FAILED, push(inst, VELA_H264_RTP, {0x41, 1}));
  size_t n = 0;
  while (vela_data* o = vela_chl_sync_oput_data(inst, nullptr)) {
    vela_release_data(o);
    ++n;
  }
  EXPECT_EQ(2048u, n);
  EXPECT_EQ(0, vela_chl_iput_data_ready(inst, nullptr, 0));
}

// The refusal is a runtime code, so it is compared without host_code().
TEST_F(Module, EventsAreNotTaken) {
  vela_inst* inst = make(VELA_H264_NAL);
  EXPECT_EQ(VELA_ERR_NO_ENTRY, vela_chl_iput_evnt(inst, nullptr, "key_frame", nullptr));
}

// Hostile RTP payloads through the whole module: nothing crashes or reads
// past the block, and a good unit afterwards still comes through.
TEST_F(Module, HostileRtpPayloadsAreSafe) {
  // With NAL as target, whatever the depacketiser lets through also has its escaping removed, so
  // these payloads exercise both steps. The input call accepts them all, since it judges type and
  // sub type and not the bytes. In 18 00 01 41 00 the length 1 fits and yields 41, while the
  // single byte left over is too short for another length.
  vela_inst* inst = make(VELA_H264_NAL);
  const std::vector<Bytes> hostile = {
      {},
      {0x18},
      {0x7C},
      {0x18, 0},
      {0x18, 0, 5, 0x41},
      {0x18, 0xFF, 0xFF},
      {0x18, 0, 1, 0x41, 0},
      {0x18, 0, 0, 0, 0, 0, 0},
      {0x7C, 0x05},
      {0x7C, 0x45},
      {0x7C, 0x80},
      {0x7C, 0x05, 0, 0},
      {0x1D, 0x80, 1},
      {0x19, 0, 0, 0, 1},
      {0x1A, 0, 0},
      {0, 0, 1},
      {0, 0, 0, 1},
  };
  for (const Bytes& h : hostile) EXPECT_EQ(0, push(inst, VELA_H264_RTP, h));
  const auto pieces = drain(inst);
  ASSERT_EQ(1u, pieces.size());  // only the STAP-A unit that fits
  EXPECT_EQ((Bytes{0x41}), pieces[0].bytes);
  // A complete unit in two fragments. Its header is rebuilt from the top three bits of 7C and the
  // low five of 85: 60 | 05 = 65. AA and BB follow, so leftovers of the malformed fragments would
  // show.
  ASSERT_EQ(0, push(inst, VELA_H264_RTP, {0x7C, 0x85, 0xAA}));
  ASSERT_EQ(0, push(inst, VELA_H264_RTP, {0x7C, 0x45, 0xBB}, {1, 0, 0, 0, 0, 0}));
  const auto outs = drain(inst);
  ASSERT_EQ(1u, outs.size());
  EXPECT_EQ((Bytes{0x65, 0xAA, 0xBB}), outs[0].bytes);
}

// Fragments without an end bit: the unit is dropped at the bound and the
// module keeps working.
TEST_F(Module, EndlessFuAWithoutEndBit) {
  // Two header bytes and 1400 bytes of filler per fragment. 7C marks FU-A, 85 is a start fragment
  // of type 5, and 05 has neither start nor end bit. The 7001 fragments carry 9801400 bytes of
  // unit data.
  vela_inst* inst = make(VELA_H264_ANNEXB);
  Bytes frag(1402, 0x5A);
  frag[0] = 0x7C;
  frag[1] = 0x85;
  ASSERT_EQ(0, push(inst, VELA_H264_RTP, frag));
  frag[1] = 0x05;
  // Draining in the loop runs the depacketiser on each fragment and keeps the queue far below its
  // limit of 2048 inputs.
  for (int i = 0; i < 7000; ++i) {
    ASSERT_EQ(0, push(inst, VELA_H264_RTP, frag));
    ASSERT_TRUE(drain(inst).empty());
  }
  // An ordinary single-unit packet ends the run. Exactly one output shows that the unfinished unit
  // isn't flushed out ahead of it.
  ASSERT_EQ(0, push(inst, VELA_H264_RTP, {0x41, 0x42}, {1, 0, 0, 0, 0, 0}));
  const auto outs = drain(inst);
  ASSERT_EQ(1u, outs.size());
  EXPECT_EQ((Bytes{0, 0, 0, 1, 0x41, 0x42}), outs[0].bytes);
}

}  // namespace
