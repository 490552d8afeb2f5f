// Lists, name patterns, registries and the scratchpad.
#include <string>

#include "support/engine_fixture.h"

namespace {

// The registry takes items as untyped pointers and reads the name from the second pointer in them,
// so the order of these two fields matters.
struct Item {
  void* first;
  const char* identifier;
};

TEST(Lists, EmptiesAfterRemovingTheOnlyNode) {
  qv_list l;
  QvNewList(&l);
  EXPECT_TRUE(QvListEmpty(&l));
  qv_node a{}, b{}, c{};
  QvAddTail(&l, &a);
  // Taking out the only node must restore the state of a new list, as the next two checks show:
  // the head points at the list's null field and tail_pred at its head field.
  EXPECT_EQ(QvRemHead(&l), &a);
  EXPECT_EQ(l.head, reinterpret_cast<qv_node*>(&l.null));
  EXPECT_EQ(l.tail_pred, reinterpret_cast<qv_node*>(&l.head));
  EXPECT_EQ(QvRemHead(&l), nullptr);
  EXPECT_EQ(QvRemTail(&l), nullptr);
  QvAddTail(&l, &a);
  QvAddHead(&l, &b);
  // The new node goes after the one given, so c lands between b and a.
  QvInsert(&l, &b, &c);  // b c a
  EXPECT_EQ(QvRemTail(&l), &a);
  EXPECT_EQ(QvRemHead(&l), &b);
  // Unlinking needs no list argument; the node's own neighbours are enough.
  QvRemove(&c);
  EXPECT_TRUE(QvListEmpty(&l));
}

TEST(Lists, SimpleListLinksBackAndClearsOnRemove) {
  qv_simple_node* head;
  QvSimpleNewList(&head);
  qv_simple_node a{}, b{}, c{};
  QvSimpleAddHead(&head, &a);
  QvSimpleAddHead(&head, &b);     // b a
  QvSimpleInsert(&head, &b, &c);  // b c a
  EXPECT_EQ(head, &b);
  EXPECT_EQ(b.next, &c);
  EXPECT_EQ(c.next, &a);
  // Here too the node alone is enough, since link_back leads to the pointer that refers to it.
  // Both links are cleared afterwards.
  QvSimpleRemove(&c);
  EXPECT_EQ(b.next, &a);
  EXPECT_EQ(c.next, nullptr);
  EXPECT_EQ(c.link_back, nullptr);
  EXPECT_EQ(QvSimpleRemHead(&head), &b);
  EXPECT_EQ(head, &a);
}

// A star takes any run, even an empty one, a question mark exactly one character, and a slash ends
// the pattern. The whole name must be used up. For *ab against aab, the star first takes nothing
// and the match fails at the second a; it must then take one a and try again.
TEST(NamePatterns, MatchRules) {
  struct Case {
    const char* pattern;
    const char* name;
    int match;
  } cases[] = {
      {"*", "", 1},        {"*", "anything", 1},  {"ab?", "ABC", 1},    {"ab?", "AB", 0},  {"a*c", "abbbc", 1},
      {"a*c", "abbbd", 0}, {"abc/xyz", "abc", 1}, {"abc", "abcd", 0},   {"ABC", "abc", 1}, {"*c", "c", 1},
      {nullptr, "x", 1},   {"x", nullptr, 0},     {"\xe4", "\xc4", 0},  // only a..z fold
      {"*a*b", "xaxb", 1}, {"*a*b", "xaxbx", 0},  {"a*b*c", "abbc", 1}, {"**", "", 1},     {"a*/zz", "abc", 1},
      {"*?", "", 0},       {"*/", "q", 1},        {"?*?", "ab", 1},     {"?*?", "a", 0},   {"*ab", "aab", 1},
  };
  // The text NULL replaces a null pointer in the message, because a null string may not be written
  // to a stream.
  for (const Case& c : cases)
    EXPECT_EQ(QvNamePatternMatch(c.pattern, c.name), c.match)
        << (c.pattern ? c.pattern : "NULL") << " vs " << (c.name ? c.name : "NULL");
}

TEST(NamePatterns, ManyStarsCostAtMostTheProductOfTheLengths) {
  // Tried position by position, 24 stars against a long name that fails at
  // its last character would take hours; the match must stay linear-ish.
  std::string stars(24, '*');
  std::string name(4000, 'a');
  // All 24 stars can share out the 4000 letters in countless ways, and none ends in b. Bounded by
  // the product, the work is about 25 * 4000 = 100,000 steps.
  EXPECT_EQ(QvNamePatternMatch((stars + "b").c_str(), name.c_str()), 0);
  EXPECT_EQ(QvNamePatternMatch((stars + "a").c_str(), name.c_str()), 1);
  std::string mixed;
  // Here every star is followed by a letter, so neighbouring stars cannot simply be merged. The
  // pattern has 401 characters, about 1.6 million steps at most.
  for (int i = 0; i < 200; ++i) mixed += "*a";
  EXPECT_EQ(QvNamePatternMatch((mixed + "b").c_str(), name.c_str()), 0);
}

using Registries = EngineTest;

TEST_F(Registries, FindCountEnumAndRemoveFollowTheNewestFirstOrder) {
  qv_registry r{};
  QvRegistryNew(&r);
  // The registry refers to these items and does not copy them: lookups return the very same
  // addresses, so the items must stay alive while they are registered.
  Item a{nullptr, "alpha"}, b{nullptr, "beta"}, a2{nullptr, "alpine"};
  QvRegistryAdd(&r, &a);
  QvRegistryAdd(&r, &b);
  QvRegistryAdd(&r, &a2);
  // Both alpha and alpine match, and the one added last wins.
  EXPECT_EQ(QvRegistryFind(&r, "al*"), &a2);
  EXPECT_EQ(QvRegistryCount(&r, nullptr), 3);
  EXPECT_EQ(QvRegistryCount(&r, "*"), 3);
  EXPECT_EQ(QvRegistryCount(&r, "AL*"), 2);
  void* found[4];
  ASSERT_EQ(QvRegistryFindMany(&r, "al*", found, 4), 2);
  EXPECT_EQ(found[0], &a2);
  EXPECT_EQ(found[1], &a);
  std::string order;
  QvRegistryEnum(
      &r, nullptr,
      [](void* item, void* arg) {
        *static_cast<std::string*>(arg) += static_cast<Item*>(item)->identifier[0];
        // Returning 0 lets the enumeration go on. The letters come from alpine, beta and alpha,
        // which gives aba.
        return 0;
      },
      &order);
  EXPECT_EQ(order, "aba");
  Item stranger{nullptr, "x"};
  // Removing an item that is not registered returns null and leaves the others alone.
  EXPECT_EQ(QvRegistryRemove(&r, &stranger), nullptr);
  EXPECT_EQ(QvRegistryCount(&r, nullptr), 3);
  QvRegistryClear(&r);
  EXPECT_EQ(QvRegistryCount(&r, "*"), 0);
}

TEST_F(Registries, DuplicateEntriesAndTheFindHook) {
  qv_registry r{};
  QvRegistryNew(&r);
  Item a{nullptr, "a"};
  QvRegistryAdd(&r, &a);
  // Adding does not look for duplicates: the item now has two entries, and a removal takes out one
  // of them.
  QvRegistryAdd(&r, &a);
  EXPECT_EQ(QvRegistryCount(&r, nullptr), 2);
  EXPECT_EQ(QvRegistryRemove(&r, &a), &a);
  EXPECT_EQ(QvRegistryCount(&r, nullptr), 1);
  // Static so that the hook below can refer to it without a capture, which a plain function
  // pointer does not allow.
  static Item loaded{nullptr, "loaded"};
  r.find_failed_hook = [](const char*) -> void* { return &loaded; };
  // When no entry matches, the hook's result is returned as the answer.
  EXPECT_EQ(QvRegistryFind(&r, "missing"), &loaded);
  QvRegistryClear(&r);
}

using Scratchpad = EngineTest;

TEST_F(Scratchpad, GrowsOnlyAndIsReusedForSmallerRequests) {
  void* big = QvScratchAllocate(1000);
  // Freeing ends the loan but keeps the memory, so the request for 100 gets the same 1000-byte
  // block, and the size still reads 1000. The flush is what releases it.
  QvScratchFree(big);
  EXPECT_EQ(QvScratchAllocate(100), big);
  EXPECT_EQ(QvScratchInquire(), 1000u);
  QvScratchFree(big);
  QvScratchFlush();
  EXPECT_EQ(QvScratchInquire(), 0u);
  EXPECT_EQ(QvScratchStringSize(), 512);
}

TEST_F(Scratchpad, OverlappingBorrowAndFlushWhileBorrowedAreReported) {
  RecordingDiag::Clear();
  void* p = QvScratchAllocate(64);
  // The first loan is still out, so this one is reported, whatever its size.
  QvScratchAllocate(64);
  // The flush is reported yet carried out, as the size of 0 below shows, so p must not be used
  // from here on.
  QvScratchFlush();
  ASSERT_EQ(RecordingDiag::Failures().size(), 2u);
  EXPECT_EQ(RecordingDiag::Failures()[0], "Failure: Scratchpad not available");
  EXPECT_EQ(RecordingDiag::Failures()[1], "Failure: Scratchpad cannot be flushed while in use");
  EXPECT_EQ(QvScratchInquire(), 0u);
  (void)p;
}

}  // namespace
