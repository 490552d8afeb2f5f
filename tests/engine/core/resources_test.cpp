// Framework begin/end, memory classes and hierarchical resource blocks.
#include <cstring>
#include <string>
#include <vector>

#include "support/engine_fixture.h"

namespace {

// These begin and end tests use plain TEST rather than the EngineTest fixture, because the first
// QvEnd has to meet an engine that is not running. QvBegin also counts as the framework's own
// begin, so QvFwBegin answers ALREADY_BEGUN after it, and QvFwEnd has nothing left to end after
// QvEnd.
TEST(EngineBegin, RepeatedBeginAndEndAnswerTheirCodes) {
  QvDiagHandlerSet(RecordingDiag::Handler());
  EXPECT_EQ(QvEnd(), QV_ERR_NOT_BEGUN);
  EXPECT_EQ(QvBegin(), QV_OK);
  EXPECT_EQ(QvBegin(), QV_ERR_ALREADY_BEGUN);
  EXPECT_EQ(QvFwBegin(), QV_ERR_ALREADY_BEGUN);
  EXPECT_EQ(QvEnd(), QV_OK);
  EXPECT_EQ(QvEnd(), QV_ERR_NOT_BEGUN);
  EXPECT_EQ(QvFwEnd(), QV_ERR_NOT_BEGUN);
}

TEST(EngineBegin, HooksSetBeforeBeginAreKeptAndEndResetsThem) {
  // The last two callbacks are left null, so begin must succeed with an allocator that offers just
  // allocate and free.
  static const qv_allocator custom{"custom", [](uint32_t s, int) { return malloc(s); }, free, nullptr, nullptr};
  QvAllocatorSet(&custom);
  QvDiagHandlerSet(RecordingDiag::Handler());
  ASSERT_EQ(QvBegin(), QV_OK);
  EXPECT_STREQ(QvAllocator()->identifier, "custom");
  // The filesystem was not set beforehand, so begin leaves the standard one in place beside the
  // custom allocator.
  EXPECT_STREQ(QvFilesystem()->identifier, "Standard IO");
  QvEnd();
  EXPECT_STREQ(QvAllocator()->identifier, "malloc");
  EXPECT_STREQ(QvDiagHandler()->identifier, "Stdio DiagHandler");
}

TEST(EngineBegin, AppHooksRunAtBeginAndEnd) {
  // The hooks are captureless lambdas, as plain function pointers require, so the counters must be
  // static. They are zeroed separately so that a repeated run in the same process starts from 0
  // again.
  static int begins, ends;
  begins = ends = 0;
  qv_app_hooks hooks{[] { ++begins; }, [] { ++ends; }};
  QvAppHooksSet(&hooks);
  QvDiagHandlerSet(RecordingDiag::Handler());
  QvBegin();
  EXPECT_EQ(begins, 1);
  QvEnd();
  EXPECT_EQ(ends, 1);
  // hooks is a local variable, so it is unregistered before it goes out of scope.
  QvAppHooksSet(nullptr);
}

using Resources = EngineTest;

std::vector<std::string> gFreed;
// Reads the block as text, so a block of a class that uses this callback must hold a terminated
// string by the time it is freed.
void RecordFree(void* block, uint8_t, uint32_t) { gFreed.emplace_back(static_cast<const char*>(block)); }
qv_resource_class gTestClass{0, "TESTCLASS", 200, RecordFree, 4};

// Allocates a block of class 200 labelled with its name, which RecordFree later reads back. The 16
// bytes hold at most 15 characters and the terminator, and strcpy does not check this.
char* Named(void* parent, const char* name) {
  auto* p = static_cast<char*>(QvResAllocate(parent, 16, 200));
  strcpy(p, name);
  return p;
}

TEST_F(Resources, RootAnchorBlockHasNoUserSize) {
  void* root = QvResAllocate(nullptr, 0, QV_MEMORY_ANCHOR);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(QvResSize(root), 0u);
  EXPECT_EQ(QvResCheck(root), 1);
  EXPECT_EQ(QvResClass(root), QV_MEMORY_ANCHOR);
  QvResFree(root);
}

TEST_F(Resources, UserPartIsAlignedPerClassAndPaddedWithZeros) {
  struct Case {
    uint8_t cls;
    uintptr_t align;
  } cases[] = {{QV_MEMORY_STRING, 1},
               {QV_MEMORY_ANCHOR, alignof(void*)},
               {QV_MEMORY_TOKEN_MAP, 8},
               {QV_MEMORY_SCRATCH, 16},
               {QV_MEMORY_OBJECT, 16}};
  for (const Case& c : cases) {
    // 5 and 33 are multiples of none of the alignments above 1, so a block whose size was simply
    // passed through could not hide a missing adjustment.
    for (uint32_t size : {1u, 5u, 33u}) {
      auto* p = static_cast<uint8_t*>(QvResAllocate(nullptr, size, c.cls));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.align, 0u) << "class " << int(c.cls);
      EXPECT_EQ(QvResCheck(p), 1);
      EXPECT_EQ(QvResClass(p), c.cls);
      QvResFree(p);
    }
  }
  // A STRING block starts right after its header.
  auto* s = static_cast<uint8_t*>(QvResAllocate(nullptr, 3, QV_MEMORY_STRING));
  // Padding consists of zeros, so a non-zero byte directly before the user part belongs to the
  // header and shows that no padding was inserted.
  EXPECT_NE(s[-1], 0);
  QvResFree(s);
}

TEST_F(Resources, SizeIsRoundedToUnitsAndTotalsSumTheSubtree) {
  void* a = QvResAllocate(nullptr, 5, QV_MEMORY_APPLICATION);
  // Sizes go up to the next multiple of 4: 5 bytes become 8, and the 1 byte of c becomes 4, while
  // 12 stays as it is.
  EXPECT_EQ(QvResSize(a), 8u);
  QvResAllocate(a, 12, QV_MEMORY_APPLICATION);
  void* c = QvResAllocate(a, 1, QV_MEMORY_APPLICATION);
  QvResAllocate(c, 4, QV_MEMORY_APPLICATION);
  // The total covers the block itself, both children and the grandchild under c, 28 bytes in all,
  // without headers.
  EXPECT_EQ(QvResSizeTotal(a), 8u + 12u + 4u + 4u);
  QvResFree(a);
}

TEST_F(Resources, FreeingAParentCallsEachCallbackOnceParentFirstNewestChildFirst) {
  ASSERT_EQ(QvResClassAdd(&gTestClass), &gTestClass);
  gFreed.clear();
  char* root = Named(nullptr, "root");
  char* a = Named(root, "a");
  Named(a, "a1");
  Named(a, "a2");
  Named(root, "b");
  QvResFree(root);
  // b was attached after a, so it goes first. The subtree of a then follows its own parent, again
  // from the newest child a2 to a1.
  EXPECT_EQ(gFreed, (std::vector<std::string>{"root", "b", "a", "a2", "a1"}));
  QvResClassRemove(&gTestClass);
}

TEST_F(Resources, FreeNoCallbackSkipsOnlyTheBlockItself) {
  QvResClassAdd(&gTestClass);
  gFreed.clear();
  char* root = Named(nullptr, "root");
  Named(root, "child");
  QvResFreeNoCallback(root);
  // root is released silently, but its child still goes through the ordinary path with its
  // callback.
  EXPECT_EQ(gFreed, (std::vector<std::string>{"child"}));
  QvResClassRemove(&gTestClass);
}

TEST_F(Resources, CallbackMayFreeItsOwnBlockWithoutRecursion) {
  // Each block's callback notes the block and frees it again; the in-progress
  // mark makes that inner free do nothing, so each block is freed once.
  static qv_resource_class selfish{0, "SELFISH", 201,
                                   [](void* b, uint8_t c, uint32_t size) {
                                     RecordFree(b, c, size);
                                     QvResFree(b);
                                   },
                                   4};
  QvResClassAdd(&selfish);
  gFreed.clear();
  auto* parent = static_cast<char*>(QvResAllocate(nullptr, 8, 201));
  strcpy(parent, "parent");
  strcpy(static_cast<char*>(QvResAllocate(parent, 8, 201)), "child");
  QvResFree(parent);
  EXPECT_EQ(gFreed, (std::vector<std::string>{"parent", "child"}));
  QvResClassRemove(&selfish);
}

TEST_F(Resources, AddRemoveAndChildQueries) {
  void* p1 = QvResAllocate(nullptr, 4, QV_MEMORY_APPLICATION);
  void* p2 = QvResAllocate(nullptr, 4, QV_MEMORY_APPLICATION);
  void* c = QvResAllocate(p1, 4, QV_MEMORY_APPLICATION);
  EXPECT_EQ(QvResIsChild(p1, c), 1);
  // c still hangs under p1 here. Adding it to p2 must unlink it from the old parent first, or two
  // child lists would claim the same block.
  QvResAdd(p2, c);
  EXPECT_EQ(QvResIsChild(p1, c), 0);
  EXPECT_EQ(QvResIsChild(p2, c), 1);
  int count = 0;
  QvResChildEnum(
      p2,
      [](void*, void* arg) {
        ++*static_cast<int*>(arg);
        return 0;
      },
      &count);
  EXPECT_EQ(count, 1);
  QvResRemove(c);
  EXPECT_EQ(QvResIsChild(p2, c), 0);
  // After the removal c has no parent, so freeing p1 or p2 would not reach it and it needs a free
  // of its own.
  QvResFree(c);
  QvResFree(p1);
  QvResFree(p2);
}

TEST_F(Resources, StaleBlockFailsTheCheck) {
  // Keep freed memory around so the stale header can be inspected.
  static std::vector<void*> kept;
  // The free callback just stores the pointer. With a real free, the second QvResCheck would read
  // memory that no longer belongs to the program.
  static const qv_allocator keeping{"keeping", [](uint32_t s, int) { return calloc(1, s); },
                                    [](void* b) { kept.push_back(b); }, nullptr, [](int) { return 16; }};
  const qv_allocator* old = QvAllocatorSet(&keeping);
  void* p = QvResAllocate(nullptr, 8, QV_MEMORY_APPLICATION);
  EXPECT_EQ(QvResCheck(p), 1);
  QvResFree(p);
  EXPECT_EQ(QvResCheck(p), 0);
  QvAllocatorSet(old);
  // The kept blocks came straight from calloc, so they go back through free once the previous
  // allocator is in place again.
  for (void* b : kept) free(b);
  kept.clear();
}

TEST_F(Resources, TooLargeBlockIsReportedNotTruncated) {
  RecordingDiag::Clear();
  // The request is 64 MiB. It must yield null and exactly one recorded failure, not a smaller
  // block.
  EXPECT_EQ(QvResAllocate(nullptr, 64u << 20, QV_MEMORY_APPLICATION), nullptr);
  ASSERT_EQ(RecordingDiag::Failures().size(), 1u);
  EXPECT_NE(RecordingDiag::Failures()[0].find("does not fit"), std::string::npos);
}

TEST_F(Resources, AllocatorThatBreaksItsAlignmentPromiseIsReported) {
  static const qv_allocator liar{"liar",
                                 [](uint32_t s, int) -> void* {
                                   // The 16 extra bytes leave room for the shift of 8, and the
                                   // free callback takes the same 8 off again to recover the
                                   // pointer calloc returned.
                                   auto* p = static_cast<uint8_t*>(calloc(1, s + 16));
                                   return p + 8;  // 8-aligned, but claims 16
                                 },
                                 [](void* b) { free(static_cast<uint8_t*>(b) - 8); }, nullptr, [](int) { return 16; }};
  const qv_allocator* old = QvAllocatorSet(&liar);
  RecordingDiag::Clear();
  // SCRATCH needs 16-byte alignment, so it depends on the promise the allocator makes. A class
  // content with 8 would not expose the false claim.
  void* p = QvResAllocate(nullptr, 8, QV_MEMORY_SCRATCH);
  EXPECT_EQ(p, nullptr);
  ASSERT_FALSE(RecordingDiag::Failures().empty());
  EXPECT_NE(RecordingDiag::Failures()[0].find("Memory allocator broke alignment"), std::string::npos);
  QvAllocatorSet(old);
}

TEST_F(Resources, ClassIdentifiersAndFinding) {
  EXPECT_STREQ(QvResClassIdentifier(QV_MEMORY_FILE), "FILE");
  // An unknown class number yields printable text rather than a null pointer.
  EXPECT_STREQ(QvResClassIdentifier(99), "<NULL>");
  EXPECT_EQ(QvResClassFind("ANCH*")->res_class, QV_MEMORY_ANCHOR);
  EXPECT_EQ(QvResClassCount(nullptr), QvResClassCount("*"));
  EXPECT_EQ(QvResClassFind("NO_SUCH"), nullptr);
  // The hook is asked when the name is not among the known classes, and what it returns is handed
  // on as the result. gTestClass is not registered in this test, so it can come from nowhere else.
  QvResClassFindHook([](const char*) -> void* { return &gTestClass; });
  EXPECT_EQ(QvResClassFind("NO_SUCH"), &gTestClass);
  // The hook is cleared so that later lookups of unknown names yield null again.
  QvResClassFindHook(nullptr);
}

TEST(BlockUtilities, SwapsAndFills) {
  EXPECT_EQ(QvSwap32(0x11223344u), 0x44332211u);
  EXPECT_EQ(QvSwap16(0x1122), 0x2211);
  EXPECT_EQ(QvSwapFloat(QvSwapFloat(1.5f)), 1.5f);
  uint8_t three[6] = {1, 2, 3, 4, 5, 6};
  // The count comes before the element size: two elements of 3 bytes are each reversed in place,
  // and the middle byte stays put.
  QvSwapBlock(three, 2, 3);
  EXPECT_EQ(std::vector<uint8_t>(three, three + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
  uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  QvSwapBlock(eight, 1, 8);
  EXPECT_EQ(std::vector<uint8_t>(eight, eight + 8), (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
  uint32_t words[3] = {};
  QvBlockFill(words, 0xABCDu, 3);
  // Checking the last word shows that the count is in 32-bit words; a count of 3 bytes would leave
  // it zero.
  EXPECT_EQ(words[2], 0xABCDu);
}

}  // namespace
