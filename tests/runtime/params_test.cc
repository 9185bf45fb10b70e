// Parameter sets: entries, replacement, the "%d" reading and out-of-memory.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "runtime/runtime.h"
#include "tests/support/test_support.h"

namespace {

// Runs the parameter set calls against a new module and an empty set for each fixture test, both
// built on a counting allocator. Tests set and read entries through the calls, look straight into
// the entry list for order and count, and use fail_after to make allocations fail at a chosen
// point. TearDown releases the set, then destroys the module, then expects no live blocks, so each
// fixture test is a leak test too. A test that drops the last reference itself must null p_.
class Params : public ::testing::Test {
 protected:
  void SetUp() override {
    m_ = vela_create_module(heap_.alloc(), heap_.free());
    ASSERT_NE(m_, nullptr);
    p_ = vela_create_params(m_);
    ASSERT_NE(p_, nullptr);
  }
  void TearDown() override {
    // Null when the test has already given up the last reference; releasing again would be a bad
    // handle.
    if (p_) {
      EXPECT_EQ(vela_release_params(p_), VELA_OK);
    }
    EXPECT_EQ(vela_destroy_module(m_), VELA_OK);
    // Counted only after the module is gone, since the module and its sets draw their memory from
    // heap_.
    EXPECT_EQ(heap_.live_blocks(), 0u);
  }
  // Joins the entries in list order, so one string comparison checks order, keys and values
  // together. An empty set gives an empty string.
  std::string keys() {
    std::string s;
    for (vela_param_entry* e : VELA_LIST_EACH(&p_->entries, vela_param_entry, link))
      s += std::string(e->key) + "=" + e->value + ";";
    return s;
  }
  vela_test::counting_allocator heap_;
  vela_module* m_ = nullptr;
  vela_params* p_ = nullptr;
};

TEST_F(Params, ReplaceKeepsOneEntryInFirstSetOrder) {
  EXPECT_EQ(vela_set_param_str(p_, "a", "1"), VELA_OK);
  // "ab" starts with the stored "a" and must still get an entry of its own.
  EXPECT_EQ(vela_set_param_str(p_, "ab", "2"), VELA_OK);
  EXPECT_EQ(vela_set_param_int(p_, "b", -3), VELA_OK);
  // The new value is longer than the old one, yet the entry keeps its first place in the list.
  EXPECT_EQ(vela_set_param_str(p_, "a", "a much longer value than before"), VELA_OK);
  // Keys are case-sensitive: "A" becomes a fourth entry and leaves "a" alone.
  EXPECT_EQ(vela_set_param_str(p_, "A", "4"), VELA_OK);
  EXPECT_EQ(keys(), "a=a much longer value than before;ab=2;b=-3;A=4;");
  EXPECT_EQ(p_->entries.count, 4);
  const char* v = nullptr;
  EXPECT_EQ(vela_get_param_str(p_, "a", &v, "d"), VELA_OK);
  EXPECT_STREQ(v, "a much longer value than before");
  // 31 is the number of characters without the terminating zero, so the stored length must follow
  // the replacement and not stay at 1.
  EXPECT_EQ(VELA_LIST_ELEM(p_->entries.head, vela_param_entry, link)->value_len, 31);
}

// Both lookups are near misses: one key is the stored key cut short, the other is the stored key
// plus a blank. The outputs start with other values, so the test sees that the default is really
// written.
TEST_F(Params, MissingKeyKeepsDefault) {
  ASSERT_EQ(vela_set_param_str(p_, "h264fmt.sub_type", "1"), VELA_OK);
  const char* v = "junk";
  EXPECT_EQ(vela_get_param_str(p_, "h264fmt.sub", &v, "dflt"), VELA_ERR_PARAMS_NOT_EXIST);
  EXPECT_STREQ(v, "dflt");
  int i = 99;
  EXPECT_EQ(vela_get_param_int(p_, "h264fmt.sub_type ", &i, 7), VELA_ERR_PARAMS_NOT_EXIST);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(vela_get_last_err(m_), 0) << "parameter calls store no last error";
}

// A refused handle still fills the output, so a caller that ignores the result reads its default
// and not an unset variable.
TEST_F(Params, BadHandleStillWritesDefault) {
  int i = 99;
  const char* v = "junk";
  EXPECT_EQ(vela_get_param_int(nullptr, "k", &i, 5), VELA_ERR_HANDLE);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(vela_get_param_str(nullptr, "k", &v, "d"), VELA_ERR_HANDLE);
  EXPECT_STREQ(v, "d");
  // A handle of another kind.
  auto* wrong = reinterpret_cast<vela_params*>(m_);
  // The pointer is not null and its memory is live, so only a check of the object's kind can
  // refuse it.
  EXPECT_EQ(vela_get_param_int(wrong, "k", &i, 6), VELA_ERR_HANDLE);
  EXPECT_EQ(i, 6);
  EXPECT_EQ(vela_set_param_str(wrong, "k", "v"), VELA_ERR_HANDLE);
  EXPECT_EQ(vela_set_param_int(nullptr, "k", 1), VELA_ERR_HANDLE);
  EXPECT_EQ(vela_addref_params(wrong), VELA_ERR_HANDLE);
  EXPECT_EQ(vela_release_params(nullptr), VELA_ERR_HANDLE);
}

TEST_F(Params, NullKeyOrValueIsRefused) {
  EXPECT_EQ(vela_set_param_str(p_, nullptr, "v"), VELA_ERR_PARAMS);
  EXPECT_EQ(vela_set_param_str(p_, "k", nullptr), VELA_ERR_PARAMS);
  int i = 0;
  // A null key is refused too, but the default 3 is written first or anyway, as with a bad handle.
  EXPECT_EQ(vela_get_param_int(p_, nullptr, &i, 3), VELA_ERR_PARAMS);
  EXPECT_EQ(i, 3);
  EXPECT_EQ(p_->entries.count, 0);
}

// One text and how it reads as an int. The name is more than a label: it becomes the test's
// suffix, and "Range" in it turns off the comparison with sscanf. A new row whose number does not
// fit in int needs that word.
struct IntCase {
  const char* name;
  const char* text;
  int result;
  int value;  // *out afterwards (the default 4242 on failure)
};

// Params already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class IntReading : public Params, public ::testing::WithParamInterface<IntCase> {};

TEST_P(IntReading, Result) {
  const IntCase& c = GetParam();
  ASSERT_EQ(vela_set_param_str(p_, "k", c.text), VELA_OK);
  // No row expects -1, so an output left untouched is noticed.
  int out = -1;
  EXPECT_EQ(vela_get_param_int(p_, "k", &out, 4242), c.result) << '"' << c.text << '"';
  EXPECT_EQ(out, c.value);
  // The C library's own "%d" agrees wherever the value fits in int.
  int peer = 0;
  const bool peer_read = std::sscanf(c.text, "%d", &peer) == 1;
  // Rows named Range hold numbers outside int, for which "%d" has no defined result to compare
  // with.
  const bool fits = std::string(c.name).find("Range") == std::string::npos;
  if (fits) {
    EXPECT_EQ(peer_read, c.result == VELA_OK) << c.text;
    if (peer_read) {
      EXPECT_EQ(peer, c.value) << c.text;
    }
  }
}

// Reading skips leading white space, takes one sign and decimal digits, and ignores what follows:
// "512 kbps" gives 512, and "0x10" gives 0 because it stops at the x. Without a digit right after
// the sign it fails. The Range rows start one past each limit; 4294967296 is 2^32, which would
// wrap to 0 in 32 bits if overflow went unchecked.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntReading,
    ::testing::Values(IntCase{"Plain", "1400", VELA_OK, 1400},
                      IntCase{"Negative", "-12", VELA_OK, -12},
                      IntCase{"PlusSign", "+7", VELA_OK, 7},
                      IntCase{"LeadingWhiteSpace", " \t\n\v\f\r33", VELA_OK, 33},
                      IntCase{"TrailingUnit", "512 kbps", VELA_OK, 512},
                      IntCase{"HexPrefixReadsZero", "0x10", VELA_OK, 0},
                      IntCase{"LeadingZeros", "007", VELA_OK, 7},
                      IntCase{"DecimalPoint", "3.9", VELA_OK, 3},
                      IntCase{"IntMax", "2147483647", VELA_OK, INT_MAX},
                      IntCase{"IntMin", "-2147483648", VELA_OK, INT_MIN},
                      IntCase{"Empty", "", VELA_ERR_PARAMS, 4242},
                      IntCase{"OnlyBlanks", "   ", VELA_ERR_PARAMS, 4242},
                      IntCase{"Letter", "abc", VELA_ERR_PARAMS, 4242},
                      IntCase{"SignAlone", "-", VELA_ERR_PARAMS, 4242},
                      IntCase{"SignThenBlank", "- 3", VELA_ERR_PARAMS, 4242},
                      IntCase{"DoubleSign", "--3", VELA_ERR_PARAMS, 4242},
                      IntCase{"RangeAboveIntMax", "2147483648", VELA_ERR_PARAMS, 4242},
                      IntCase{"RangeBelowIntMin", "-2147483649", VELA_ERR_PARAMS, 4242},
                      IntCase{"RangeHuge", "99999999999999999999999999", VELA_ERR_PARAMS, 4242},
                      IntCase{"RangeHugeWithUnit", "4294967296 ms", VELA_ERR_PARAMS, 4242}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Params, IntRoundTripsThroughText) {
  // INT_MIN is the hard value: its magnitude does not fit in int, so code that negates first would
  // overflow.
  for (int v : {0, 1, -1, 1400, INT_MAX, INT_MIN}) {
    ASSERT_EQ(vela_set_param_int(p_, "v", v), VELA_OK);
    const char* text = nullptr;
    ASSERT_EQ(vela_get_param_str(p_, "v", &text, nullptr), VELA_OK);
    EXPECT_EQ(std::string(text), std::to_string(v));
    int back = 0;
    EXPECT_EQ(vela_get_param_int(p_, "v", &back, 0), VELA_OK);
    EXPECT_EQ(back, v);
  }
  // All six values went to the same key, so each set after the first replaced the entry.
  EXPECT_EQ(p_->entries.count, 1);
}

TEST_F(Params, ReplaceWithoutMemoryKeepsOldValue) {
  ASSERT_EQ(vela_set_param_str(p_, "k", "old"), VELA_OK);
  const size_t bytes = heap_.live_bytes();
  // The first allocation fails. "new" is as long as "old", so a replacement must ask for memory
  // even when the text would fit in place, and must do so before it lets go of the old value.
  heap_.fail_after(0);
  EXPECT_EQ(vela_set_param_str(p_, "k", "new"), VELA_ERR_NO_MEMORY);
  heap_.fail_after(-1);
  const char* v = nullptr;
  EXPECT_EQ(vela_get_param_str(p_, "k", &v, nullptr), VELA_OK);
  EXPECT_STREQ(v, "old");
  EXPECT_EQ(heap_.live_bytes(), bytes);
}

TEST_F(Params, NewKeyWithoutMemoryFreesWhatItTook) {
  const size_t bytes = heap_.live_bytes();
  for (long ok : {0L, 1L, 2L}) {  // fail the entry, the key copy, the value copy
    // Lets that many allocations succeed and fails the next. With 2, the entry and the key copy
    // exist already and must both be freed again.
    heap_.fail_after(ok);
    EXPECT_EQ(vela_set_param_str(p_, "key", "value"), VELA_ERR_NO_MEMORY) << ok;
    heap_.fail_after(-1);
    EXPECT_EQ(heap_.live_bytes(), bytes) << ok;
    EXPECT_EQ(p_->entries.count, 0);
    // A half-built entry must never stay reachable from the list.
    EXPECT_EQ(p_->entries.head, nullptr);
  }
  EXPECT_EQ(vela_get_last_err(m_), 0);
}

TEST_F(Params, CreateWithoutMemoryStoresLastError) {
  heap_.fail_after(0);
  // Creation returns a pointer and has no room for a code, so the reason goes into the module's
  // last error. With a null module there is no place to store one, and null is the whole answer.
  EXPECT_EQ(vela_create_params(m_), nullptr);
  heap_.fail_after(-1);
  EXPECT_EQ(vela_get_last_err(m_), VELA_ERR_NO_MEMORY);
  EXPECT_EQ(vela_create_params(nullptr), nullptr);
}

// Creation gives one reference and addref a second, so the first release leaves the set usable and
// the second frees it.
TEST_F(Params, LastReleaseFreesAndClearsTag) {
  ASSERT_EQ(vela_set_param_str(p_, "k", "v"), VELA_OK);
  EXPECT_EQ(vela_addref_params(p_), VELA_OK);
  EXPECT_EQ(vela_release_params(p_), VELA_OK);
  EXPECT_EQ(m_->params.count, 1) << "freed while a reference remained";
  const char* v = nullptr;
  EXPECT_EQ(vela_get_param_str(p_, "k", &v, nullptr), VELA_OK);
  EXPECT_EQ(vela_release_params(p_), VELA_OK);
  // The last release also takes the set off the module's list; otherwise destroying the module
  // would reach freed memory.
  EXPECT_EQ(m_->params.count, 0);
  EXPECT_EQ(m_->params.head, nullptr);
  // Keeps TearDown from releasing the handle again.
  p_ = nullptr;
}

TEST(ParamsDestroyed, HandleAnswersMinusTwo) {
  // Freed blocks are kept here, so the calls below can look at a dead handle without touching
  // memory that was given back.
  vela_test::counting_allocator heap(vela_test::counting_allocator::keep_freed);
  vela_module* m = vela_create_module(heap.alloc(), heap.free());
  ASSERT_NE(m, nullptr);
  vela_params* gone = vela_create_params(m);
  vela_params* left = vela_create_params(m);
  ASSERT_EQ(vela_set_param_int(left, "k", 1), VELA_OK);
  ASSERT_EQ(vela_release_params(gone), VELA_OK);
  int i = 0;
  EXPECT_EQ(vela_get_param_int(gone, "k", &i, 8), VELA_ERR_HANDLE);
  EXPECT_EQ(i, 8);
  EXPECT_EQ(vela_release_params(gone), VELA_ERR_HANDLE);
  // "left" still has its reference, but module destruction does not wait for it.
  EXPECT_EQ(vela_destroy_module(m), VELA_OK);
  // The set still alive at destruction went with the runtime object.
  EXPECT_EQ(vela_set_param_int(left, "k", 2), VELA_ERR_HANDLE);
  EXPECT_EQ(heap.live_blocks(), 0u);
}

}  // namespace
