// A start folder for archive code: afterwards every archive is closed and the
// file write a test may have replaced (to simulate a full disk) is restored.
#pragma once

#include "platform/file_services.h"
#include "resources/archives.h"
#include "support/start_folder.h"

namespace test_support {

class ArchiveFolderTest : public StartFolderTest {
 protected:
  void TearDown() override {
    FileVectors.WriteFileExact = WriteFileExact;
    for (ArchiveSlot& slot : ArchiveTable)
      if (slot.handle) IgnoreFailure(CloseArchive(slot.handle));
    StartFolderTest::TearDown();
  }
};

}  // namespace test_support
