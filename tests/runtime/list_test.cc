// The intrusive list: every operation on empty, one-element and longer lists,
// unlinking while iterating, splices, the in-one-list check of checked builds,
// and appends published to a reader that walks without a lock.
#include "runtime/list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Item {
  int id;
  vela_list_node link;
};

// The ids first to last; also walks back from the tail and checks that both
// directions, the ends and the count agree.
std::vector<int> ids(const vela_list& l) {
  std::vector<int> fwd;
  for (Item* it : VELA_LIST_EACH(&l, Item, link)) fwd.push_back(it->id);
  std::vector<int> back;
  for (vela_list_node* n = l.tail; n; n = n->prev)
    back.insert(back.begin(), VELA_LIST_ELEM(n, Item, link)->id);
  EXPECT_EQ(fwd, back) << "prev links disagree with next links";
  EXPECT_EQ(l.count, int32_t(fwd.size()));
  EXPECT_EQ(l.head == nullptr, l.tail == nullptr);
  if (l.head) {
    EXPECT_EQ(l.head->prev, nullptr);
  }
  if (l.tail) {
    EXPECT_EQ(l.tail->next, nullptr);
  }
  return fwd;
}

// Items 0..n-1 and a list holding the first `linked` of them in order.
struct Fixture {
  explicit Fixture(int n, int linked) : items(size_t(n)) {
    for (int i = 0; i < n; ++i) items[size_t(i)] = Item{i, {}};
    for (int i = 0; i < linked; ++i) vela_list_push_tail(&list, &items[size_t(i)].link);
  }
  vela_list_node* node(int i) { return &items[size_t(i)].link; }
  std::vector<Item> items;
  vela_list list{};
};

enum class Op { push_tail, push_head, unlink, pop_head, pop_tail };

struct OpCase {
  const char* name;
  int linked;  // items 0..linked-1 are in the list; item `linked` is free
  Op op;
  int arg;     // the item unlinked
  int popped;  // id a pop returns, -1 for none
  std::vector<int> want;
};

class ListOps : public ::testing::TestWithParam<OpCase> {};

TEST_P(ListOps, LeavesListConsistent) {
  const OpCase& c = GetParam();
  Fixture f(c.linked + 1, c.linked);
  vela_list_node* popped = nullptr;
  switch (c.op) {
    case Op::push_tail:
      vela_list_push_tail(&f.list, f.node(c.linked));
      break;
    case Op::push_head:
      vela_list_push_head(&f.list, f.node(c.linked));
      break;
    case Op::unlink:
      vela_list_unlink(&f.list, f.node(c.arg));
      break;
    case Op::pop_head:
      popped = vela_list_pop_head(&f.list);
      break;
    case Op::pop_tail:
      popped = vela_list_pop_tail(&f.list);
      break;
  }
  EXPECT_EQ(ids(f.list), c.want);
  if (c.op == Op::pop_head || c.op == Op::pop_tail) {
    if (c.popped < 0) {
      EXPECT_EQ(popped, nullptr);
    } else {
      ASSERT_NE(popped, nullptr);
      EXPECT_EQ(VELA_LIST_ELEM(popped, Item, link)->id, c.popped);
    }
  }
  if (c.op == Op::unlink || popped) {
    vela_list_node* gone = c.op == Op::unlink ? f.node(c.arg) : popped;
    EXPECT_EQ(gone->prev, nullptr);
    EXPECT_EQ(gone->next, nullptr);
    // A node that left may join again.
    vela_list_push_tail(&f.list, gone);
    EXPECT_EQ(ids(f.list).back(), VELA_LIST_ELEM(gone, Item, link)->id);
  }
}

INSTANTIATE_TEST_SUITE_P(
    All, ListOps,
    ::testing::Values(OpCase{"PushTailEmpty", 0, Op::push_tail, 0, 0, {0}},
                      OpCase{"PushHeadEmpty", 0, Op::push_head, 0, 0, {0}},
                      OpCase{"PopHeadEmpty", 0, Op::pop_head, 0, -1, {}},
                      OpCase{"PopTailEmpty", 0, Op::pop_tail, 0, -1, {}},
                      OpCase{"PushTailOne", 1, Op::push_tail, 0, 0, {0, 1}},
                      OpCase{"PushHeadOne", 1, Op::push_head, 0, 0, {1, 0}},
                      OpCase{"UnlinkOnly", 1, Op::unlink, 0, 0, {}},
                      OpCase{"PopHeadOne", 1, Op::pop_head, 0, 0, {}},
                      OpCase{"PopTailOne", 1, Op::pop_tail, 0, 0, {}},
                      OpCase{"PushTailMany", 4, Op::push_tail, 0, 0, {0, 1, 2, 3, 4}},
                      OpCase{"PushHeadMany", 4, Op::push_head, 0, 0, {4, 0, 1, 2, 3}},
                      OpCase{"UnlinkHead", 4, Op::unlink, 0, 0, {1, 2, 3}},
                      OpCase{"UnlinkMiddle", 4, Op::unlink, 2, 0, {0, 1, 3}},
                      OpCase{"UnlinkTail", 4, Op::unlink, 3, 0, {0, 1, 2}},
                      OpCase{"PopHeadMany", 4, Op::pop_head, 0, 0, {1, 2, 3}},
                      OpCase{"PopTailMany", 4, Op::pop_tail, 0, 3, {0, 1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlinking (and reusing) the current element while iterating.
struct IterCase {
  const char* name;
  int linked;
  std::vector<int> drop;  // ids unlinked when the loop reaches them
  std::vector<int> want;
};

class ListIterate : public ::testing::TestWithParam<IterCase> {};

TEST_P(ListIterate, UnlinkCurrentKeepsWalking) {
  const IterCase& c = GetParam();
  Fixture f(c.linked, c.linked);
  vela_list dropped{};
  std::vector<int> seen;
  for (Item* it : VELA_LIST_EACH(&f.list, Item, link)) {
    seen.push_back(it->id);
    for (int d : c.drop) {
      if (d != it->id) continue;
      vela_list_unlink(&f.list, &it->link);
      // Its links are rewritten at once: the walk must not follow them.
      vela_list_push_tail(&dropped, &it->link);
    }
  }
  std::vector<int> all(size_t(c.linked));
  for (int i = 0; i < c.linked; ++i) all[size_t(i)] = i;
  EXPECT_EQ(seen, all) << "every element visited once";
  EXPECT_EQ(ids(f.list), c.want);
  EXPECT_EQ(ids(dropped), c.drop);
}

INSTANTIATE_TEST_SUITE_P(All, ListIterate,
                         ::testing::Values(IterCase{"Empty", 0, {}, {}},
                                           IterCase{"OnlyOne", 1, {0}, {}},
                                           IterCase{"Head", 5, {0}, {1, 2, 3, 4}},
                                           IterCase{"Middle", 5, {2}, {0, 1, 3, 4}},
                                           IterCase{"Tail", 5, {4}, {0, 1, 2, 3}},
                                           IterCase{"EveryOther", 5, {0, 2, 4}, {1, 3}},
                                           IterCase{"All", 5, {0, 1, 2, 3, 4}, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SpliceCase {
  const char* name;
  int to;    // items 0..to-1 in the target
  int from;  // items to..to+from-1 in the source
};

class ListSplice : public ::testing::TestWithParam<SpliceCase> {};

TEST_P(ListSplice, AppendsInOrderAndEmptiesSource) {
  const SpliceCase& c = GetParam();
  Fixture f(c.to + c.from, c.to);
  vela_list from{};
  for (int i = c.to; i < c.to + c.from; ++i) vela_list_push_tail(&from, f.node(i));
  vela_list_splice_tail(&f.list, &from);
  std::vector<int> want(size_t(c.to + c.from));
  for (int i = 0; i < c.to + c.from; ++i) want[size_t(i)] = i;
  EXPECT_EQ(ids(f.list), want);
  EXPECT_EQ(ids(from), std::vector<int>{});
  // The moved nodes now belong to the target: unlinking them there works.
  if (c.from) vela_list_unlink(&f.list, f.node(c.to + c.from - 1));
  if (c.from) want.pop_back();
  EXPECT_EQ(ids(f.list), want);
}

INSTANTIATE_TEST_SUITE_P(All, ListSplice,
                         ::testing::Values(SpliceCase{"EmptyOntoEmpty", 0, 0},
                                           SpliceCase{"EmptyOntoMany", 3, 0},
                                           SpliceCase{"ManyOntoEmpty", 0, 3},
                                           SpliceCase{"OneOntoOne", 1, 1},
                                           SpliceCase{"ManyOntoMany", 3, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(List, ZeroFilledIsEmptyAndFree) {
  vela_list l;
  Item it;
  std::memset(&l, 0, sizeof l);
  std::memset(&it, 0, sizeof it);
  EXPECT_TRUE(vela_list_empty(&l));
  EXPECT_EQ(vela_list_pop_head(&l), nullptr);
  vela_list_push_tail(&l, &it.link);
  EXPECT_FALSE(vela_list_empty(&l));
  EXPECT_EQ(VELA_LIST_ELEM(l.head, Item, link), &it);
  EXPECT_EQ(VELA_LIST_ELEM(static_cast<vela_list_node*>(nullptr), Item, link), nullptr);
}

// A node in two lists, or unlinked from the wrong one, corrupts both lists'
// counts and ends; checked builds stop at the first such operation (the
// unchecked build has no check to test).
#if VELA_LIST_CHECKS
struct MisuseCase {
  const char* name;
  void (*run)(vela_list* a, vela_list* b, vela_list_node* in_a, vela_list_node* free_node);
};

// x starts in list a; y is in no list.
void misuse(const MisuseCase& c) {
  vela_list a{};
  vela_list b{};
  Item x{1, {}};
  Item y{2, {}};
  vela_list_push_tail(&a, &x.link);
  c.run(&a, &b, &x.link, &y.link);
}

class ListCheck : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(ListCheck, FiresInCheckedBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const MisuseCase& c = GetParam();
  EXPECT_DEATH(misuse(c), "list check failed");
}

INSTANTIATE_TEST_SUITE_P(
    All, ListCheck,
    ::testing::Values(
        MisuseCase{"PushTwiceSameList", [](vela_list* a, vela_list*, vela_list_node* n,
                                           vela_list_node*) { vela_list_push_tail(a, n); }},
        MisuseCase{"PushHeadIntoSecondList", [](vela_list*, vela_list* b, vela_list_node* n,
                                                vela_list_node*) { vela_list_push_head(b, n); }},
        MisuseCase{"PublishIntoSecondList",
                   [](vela_list*, vela_list* b, vela_list_node* n, vela_list_node*) {
                     vela_list_push_tail_publish(b, n);
                   }},
        MisuseCase{"UnlinkFromWrongList", [](vela_list*, vela_list* b, vela_list_node* n,
                                             vela_list_node*) { vela_list_unlink(b, n); }},
        MisuseCase{"UnlinkPublishFromWrongList",
                   [](vela_list*, vela_list* b, vela_list_node* n, vela_list_node*) {
                     vela_list_unlink_publish(b, n);
                   }},
        MisuseCase{"UnlinkNodeInNoList", [](vela_list* a, vela_list*, vela_list_node*,
                                            vela_list_node* y) { vela_list_unlink(a, y); }},
        MisuseCase{"UnlinkTwice",
                   [](vela_list* a, vela_list*, vela_list_node* n, vela_list_node*) {
                     vela_list_unlink(a, n);
                     vela_list_unlink(a, n);
                   }},
        MisuseCase{"SpliceKeepsOwnership",
                   [](vela_list* a, vela_list* b, vela_list_node* n, vela_list_node*) {
                     vela_list_splice_tail(b, a);
                     vela_list_unlink(a, n);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

TEST(ListCheck, CorrectUseNeverFires) {
  // The same node goes through every list operation and several lists.
  vela_list a{}, b{};
  Item x{1, {}};
  vela_list_push_tail(&a, &x.link);
  vela_list_unlink(&a, &x.link);
  vela_list_push_head(&b, &x.link);
  vela_list_splice_tail(&a, &b);
  EXPECT_EQ(vela_list_pop_tail(&a), &x.link);
  vela_list_push_tail_publish(&b, &x.link);
  EXPECT_EQ(vela_list_pop_head(&b), &x.link);
  EXPECT_TRUE(vela_list_empty(&a) && vela_list_empty(&b));
}

// One writer appends with release stores while a reader walks from the head
// with acquire loads: the reader always sees a complete prefix, in order.
// Then the writer unlinks while the reader only looks at the head (under
// ThreadSanitizer a plain write of the head would be reported).
TEST(ListPublish, ReaderSeesCompletePrefixAndHead) {
  constexpr int kItems = 20000;
  std::vector<Item> items(kItems);
  vela_list l{};
  std::atomic<int> phase{0};  // 0 appending, 1 appended, 2 reader stopped walking, 3 done
  std::thread reader([&] {
    int last_len = 0;
    while (phase.load(std::memory_order_acquire) < 2) {
      const bool last = phase.load(std::memory_order_acquire) == 1;
      int len = 0;
      for (vela_list_node* n = vela_list_head_acquire(&l); n; n = vela_list_next_acquire(n)) {
        EXPECT_EQ(VELA_LIST_ELEM(n, Item, link)->id, len) << "out of order or half-linked";
        ++len;
      }
      EXPECT_GE(len, last_len) << "the list shrank";
      last_len = len;
      if (last) phase.store(2, std::memory_order_release);
    }
    while (phase.load(std::memory_order_acquire) < 3) {
      vela_list_node* head = vela_list_head_acquire(&l);
      if (head) {
        EXPECT_GE(VELA_LIST_ELEM(head, Item, link)->id, 0);
      }
    }
  });
  for (int i = 0; i < kItems; ++i) {
    items[size_t(i)].id = i;
    vela_list_push_tail_publish(&l, &items[size_t(i)].link);
  }
  phase.store(1, std::memory_order_release);
  while (phase.load(std::memory_order_acquire) != 2) std::this_thread::yield();
  EXPECT_EQ(ids(l).size(), size_t(kItems));
  // Middle, head and tail nodes alike.
  for (int i = 1; i < kItems; i += 2) vela_list_unlink_publish(&l, &items[size_t(i)].link);
  while (!vela_list_empty(&l)) vela_list_unlink_publish(&l, l.head);
  phase.store(3, std::memory_order_release);
  reader.join();
  EXPECT_EQ(ids(l), std::vector<int>{});
}

}  // namespace
