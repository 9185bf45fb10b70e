/*
 * Exercises the platform layer: CPU flags and the text of their mask, the tick source, the spin
 * lock, the auto-reset event and thread start. Tables of cases drive the mask and thread tests,
 * while the others are fixed sequences in which the order of calls matters, as a later check reads
 * state left by an earlier step. The tick test reads its time from a global through a replaceable
 * source, which it takes out again at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

struct MaskCase {
  const char* text;
  uint32_t mask;
};

class CpuMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(CpuMask, Parses) { EXPECT_EQ(vela_cpu_parse_mask(GetParam().text), GetParam().mask); }

// Digits are read as hexadecimal with or without 0x, so "ff" is 255. Null, empty and unreadable
// texts give all bits set, which masks nothing, whereas "0" clears every flag.
INSTANTIATE_TEST_SUITE_P(Texts, CpuMask,
                         ::testing::Values(MaskCase{nullptr, ~0u}, MaskCase{"", ~0u},
                                           MaskCase{"0", 0u}, MaskCase{"1", 1u},
                                           MaskCase{"3", 3u}, MaskCase{"0x2", 2u},
                                           MaskCase{"ff", 0xffu}, MaskCase{"zz", ~0u}));

TEST(Cpu, FlagsAreDetectedAndMasked) {
  EXPECT_TRUE(vela_cpu_detect() & VELA_CPU_SSE2) << "x86-64 always has SSE2";
  EXPECT_EQ(vela_cpu_flags(), vela_cpu_detect() & vela_cpu_mask());
}

uint32_t fake_now = 0;
uint32_t fake_tick() { return fake_now; }

TEST(Tick, InjectableSourceWraps) {
  vela_plat_set_tick_source(fake_tick);
  fake_now = 0xFFFFFFF0u;
  EXPECT_EQ(vela_tick_refresh(), 0xFFFFFFF0u);
  fake_now = 5;
  vela_plat_sleep(0);
  EXPECT_EQ(vela_tick_now(), 5u);
  // The unsigned difference wraps to 21 (5 - 0xFFFFFFF0 modulo 2^32), so the signed view still
  // says later although 5 is the smaller number.
  EXPECT_GT(static_cast<int32_t>(vela_tick_now() - 0xFFFFFFF0u), 0);
  vela_plat_set_tick_source(nullptr);
}

TEST(SpinLock, MutualExclusion) {
  vela_spin_lock lock;
  // Deliberately not atomic: if two threads were ever inside the lock together, increments could
  // be lost and the total would miss 160000.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        vela_spin_guard g(&lock);
        ++counter;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8 * 20000);
  EXPECT_EQ(lock.count.load(), 0);
  EXPECT_TRUE(vela_spin_try_acquire(&lock));
  EXPECT_FALSE(vela_spin_try_acquire(&lock));
  vela_spin_release(&lock);
}

TEST(Event, TimesOutThenAutoResets) {
  vela_plat_event ev;
  ASSERT_EQ(vela_plat_event_init(&ev), 0);
  EXPECT_FALSE(vela_plat_event_wait(&ev, 5));
  vela_plat_event_set(&ev);
  EXPECT_TRUE(vela_plat_event_wait(&ev, 0));
  EXPECT_FALSE(vela_plat_event_wait(&ev, 0)) << "a wait resets the event";
  // The set may come before or after the wait starts; a set event stays set until a wait takes it,
  // so both orders pass.
  std::thread setter([&] { vela_plat_event_set(&ev); });
  EXPECT_TRUE(vela_plat_event_wait(&ev, 5000));
  setter.join();
  vela_plat_event_destroy(&ev);
}

struct ThreadCase {
  vela_plat_priority priority;
  uint64_t affinity;
};

class PlatThread : public ::testing::TestWithParam<ThreadCase> {};

void bump(void* arg) { static_cast<std::atomic<int>*>(arg)->fetch_add(1); }

TEST_P(PlatThread, StartsWhateverTheSystemRefuses) {
  std::atomic<int> ran{0};
  vela_plat_thread t;
  ASSERT_EQ(vela_plat_thread_start(&t, bump, &ran, 128 * 1024, GetParam().priority, GetParam().affinity), 0);
  vela_plat_thread_join(&t);
  EXPECT_EQ(ran.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Levels, PlatThread,
                         ::testing::Values(ThreadCase{VELA_PRIO_NORMAL, 0},
                                           ThreadCase{VELA_PRIO_IDLE, 1},
                                           ThreadCase{VELA_PRIO_TIME_CRITICAL, 0},
                                           ThreadCase{VELA_PRIO_HIGHEST, uint64_t{1} << 63}));

}  // namespace
