// The data tools on damaged input, as a person would run them: sizes in the
// files that no data backs are refused with a message, never allocated.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../../tools/gfxtool/gfx_writer.h"
#include "platform/bytes.h"
#include "support/temp_folder.h"

namespace {

using test_support::TempFolder;

// The defaults are what a failed start leaves behind: exit code -1, which none of the tests
// expects, and signal 0 for a tool that was not killed.
struct ToolRun {
  int exitCode = -1;
  int signal = 0;
  std::string output;
};

// The command goes through the shell, with the tool looked up in the build folder. popen passes on
// standard output only, so 2>&1 is needed to catch the error messages too. A shell may report a
// killed tool as exit code 128 plus the signal number instead of dying by the signal itself, which
// is why callers check both fields.
ToolRun RunTool(const std::string& commandLine) {
  ToolRun run;
  const std::string command = std::string(VOSTRAK_BINARY_DIR) + "/" + commandLine + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  // pclose waits for the command to end and returns its wait status. The pipe is read to its end
  // first, as a tool still writing to a closed pipe could be ended by SIGPIPE.
  const int status = pclose(pipe);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

// Builds a valid set of two 2 x 2 frames, then overwrites only the size in the second frame's
// table entry. The pixel data stays that of 2 x 2, so a larger size has nothing behind it.
std::string GfxWithFrameSize(uint32_t width, uint32_t height) {
  gfxwriter::ImageSet set;
  set.Frames.push_back(gfxwriter::Frame::Argb(2, 2, std::vector<uint32_t>(4, 0xff102030)));
  set.Frames.push_back(gfxwriter::Frame::Argb(2, 2, std::vector<uint32_t>(4, 0xff405060)));
  std::vector<uint8_t> bytes = gfxwriter::WriteGfx(set);
  uint8_t* entry = bytes.data() + ReadU32(bytes.data() + GFX_FRAME_TABLE_OFFSET) + sizeof(GfxFrame);
  WriteU32(entry + 0x0, width);
  WriteU32(entry + 0x4, height);
  return std::string(bytes.begin(), bytes.end());
}

TEST(Tools, GfxtoolRefusesFrameSizesNoDataBacks) {
  TempFolder folder;
  // The control case: the same builder with the true size must pass, so that the refusals below
  // can come only from the size.
  folder.Write("good.gfx", GfxWithFrameSize(2, 2));
  const ToolRun good = RunTool("gfxtool sheet " + folder.Join("good.gfx") + " " + folder.Join("good.png"));
  EXPECT_EQ(good.exitCode, 0) << good.output;

  // The first two give 0xfffffffc pixels, whose size at four bytes each no longer fits 32 bits.
  // The third gives 0xa00000000, whose low 32 bits are zero, so a 32-bit product would look like
  // an empty frame. The last is only 16386 pixels, but one side is just past 0x2000.
  const struct {
    uint32_t width, height;
  } cases[] = {{0x7ffffffe, 2}, {2, 0x7ffffffe}, {0x00a0'0000, 0x1000}, {0x2001, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    folder.Write("bad.gfx", GfxWithFrameSize(c.width, c.height));
    for (const std::string& command : {"gfxtool sheet " + folder.Join("bad.gfx") + " " + folder.Join("bad.png"),
                                       "gfxtool topng " + folder.Join("bad.gfx") + " 1 " + folder.Join("one.png")}) {
      const ToolRun run = RunTool(command);
      EXPECT_EQ(run.signal, 0) << command << "\n" << run.output;
      EXPECT_EQ(run.exitCode, 1) << command << "\n" << run.output;
      EXPECT_NE(run.output.find("gfxtool: "), std::string::npos) << run.output;
    }
  }
}

TEST(Tools, SamtoolRefusesARateThatAsksForMoreThanASoundHolds) {
  TempFolder folder;
  // That is 5,242,880 samples of two bytes, and at 1 Hz as many seconds, about 60 days of sound
  // from a modest file.
  const uint32_t dataBytes = 10u << 20;  // 10 MB of 16-bit mono at 1 Hz
  std::vector<uint8_t> wav(44 + dataBytes, 0);
  auto put = [&](size_t at, const char* tag) { std::copy(tag, tag + 4, wav.begin() + long(at)); };
  put(0, "RIFF");
  WriteU32(wav.data() + 4, uint32_t(wav.size() - 8));
  put(8, "WAVE");
  put(12, "fmt ");
  WriteU32(wav.data() + 16, 16);
  WriteU16(wav.data() + 20, 1);  // linear PCM
  WriteU16(wav.data() + 22, 1);  // mono
  WriteU32(wav.data() + 24, 1);  // 1 Hz
  // Bytes per second and bytes per sample frame agree with the rate and format above, so the
  // header gives no other reason for a refusal.
  WriteU32(wav.data() + 28, 2);
  WriteU16(wav.data() + 32, 2);
  WriteU16(wav.data() + 34, 16);
  put(36, "data");
  WriteU32(wav.data() + 40, dataBytes);
  folder.Write("slow.wav", std::string(wav.begin(), wav.end()));
  const ToolRun run = RunTool("samtool encode " + folder.Join("slow.wav") + " " + folder.Join("slow.sam"));
  EXPECT_EQ(run.signal, 0) << run.output;
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("samtool: "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("too long"), std::string::npos) << run.output;
}

}  // namespace

namespace {

// Each source goes from text to binary, back to text, and through both once more. The two dumps
// are compared with each other and not with the source, whose spacing and layout the tool need not
// keep.
TEST(Tools, CattoolWritesWhatItReadsBackAndRefusesACampaignTheGameWouldRefuse) {
  TempFolder folder;
  struct Case {
    const char* kind;
    std::string source;
  } cases[] = {
      {"levels", "level test01. 0 0 1 0 1-2 S\nlevel b_2 3 4 307 2 - L\n"},
      {"campaigns", "campaign feldzug1 0 2 S\n"},
      {"campaign", "first-level 1\nentry 1 test01\n  next 2 -1 -1 -1 -1 -1 -1 -1\n  circle 3 10 -20 300 40 50\n"
                   "  carry 0x3\nentry 2 test02.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    folder.Write(std::string(c.kind) + ".txt", c.source);
    const std::string first = folder.Join(std::string(c.kind) + ".bin"), second = folder.Join(std::string(c.kind) + "2.bin");
    ASSERT_EQ(RunTool(std::string("cattool ") + c.kind + " " + folder.Join(std::string(c.kind) + ".txt") + " " + first).exitCode, 0);
    const ToolRun text = RunTool(std::string("cattool --text ") + c.kind + " " + first);
    ASSERT_EQ(text.exitCode, 0);
    folder.Write(std::string(c.kind) + "2.txt", text.output);
    ASSERT_EQ(RunTool(std::string("cattool ") + c.kind + " " + folder.Join(std::string(c.kind) + "2.txt") + " " + second).exitCode, 0);
    EXPECT_EQ(RunTool(std::string("cattool --text ") + c.kind + " " + second).output, text.output);
  }
  // A field dropped by the first write would be missing from both dumps and they would still
  // agree, so one line of the source is looked for directly.
  EXPECT_NE(RunTool("cattool --text levels " + folder.Join("levels.bin")).output.find("level b_2 3 4 307 2 - L"),
            std::string::npos);
  // The first level is 9 but the only entry is 1.
  folder.Write("nofirst.txt", "first-level 9\nentry 1 test01\n");
  const ToolRun refused = RunTool("cattool campaign " + folder.Join("nofirst.txt") + " " + folder.Join("nofirst.cgn"));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.output.find("does not pass"), std::string::npos);
  // In the file the name reads ..\x, which would lead out of the level folder. The first level
  // does have its entry here, so the name is the only difference that matters.
  folder.Write("climb.txt", "first-level 1\nentry 1 ..\\x\n");
  EXPECT_EQ(RunTool("cattool campaign " + folder.Join("climb.txt") + " " + folder.Join("climb.cgn")).exitCode, 1);
}

}  // namespace
