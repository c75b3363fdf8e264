// A fixture for code that works on files: the arena, and a fresh temporary
// folder that is the process's current folder and the system's start directory.
#pragma once

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/file_services.h"
#include "support/arena.h"
#include "support/temp_folder.h"

namespace test_support {

// The process's current folder changed for the life of the object and put
// back when it goes, also when a failed assertion leaves the test early.
class CurrentFolderChange {
 public:
  explicit CurrentFolderChange(const std::filesystem::path& folder) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~CurrentFolderChange() {
    std::error_code ignored;
    std::filesystem::current_path(saved_, ignored);
  }
  CurrentFolderChange(const CurrentFolderChange&) = delete;
  CurrentFolderChange& operator=(const CurrentFolderChange&) = delete;

 private:
  std::filesystem::path saved_;
};

// On top of any fixture derived from ArenaTest (the arena must exist before the
// kernel services start).
template <class Base>
class StartFolderTestOn : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    inFolder_.emplace(folder_.Path());
    InitKernelServices();
  }
  void TearDown() override {
    inFolder_.reset();
    Base::TearDown();
  }

  TempFolder folder_;

 private:
  std::optional<CurrentFolderChange> inFolder_;
};

class StartFolderTest : public StartFolderTestOn<ArenaTest> {};

}  // namespace test_support
