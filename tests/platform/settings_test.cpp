/*
 * Exercises the settings block against real files: a case writes vostrak.dat into a temporary
 * folder, loads it, reads or changes values by offset, saves, and checks the bytes on disk.
 * Loading comes first, since the number of bytes the file held decides which reads are answered
 * and which fall back to the caller's default. KernelVectors and ProgramDirectory are global, so
 * cases put them back for the tests that follow.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/bytes.h"
#include "platform/file_services.h"
#include "platform/kernel_vectors.h"
#include "support/start_folder.h"
#include "support/arena.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Each dword holds 0x1000 plus its own offset, so a value read back tells where it came from:
// offset 0x38 holds 0x1038.
std::string Block(uint32_t size) {
  std::string bytes(size, '\0');
  for (uint32_t offset = 0; offset + 4 <= size; offset += 4)
    WriteU32(reinterpret_cast<uint8_t*>(bytes.data()) + offset, 0x1000 + offset);
  return bytes;
}

class SettingsTest : public test_support::StartFolderTest {
 protected:
  void SetUp() override {
    StartFolderTest::SetUp();
    KernelVectors.Settings = nullptr;
    KernelVectors.SettingsFileName[0] = 0;
    KernelVectors.LanguageOverride = 0;
  }
  void TearDown() override {
    KernelVectors.Settings = nullptr;
    KernelVectors.SettingsFileName[0] = 0;
    StartFolderTest::TearDown();
  }
  std::string Saved(const std::string& name) const { return test_support::TempFolder::Read(folder_.Join(name)); }
};

TEST_F(SettingsTest, ReadsOnlyWhatTheFileHeldAndKeepsWritesUpTo200Bytes) {
  folder_.Write("vostrak.dat", Block(100));
  LoadSettingsFile();
  EXPECT_EQ(GetSettingDword(7, SettingOffset{0x10}), 0x1010u);
  EXPECT_EQ(GetSettingDword(7, SettingOffset{0x60}), 0x1060u);
  // 0x60 + 4 is exactly the 100 bytes read, while 0x62 + 4 is 102.
  EXPECT_EQ(GetSettingDword(7, SettingOffset{0x62}), 7u) << "offset + 4 past the bytes read";
  // In 32 bits 0xfffffffe + 4 wraps to 2, so a bare sum compared with the size would let this
  // offset through.
  EXPECT_EQ(GetSettingDword(7, SettingOffset{0xfffffffe}), 7u);
  const char fallback[40] = "default";
  // Pointers are compared: 0x60 + 40 passes byte 100, so the fallback itself comes back, while
  // 0x40 + 36 ends exactly at 100.
  EXPECT_EQ(GetSettingBlock(40, fallback, SettingOffset{0x60}), fallback);
  EXPECT_NE(GetSettingBlock(36, fallback, SettingOffset{0x40}), fallback);

  SetSettingDword(0x1234, SettingOffset{0xb0});  // beyond the bytes read, inside the block
  EXPECT_EQ(GetSettingDword(7, SettingOffset{0xb0}), 7u);
  SetSettingDword(1, SettingOffset{200});  // outside the block: ignored
  const char16_t name[20] = u"Player";
  SetSettingBlock(sizeof name, name, SettingOffset{0x60});
  SaveSettingsFile();
  const std::string saved = Saved("vostrak.dat");
  ASSERT_EQ(saved.size(), SETTINGS_BLOCK_SIZE);
  EXPECT_EQ(ReadU32(reinterpret_cast<const uint8_t*>(saved.data()) + 0xb0), 0x1234u);
  // The saved file is a full block, so after this load the offsets beyond the first 100 bytes can
  // be read too.
  LoadSettingsFile();
  EXPECT_EQ(GetSettingDword(7, SettingOffset{0xb0}), 0x1234u);
  EXPECT_EQ(std::memcmp(GetSettingBlock(40, fallback, SettingOffset{0x60}), name, sizeof name), 0);
}

TEST_F(SettingsTest, TheLanguageOverrideNeedsSixtyBytes) {
  folder_.Write("vostrak.dat", Block(56));
  LoadSettingsFile();
  EXPECT_EQ(KernelVectors.LanguageOverride, 0u);
  // The override is the dword at offset 56, which needs bytes 56 to 59.
  folder_.Write("vostrak.dat", Block(60));
  LoadSettingsFile();
  EXPECT_EQ(KernelVectors.LanguageOverride, 0x1038u);
}

TEST_F(SettingsTest, SavesOnlyWhenSomethingChanged) {
  folder_.Write("vostrak.dat", Block(200));
  LoadSettingsFile();
  SetSettingDword(0x1010, SettingOffset{0x10});  // the value already stored
  // With the file gone, its reappearance shows whether a save wrote anything.
  fs::remove(folder_.Join("vostrak.dat"));
  SaveSettingsFile();
  EXPECT_FALSE(fs::exists(folder_.Join("vostrak.dat")));
  SetSettingDword(99, SettingOffset{0x10});
  SaveSettingsFile();
  EXPECT_EQ(ReadU32(reinterpret_cast<const uint8_t*>(Saved("vostrak.dat").data()) + 0x10), 99u);
}

TEST_F(SettingsTest, AFileFoundInTheProgramFolderIsWrittenBackThere) {
  folder_.Write("program/vostrak.dat", Block(200));
  const std::u16string program = [&] {
    std::u16string p;
    for (const char c : folder_.Join("program")) p += c == '/' ? u'\\' : char16_t(uint8_t(c));
    return p;
  }();
  char16_t savedProgram[FILE_PATH_UNITS];
  std::memcpy(savedProgram, ProgramDirectory, sizeof savedProgram);
  program.copy(ProgramDirectory, FILE_PATH_UNITS - 1);
  ProgramDirectory[program.size()] = 0;
  LoadSettingsFile();
  SetSettingDword(5, SettingOffset{0});
  SaveSettingsFile();
  // Restored before the checks, so a failing one cannot leave the changed folder to later tests.
  std::memcpy(ProgramDirectory, savedProgram, sizeof savedProgram);
  EXPECT_FALSE(fs::exists(folder_.Join("vostrak.dat")));
  EXPECT_EQ(ReadU32(reinterpret_cast<const uint8_t*>(Saved("program/vostrak.dat").data())), 5u);
}

TEST_F(SettingsTest, WithoutAFileNothingIsKeptOrWritten) {
  LoadSettingsFile();
  // No file was found, so this write is dropped and the later save creates nothing.
  SetSettingDword(5, SettingOffset{0});
  EXPECT_EQ(GetSettingDword(640, SettingOffset{4}), 640u);
  SaveSettingsFile();
  EXPECT_TRUE(fs::is_empty(folder_.Path()));
  // An empty file reads nothing but keeps what is written.
  folder_.Write("vostrak.dat", "");
  LoadSettingsFile();
  EXPECT_EQ(GetSettingDword(640, SettingOffset{4}), 640u);
  SetSettingDword(800, SettingOffset{4});
  SaveSettingsFile();
  EXPECT_EQ(Saved("vostrak.dat").size(), SETTINGS_BLOCK_SIZE);
}

}  // namespace
