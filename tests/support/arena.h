// A fixture that gives a test the memory arena the system's code allocates from.
#pragma once

#include <gtest/gtest.h>

#include "platform/memory_manager.h"
#include "platform/startup_services.h"

namespace test_support {

class ArenaTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(InitMemoryManagerSized(ARENA_SIZE)); }
  void TearDown() override { ShutdownMemoryManager(); }
};

}  // namespace test_support
