// A fixture for code that works on files: the arena, and a fresh temporary
// folder that is the process's current folder and the system's start directory.
#pragma once

#include <filesystem>

#include "platform/file_services.h"
#include "support/arena.h"
#include "support/temp_folder.h"

namespace test_support {

class StartFolderTest : public ArenaTest {
 protected:
  void SetUp() override {
    ArenaTest::SetUp();
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.Path());
    InitKernelServices();
  }
  void TearDown() override {
    std::filesystem::current_path(saved_);
    ArenaTest::TearDown();
  }

  TempFolder folder_;

 private:
  std::filesystem::path saved_;
};

}  // namespace test_support
