#include "platform/memory_manager.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/error_vectors.h"
#include "platform/startup_services.h"

namespace {

class MemoryManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(InitMemoryManagerSized(ARENA_SIZE)); }
  void TearDown() override { ShutdownMemoryManager(); }

  static uint32_t FreeTotal() {
    const Result<uint32_t> total = GetFreeMemoryTotal();
    EXPECT_TRUE(total.Ok());
    return total.value;
  }
  static uint8_t* Allocate(uint32_t size) {
    const Result<void*> r = AllocateMemory(size);
    EXPECT_TRUE(r.Ok());
    return static_cast<uint8_t*>(r.value);
  }
};

TEST_F(MemoryManagerTest, FreshArenaIsOneFreeBlockOfTheWholeSize) {
  EXPECT_EQ(FreeTotal(), ARENA_SIZE);
  const Result<LargestBlock> largest = AllocateLargestBlock();
  ASSERT_TRUE(largest.Ok());
  EXPECT_EQ(largest.value.size, ARENA_SIZE);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(largest.value.address) % 32, 0u);
}

TEST_F(MemoryManagerTest, SizesRoundUpToThirtyTwoAndBlocksLieBackToBack) {
  uint8_t* a = Allocate(1);
  uint8_t* b = Allocate(0);
  uint8_t* c = Allocate(33);
  EXPECT_EQ(b - a, 32 + 32);  // 1 byte takes a 32-byte payload behind its header
  EXPECT_EQ(c - b, 0 + 32);   // 0 bytes takes none
  EXPECT_EQ(FreeTotal(), ARENA_SIZE - (32 + 0 + 64) - 3 * BLOCK_HEADER_SIZE);
  std::memset(c, 0xee, 64);  // the whole rounded payload is usable
}

TEST_F(MemoryManagerTest, SlackOfSixtyFourBytesOrLessIsHandedOutWhole) {
  // Carve a free hole of 96 bytes between two blocks in use.
  uint8_t* before = Allocate(32);
  uint8_t* hole = Allocate(96);
  uint8_t* after = Allocate(32);
  ASSERT_TRUE(FreeMemory(hole).Ok());
  // 96 - 32 = 64 is not more than 64: the request gets the hole whole.
  uint8_t* taken = Allocate(32);
  EXPECT_EQ(taken, hole);
  uint8_t* next = Allocate(32);
  EXPECT_GT(next, after);  // nothing was split off the hole
  // 96 - 0 = 96 is more than 64: a split.
  ASSERT_TRUE(FreeMemory(taken).Ok());
  uint8_t* small = Allocate(0);
  EXPECT_EQ(small, hole);
  EXPECT_EQ(Allocate(32), hole + 32);  // the split-off block of 64 bytes serves the next request
  (void)before;
}

TEST_F(MemoryManagerTest, FirstFitTakesTheFirstFreeBlockLargeEnough) {
  uint8_t* a = Allocate(256);
  uint8_t* gap1 = Allocate(128);
  uint8_t* b = Allocate(32);
  uint8_t* gap2 = Allocate(512);
  uint8_t* c = Allocate(32);
  ASSERT_TRUE(FreeMemory(gap1).Ok());
  ASSERT_TRUE(FreeMemory(gap2).Ok());
  EXPECT_EQ(Allocate(300), gap2);  // too big for the first gap
  EXPECT_EQ(Allocate(64), gap1);   // fits the first gap
  (void)a, (void)b, (void)c;
}

TEST_F(MemoryManagerTest, FreeingMergesWithBothNeighbours) {
  uint8_t* a = Allocate(64);
  uint8_t* b = Allocate(64);
  uint8_t* c = Allocate(64);
  uint8_t* guard = Allocate(64);
  const uint32_t freeBefore = FreeTotal();
  ASSERT_TRUE(FreeMemory(b).Ok());
  EXPECT_EQ(FreeTotal(), freeBefore + 64);
  ASSERT_TRUE(FreeMemory(a).Ok());
  ASSERT_TRUE(FreeMemory(c).Ok());
  // One free block of three payloads and the two absorbed headers.
  EXPECT_EQ(FreeTotal(), freeBefore + 3 * 64 + 2 * BLOCK_HEADER_SIZE);
  EXPECT_EQ(Allocate(3 * 64 + 2 * BLOCK_HEADER_SIZE), a);
  (void)guard;
}

TEST_F(MemoryManagerTest, DoubleFreeAndForeignAddressesAreDamage) {
  uint8_t* a = Allocate(64);
  EXPECT_TRUE(FreeMemory(nullptr).Ok());
  ASSERT_TRUE(FreeMemory(a).Ok());
  const Status twice = FreeMemory(a);
  EXPECT_TRUE(twice.Failed());
  EXPECT_EQ(twice.error, ERROR_MEMORY_DAMAGED);
  int local = 0;
  EXPECT_EQ(FreeMemory(&local).error, ERROR_MEMORY_DAMAGED);
}

TEST_F(MemoryManagerTest, ShrinkKeepsTheAddressAndReturnsTheRest) {
  uint8_t* a = Allocate(1024);
  uint8_t* guard = Allocate(32);
  const uint32_t freeBefore = FreeTotal();
  ASSERT_TRUE(ShrinkMemory(1024, a).Ok());       // same size: nothing changes
  ASSERT_TRUE(ShrinkMemory(1024 - 64, a).Ok());  // within 64 bytes: nothing changes
  EXPECT_EQ(FreeTotal(), freeBefore);
  ASSERT_TRUE(ShrinkMemory(100, a).Ok());  // keeps 128
  EXPECT_EQ(FreeTotal(), freeBefore + 1024 - 128 - BLOCK_HEADER_SIZE);
  EXPECT_EQ(Allocate(1024 - 128 - BLOCK_HEADER_SIZE), a + 128 + BLOCK_HEADER_SIZE);
  EXPECT_EQ(ShrinkMemory(4096, a).error, ERROR_MEMORY_DAMAGED);  // growing is refused
  (void)guard;
}

TEST_F(MemoryManagerTest, ShrinkMergesTheFreedTailWithAFreeSuccessor) {
  uint8_t* a = Allocate(1024);
  const uint32_t freeBefore = FreeTotal();  // the rest of the arena follows a, free
  ASSERT_TRUE(ShrinkMemory(0, a).Ok());
  EXPECT_EQ(FreeTotal(), freeBefore + 1024);  // tail and successor are one block again
}

TEST_F(MemoryManagerTest, OutOfMemoryNamesTheLargestFreeBlock) {
  uint8_t* a = Allocate(ARENA_SIZE - 4096 - BLOCK_HEADER_SIZE);
  const Result<void*> tooBig = AllocateMemory(8192);
  EXPECT_TRUE(tooBig.Failed());
  EXPECT_EQ(tooBig.error, ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(std::u16string(ErrorParameterTexts[0]), u"4096");
  ASSERT_TRUE(FreeMemory(a).Ok());
  EXPECT_EQ(FreeTotal(), ARENA_SIZE);  // the failed request changed nothing
}

TEST_F(MemoryManagerTest, LargestBlockWhenNoneIsFree) {
  const Result<LargestBlock> all = AllocateLargestBlock();
  ASSERT_TRUE(all.Ok());
  const Result<LargestBlock> none = AllocateLargestBlock();
  EXPECT_EQ(none.error, ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(std::u16string(ErrorParameterTexts[0]), u"0");
  const Result<void*> any = AllocateMemory(0);
  EXPECT_EQ(any.error, ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(std::u16string(ErrorParameterTexts[0]), u"1");  // the remembered size starts at 1
}

TEST_F(MemoryManagerTest, DamagedHeaderStopsTheWalk) {
  uint8_t* a = Allocate(64);
  uint8_t* b = Allocate(64);
  std::memset(b - BLOCK_HEADER_SIZE + 4, 0x11, 4);  // overwrite b's check word
  EXPECT_EQ(AllocateMemory(ARENA_SIZE / 2).error, ERROR_MEMORY_DAMAGED);
  EXPECT_EQ(GetFreeMemoryTotal().error, ERROR_MEMORY_DAMAGED);
  EXPECT_EQ(FreeMemory(b).error, ERROR_MEMORY_DAMAGED);
  (void)a;
}

TEST(StaticPool, ExactRemainderFailsOneByteLessSucceeds) {
  const uint32_t remaining = STATIC_POOL_SIZE - StaticPoolUsed();
  const Result<void*> exact = ReserveStaticMemory(remaining);
  EXPECT_EQ(exact.error, ERROR_TABLE_FULL);
  const Result<void*> less = ReserveStaticMemory(remaining - 1);
  ASSERT_TRUE(less.Ok());
  EXPECT_EQ(less.value, StaticPoolBase() + STATIC_POOL_SIZE - remaining);
  EXPECT_EQ(ReserveStaticMemory(1).error, ERROR_TABLE_FULL);
}

}  // namespace
