/*
 * Runs the file services on real files in a temporary folder and compares their results with what
 * std::filesystem sees there. Paths go in as 16-bit text with backslashes, while the checks use
 * host paths with slashes, and the helpers at the top convert between the two. Failures are judged
 * by their error number and often by the names left in ErrorParameterTexts. The start directory,
 * the current directory and the allowed folders are process-wide state that decides how a name
 * resolves, so the order of calls within a test matters.
 */
#include "platform/file_services.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "host/kernel.h"
#include "platform/clock_locale.h"
#include "platform/error_vectors.h"
#include "platform/program_entry.h"
#include "support/start_folder.h"
#include "support/arena.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Latin-1 text as the system's 16-bit text, and back.
std::u16string Wide(const std::string& text) {
  std::u16string wide;
  // Reading the bytes as unsigned char keeps 0xe9 at 0x00e9; a signed char would extend it to
  // 0xffe9.
  for (const unsigned char c : text) wide += char16_t(c);
  return wide;
}
// For example, "/tmp/x" becomes "\tmp\x", the form in which StartDirectory and ProgramDirectory
// are compared.
std::u16string SystemForm(const std::string& hostPath) {
  std::u16string wide = Wide(hostPath);
  for (char16_t& c : wide)
    if (c == u'/') c = u'\\';
  return wide;
}
// Returns a copy, so a later failure that fills the slot again cannot change a value already
// taken.
std::u16string Parameter(int i) { return ErrorParameterTexts[i]; }

// The system runs in a fresh temporary folder that is its start directory.
class FileTest : public test_support::StartFolderTest {
 protected:
  // Records a failure but still returns the value, so the test goes on after a refused open. Use
  // it where the open must succeed, and call OpenFile directly where an error is expected.
  FileHandle Open(uint32_t mode, const std::u16string& path) {
    const Result<FileHandle> file = OpenFile(mode, path.c_str());
    EXPECT_TRUE(file.Ok()) << "mode " << mode;
    return file.value;
  }
  // The capacity counts bytes and the block counts 16-bit units, hence the division by two; the
  // extra unit covers an odd capacity such as 511. The block starts out without a single NUL, so
  // the end of each name has to come from the service. The record size is expected even when
  // nothing is listed.
  std::vector<std::u16string> List(uint32_t mode, const std::u16string& pattern, uint32_t capacity = 64 * 512) {
    std::vector<char16_t> block(capacity / 2 + 1, u'?');
    const ListingResult listing = ListDirectory(mode, 0, capacity, block.data(), pattern.c_str());
    EXPECT_EQ(listing.recordSize, LISTING_RECORD_BYTES);
    std::vector<std::u16string> names;
    for (uint32_t i = 0; i < listing.count; ++i) names.emplace_back(block.data() + i * LISTING_RECORD_UNITS);
    return names;
  }
};

TEST_F(FileTest, KernelServicesFixTheirFoldersAndTheWorkBuffer) {
  EXPECT_NE(FileWorkBuffer, nullptr);
  EXPECT_EQ(std::u16string(StartDirectory), SystemForm(fs::current_path().string()));
  EXPECT_NE(ComputerName[0], 0);
  EXPECT_EQ(FileVectors.OpenFile, &OpenFile);
  EXPECT_EQ(FileVectors.ListDirectory, &ListDirectory);

  // The command line belongs to the whole process, so it is kept here and put back after the loop.
  const std::string savedLine = host::GetCommandLineA();
  struct Case {
    const char* line;
    std::u16string directory;
  };
  // The program folder comes from the first word of the line: quotes may hold blanks, a program
  // directly under the root gives a lone backslash, and a bare name gives the current directory.
  const Case cases[] = {
      {"\"/opt/my game/vostrak\" /SOUND", u"\\opt\\my game"},
      {"/usr/games/vostrak -ip=\"a b\"", u"\\usr\\games"},
      {"C:\\Spiele\\vostrak.exe", u"C:\\Spiele"},
      {"/vostrak", u"\\"},
      {"vostrak /x", SystemForm(fs::current_path().string())},  // found in the current directory
  };
  for (const Case& c : cases) {
    // Each round starts with a fresh arena, because InitKernelServices runs again in it and sets
    // up its work buffer anew.
    ShutdownMemoryManager();
    ASSERT_TRUE(InitMemoryManagerSized(ARENA_SIZE));
    host::SetCommandLineText(c.line);
    InitKernelServices();
    EXPECT_EQ(std::u16string(ProgramDirectory), c.directory) << c.line;
  }
  host::SetCommandLineText(savedLine.c_str());
}

TEST_F(FileTest, AMissingWorkBufferEndsWithTheFixedMessage) {
  // An arena of 0x10000 = 65536 bytes is too small for the work buffer, so InitKernelServices ends
  // the process itself. The pattern has no leading anchor and therefore allows earlier output on
  // stderr.
  EXPECT_EXIT(
      {
        ShutdownMemoryManager();
        InitMemoryManagerSized(0x10000);
        InitKernelServices();
      },
      ::testing::ExitedWithCode(EXIT_FATAL), "error: IO: initialization failed!\n$");
}

TEST_F(FileTest, OpenModes) {
  folder_.Write("old.bin", "0123456789");
  char buffer[10] = {};

  // Mode 0: an existing file, read only.
  FileHandle file = Open(0, u"old.bin");
  EXPECT_EQ(WriteFileExact(1, "x", file).error, ERROR_FILE_WRITE);
  // Getting all ten bytes also shows that the refused write did not move the file position.
  EXPECT_TRUE(ReadFileExact(10, buffer, file).Ok());
  CloseFile(file);
  Result<FileHandle> missing = OpenFile(0, u"texte\\none.str");
  EXPECT_EQ(missing.error, ERROR_FILE_OPEN);
  // The name is reported as the caller spelled it, not as a resolved host path.
  EXPECT_EQ(Parameter(0), u"texte\\none.str");
  EXPECT_EQ(OpenFile(FILE_MODE_READ_WRITE, u"none.bin").error, ERROR_FILE_OPEN);

  // Mode 4 creates a missing file and keeps an existing one.
  CloseFile(Open(FILE_MODE_OPEN_OR_CREATE, u"new.bin"));
  EXPECT_TRUE(fs::exists(folder_.Join("new.bin")));
  CloseFile(Open(FILE_MODE_OPEN_OR_CREATE, u"old.bin"));
  // Still 10 bytes: opening in this mode must not empty a file that is already there.
  EXPECT_EQ(fs::file_size(folder_.Join("old.bin")), 10u);

  // Mode 8 writes an existing file in place.
  file = Open(FILE_MODE_READ_WRITE, u"old.bin");
  EXPECT_TRUE(WriteFileExact(3, "abc", file).Ok());
  CloseFile(file);
  EXPECT_EQ(test_support::TempFolder::Read(folder_.Join("old.bin")), "abc3456789");

  // Mode 1 replaces the file, may be read meanwhile, not written.
  file = Open(FILE_MODE_CREATE, u"old.bin");
  EXPECT_EQ(fs::file_size(folder_.Join("old.bin")), 0u);
  EXPECT_TRUE(WriteFileExact(2, "hi", file).Ok());
  // Reading beside the writer is allowed, while the open for writing on the next line is refused.
  FileHandle reader = Open(0, u"old.bin");
  EXPECT_EQ(OpenFile(FILE_MODE_READ_WRITE, u"old.bin").error, ERROR_FILE_OPEN);
  // Both handles must be closed before the next step, as an open that shares with nobody would
  // fail beside either of them.
  CloseFile(reader);
  CloseFile(file);

  // Mode 2 shares with nobody, and a refused open cuts nothing off.
  file = Open(FILE_MODE_NO_SHARING, u"old.bin");
  EXPECT_EQ(OpenFile(0, u"old.bin").error, ERROR_FILE_OPEN);
  // This mode normally empties the file, so sharing has to be checked before the content is cut.
  // If the order were reversed, the refused call would still destroy "hi".
  EXPECT_EQ(OpenFile(FILE_MODE_CREATE, u"old.bin").error, ERROR_FILE_OPEN);
  CloseFile(file);
  EXPECT_EQ(test_support::TempFolder::Read(folder_.Join("old.bin")), "hi");
  // Opens again without trouble, so closing the handle has also lifted the exclusive hold.
  CloseFile(Open(0, u"old.bin"));

  // A folder is no file.
  fs::create_directory(folder_.Join("dir"));
  // POSIX lets a directory be opened for reading, so a plain open would succeed here; the service
  // has to look at the file type itself.
  EXPECT_EQ(OpenFile(0, u"dir").error, ERROR_FILE_OPEN);
}

TEST_F(FileTest, ReadsWritesAndSeeksAreExact) {
  folder_.Write("data.bin", std::string(200, 'd'));
  FileHandle file = Open(FILE_MODE_READ_WRITE, u"data.bin");
  char buffer[16];

  EXPECT_EQ(GetFileLength(file).value, 200u);
  EXPECT_EQ(SeekFile(SEEK_FROM_END, -5, file).value, 195u);
  // Only 200 - 195 = 5 bytes are left, and a read that cannot deliver all 10 is a failure, not a
  // short success.
  const Status shortRead = ReadFileExact(10, buffer, file);
  EXPECT_TRUE(shortRead.Failed());
  EXPECT_EQ(shortRead.error, ERROR_FILE_READ);

  // Seeking from the start makes the following values independent of where the short read left the
  // position.
  EXPECT_EQ(SeekFile(SEEK_FROM_START, 10, file).value, 10u);
  EXPECT_EQ(SeekFile(SEEK_FROM_CURRENT, 5, file).value, 15u);
  EXPECT_EQ(TellFile(file).value, 15u);
  // A position before the start and an unknown origin (3) are both refused with the seek error.
  EXPECT_EQ(SeekFile(SEEK_FROM_START, -1, file).error, ERROR_FILE_SEEK);
  EXPECT_EQ(SeekFile(3, 0, file).error, ERROR_FILE_SEEK);

  // Writing 0 bytes cuts the file off where it stands.
  EXPECT_EQ(SeekFile(SEEK_FROM_START, 100, file).value, 100u);
  // The buffer may be null because no byte is read from it; the call only sets the end of the
  // file, here from 200 down to 100.
  EXPECT_TRUE(WriteFileExact(0, nullptr, file).Ok());
  EXPECT_EQ(GetFileLength(file).value, 100u);
  CloseFile(file);
  EXPECT_EQ(fs::file_size(folder_.Join("data.bin")), 100u);

  // A closed handle: every operation fails with its number.
  EXPECT_EQ(GetFileLength(file).error, 0u);
  EXPECT_TRUE(GetFileLength(file).Failed());
  EXPECT_TRUE(TellFile(file).Failed());
  EXPECT_EQ(ReadFileExact(1, buffer, file).error, ERROR_FILE_READ);
  EXPECT_EQ(WriteFileExact(1, buffer, file).error, ERROR_FILE_WRITE);
  // Cutting off needs a valid handle as well, so a length of 0 is no shortcut to success.
  EXPECT_EQ(WriteFileExact(0, buffer, file).error, ERROR_FILE_WRITE);
}

TEST_F(FileTest, AShortWriteIsErrorSeven) {
  // A file size limit lets the disk take only part of the bytes.
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        FileHandle file = OpenFile(FILE_MODE_CREATE, u"big.bin").value;
        rlimit limit;
        limit.rlim_cur = 100;
        limit.rlim_max = RLIM_INFINITY;
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string bytes(300, 'b');
        std::exit(int(WriteFileExact(300, bytes.data(), file).error));
      },
      ::testing::ExitedWithCode(int(ERROR_FILE_WRITE_INCOMPLETE)), "");
}

TEST_F(FileTest, DeleteRenameAndCopy) {
  folder_.Write("a.sav", "first");
  folder_.Write("b.sav", "second");
  EXPECT_TRUE(RenameFileByName(u"b.sav", u"a.sav").Ok());  // replaces
  EXPECT_EQ(test_support::TempFolder::Read(folder_.Join("a.sav")), "second");
  EXPECT_FALSE(fs::exists(folder_.Join("b.sav")));
  // The earlier rename used up b.sav, so the source is missing now. A failed rename reports both
  // names, source in slot 0 and target in slot 1.
  EXPECT_EQ(RenameFileByName(u"b.sav", u"c.sav").error, ERROR_FILE_OPEN);
  EXPECT_EQ(Parameter(0), u"b.sav");
  EXPECT_EQ(Parameter(1), u"c.sav");

  EXPECT_TRUE(CopyFileByName(u"a.sav", u"c.sav").Ok());
  EXPECT_EQ(test_support::TempFolder::Read(folder_.Join("c.sav")), "second");
  EXPECT_EQ(CopyFileByName(u"none.sav", u"d.sav").error, ERROR_FILE_OPEN);

  // The file on disk is a.sav; deleting finds names without regard to case, as opening does.
  EXPECT_TRUE(DeleteFileByName(u"A.SAV").Ok());
  EXPECT_FALSE(fs::exists(folder_.Join("a.sav")));
  const Status again = DeleteFileByName(u"a.sav");
  EXPECT_EQ(again.error, ERROR_FILE_OPEN);
  EXPECT_EQ(Parameter(0), u"a.sav");
  fs::create_directory(folder_.Join("dir"));
  EXPECT_EQ(DeleteFileByName(u"dir").error, ERROR_FILE_OPEN);
}

TEST_F(FileTest, DirectoriesAreCreatedEnteredAndRemoved) {
  fs::create_directory(folder_.Join("a"));
  // Without the parents flag only the last level may be created. Here a exists but a\b does not,
  // so the call fails and must leave nothing behind.
  const Status flat = CreateDirectoryPath(0, u"a\\b\\c");
  EXPECT_EQ(flat.error, ERROR_FILE_WRITE);
  EXPECT_EQ(Parameter(0), u"a\\b\\c");
  EXPECT_FALSE(fs::exists(folder_.Join("a/b")));

  EXPECT_TRUE(CreateDirectoryPath(CREATE_DIRECTORY_PARENTS, u"a\\b\\c").Ok());
  EXPECT_TRUE(fs::is_directory(folder_.Join("a/b/c")));
  EXPECT_TRUE(CreateDirectoryPath(CREATE_DIRECTORY_PARENTS, u"x\\y").Ok());  // no level exists
  EXPECT_TRUE(fs::is_directory(folder_.Join("x/y")));
  // A folder that already exists is an error with either flag, so a caller who merely wants it to
  // be there has to allow for this failure.
  for (const uint32_t flags : {0u, CREATE_DIRECTORY_PARENTS}) {
    const Status exists = CreateDirectoryPath(flags, u"a\\b\\c");
    EXPECT_EQ(exists.error, ERROR_FILE_WRITE);
    EXPECT_EQ(Parameter(0), u"a\\b\\c");
  }

  EXPECT_TRUE(SetCurrentDir(u"A\\B").Ok());
  char16_t here[FILE_PATH_UNITS];
  ASSERT_TRUE(GetCurrentDir(here).Ok());
  // The call said A\B, but the current directory is reported in the spelling found on disk.
  EXPECT_EQ(std::u16string(here), std::u16string(StartDirectory) + u"\\a\\b");
  EXPECT_EQ(SetCurrentDir(u"nowhere").error, ERROR_DIRECTORY_ENTER);
  // The relative names below count from the start directory, so the way back must come before
  // them.
  RestoreStartDirectory();
  ASSERT_TRUE(GetCurrentDir(here).Ok());
  EXPECT_EQ(std::u16string(here), std::u16string(StartDirectory));

  // The folder a\b still holds c, and removal does not work recursively; the contents have to go
  // first.
  EXPECT_EQ(RemoveDirectoryByName(u"a\\b").error, ERROR_DIRECTORY_REMOVE);  // not empty
  EXPECT_TRUE(RemoveDirectoryByName(u"a\\b\\c").Ok());
  EXPECT_FALSE(fs::exists(folder_.Join("a/b/c")));
}

TEST_F(FileTest, ListingsFollowTheWildcardRulesAndSortWithoutCase) {
  for (const char* name : {"readme", "a.txt", "B.TXT", "c.txt2", "ab.dat", "a.b.c", "_x"}) folder_.Write(name, "");
  // Folders and files share one directory here, so each listing mode must leave out the other
  // kind.
  for (const char* name : {"b", "A", "c"}) fs::create_directory(folder_.Join(name));
  folder_.Write("Sub/Deep.Txt", "");

  using Names = std::vector<std::u16string>;
  // The entries "." and ".." are not listed, although *.* would match them.
  EXPECT_EQ(List(LIST_DIRECTORIES, u"*.*"), (Names{u"A", u"b", u"c", u"Sub"}));
  struct Case {
    std::u16string pattern;
    Names names;
  };
  // The sort compares lower-case forms: '_' (0x5f) lies before 'a' (0x61) but after 'A' (0x41), so
  // folding to upper case would put _x last. Patterns must cover the whole name, which keeps
  // c.txt2 out of *.txt, and '*' may run across dots, so *.c finds a.b.c.
  const Case cases[] = {
      {u"*.*", {u"_x", u"a.b.c", u"a.txt", u"ab.dat", u"B.TXT", u"c.txt2", u"readme"}},
      {u"*", {u"_x", u"a.b.c", u"a.txt", u"ab.dat", u"B.TXT", u"c.txt2", u"readme"}},
      {u"*.", {u"_x", u"readme"}},               // names without a dot
      {u"*.txt", {u"a.txt", u"B.TXT"}},
      {u"?.txt", {u"a.txt", u"B.TXT"}},
      {u"a?.dat", {u"ab.dat"}},
      {u"readme?", {u"readme"}},                // '?' may match nothing at the end
      {u"*.c", {u"a.b.c"}},
      {u"A.TXT", {u"a.txt"}},
      {u"sub\\*.txt", {u"Deep.Txt"}},            // folders found without case too
      {u"none*", {}},
      {u"missing\\*.*", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(List(LIST_FILES, c.pattern), c.names) << std::string(c.pattern.begin(), c.pattern.end());

  // 1000 bytes hold one record; further names are dropped.
  EXPECT_EQ(List(LIST_FILES, u"*.txt", 1000).size(), 1u);
  // One byte short of a record of 512 bytes, so nothing may be written.
  EXPECT_EQ(List(LIST_FILES, u"*.txt", 511), Names{});
  EXPECT_EQ(List(LIST_VOLUME_LABEL, u"C:\\*.*"), Names{});  // no drives on this host
  // An unknown mode gives an empty listing, since ListingResult is checked here for a count and
  // not for an error.
  EXPECT_EQ(List(3, u"*.*"), Names{});
}

TEST_F(FileTest, NamesAreFoundWithoutCaseAndWrittenAsLatin1InUtf8) {
  folder_.Write("Data/Sub/File.TXT", "found");
  // Each part of the path is matched on its own, so Data, Sub and File.TXT are all found under
  // another case.
  FileHandle file = Open(0, u"data\\SUB\\file.txt");
  char buffer[5];
  EXPECT_TRUE(ReadFileExact(5, buffer, file).Ok());
  EXPECT_EQ(std::string(buffer, 5), "found");
  CloseFile(file);

  // A new file joins the folder that exists under another case.
  CloseFile(Open(FILE_MODE_CREATE, u"DATA\\new.bin"));
  EXPECT_TRUE(fs::exists(folder_.Join("Data/new.bin")));
  EXPECT_FALSE(fs::exists(folder_.Join("DATA")));

  // An exact match wins over one that differs in case.
  folder_.Write("x", "lower");
  folder_.Write("X", "upper");
  file = Open(0, u"X");
  EXPECT_TRUE(ReadFileExact(5, buffer, file).Ok());
  EXPECT_EQ(std::string(buffer, 5), "upper");
  CloseFile(file);

  CloseFile(Open(FILE_MODE_CREATE, u"caf\u00e9.txt"));
  EXPECT_TRUE(fs::exists(folder_.Join("caf\xc3\xa9.txt")));
  // The pattern has a capital É (0xc9) and the file a small é (0xe9), so ignoring case has to go
  // beyond ASCII.
  EXPECT_EQ(List(LIST_FILES, u"CAF\u00c9.*"), std::vector<std::u16string>{u"caf\u00e9.txt"});
  folder_.Write("\xe4\xb8\x80.txt", "");  // beyond Latin-1: cannot be named, so not listed
  // The name just written is one character before ".txt" and would match this pattern if it were
  // listed.
  EXPECT_EQ(List(LIST_FILES, u"?.txt"), std::vector<std::u16string>{});
}

TEST_F(FileTest, NamesThatLeaveTheGameFoldersAreRefused) {
  fs::create_directory(folder_.Join("inside"));
  folder_.Write("inside/ok.txt", "ok");
  const std::u16string outside = SystemForm(fs::temp_directory_path().string());
  // The names fail for different reasons: climbing above the start folder, absolute paths
  // elsewhere, a drive or stream colon, a control character, a character beyond Latin-1, a
  // wildcard, no text at all, and 256 units where 255 is the longest allowed.
  const std::u16string refused[] = {
      u"..\\secret.txt", u"inside\\..\\..\\secret.txt", u"..", u"\\etc\\passwd", outside + u"\\x.txt",
      u"C:\\Windows\\win.ini", u"c:x", u"ok.txt:stream", u"bad\x01name", u"wide\u4e00.txt", u"a*b", u"",
      std::u16string(256, u'n'),
  };
  for (const std::u16string& name : refused) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    // The creating mode is used on purpose, as a name that slipped through would leave a file
    // behind.
    const Result<FileHandle> opened = OpenFile(FILE_MODE_CREATE, name.c_str());
    EXPECT_TRUE(opened.Failed());
    EXPECT_EQ(opened.error, ERROR_FILE_OPEN);
    EXPECT_EQ(DeleteFileByName(name.c_str()).error, ERROR_FILE_OPEN);
    // A refused name gives ERROR_FILE_OPEN, whereas a proper name that merely does not exist gave
    // ERROR_DIRECTORY_ENTER in the directory test.
    EXPECT_EQ(SetCurrentDir(name.c_str()).error, ERROR_FILE_OPEN);
    EXPECT_EQ(CreateDirectoryPath(CREATE_DIRECTORY_PARENTS, name.c_str()).error, ERROR_FILE_OPEN);
    // The source exists, so the failure can come only from the target name; the check after the
    // loop shows that the source was left in place.
    EXPECT_EQ(RenameFileByName(u"inside\\ok.txt", name.c_str()).error, ERROR_FILE_OPEN);
    EXPECT_EQ(CopyFileByName(name.c_str(), u"copy.txt").error, ERROR_FILE_OPEN);
  }
  // A listing has no error to return, so a refused folder looks the same as an empty one.
  EXPECT_EQ(List(LIST_FILES, u"..\\*.*"), std::vector<std::u16string>{});
  EXPECT_TRUE(fs::exists(folder_.Join("inside/ok.txt")));

  // Absolute names below the start directory are the game's own.
  const std::u16string own = std::u16string(StartDirectory) + u"\\inside\\ok.txt";
  CloseFile(Open(0, own));
  EXPECT_TRUE(SetCurrentDir(StartDirectory).Ok());
  // A folder allowed later (a configured one) opens too.
  EXPECT_EQ(AllowGameFolder(u"relative").error, ERROR_FILE_OPEN);
  test_support::TempFolder configured;
  configured.Write("movie.flm", "m");
  const std::u16string configuredForm = SystemForm(configured.Path());
  // The same path is tried before and after AllowGameFolder, so the later success must come from
  // that call.
  EXPECT_EQ(OpenFile(0, (configuredForm + u"\\movie.flm").c_str()).error, ERROR_FILE_OPEN);
  ASSERT_TRUE(AllowGameFolder(configuredForm.c_str()).Ok());
  CloseFile(Open(0, configuredForm + u"\\movie.flm"));
}

// Started from the root (as a launcher or a service starts it), the start
// directory has no components: it must not admit every absolute name.
TEST_F(FileTest, AStartFromTheRootAdmitsNoAbsoluteNameBeyondTheProgramFolder) {
  folder_.Write("own.txt", "own");
  const std::string program = folder_.Join("vostrak");
  host::SetCommandLineText(program.c_str());
  // The current directory and the command line must both be set before InitKernelServices, which
  // derives the start and program folders from them.
  fs::current_path("/");
  InitKernelServices();
  host::SetCommandLineText("");
  EXPECT_EQ(std::u16string(StartDirectory), u"\\");
  for (const char16_t* name : {u"\\etc\\hostname", u"\\etc\\passwd", u"\\"}) {
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
    EXPECT_EQ(OpenFile(0, name).error, ERROR_FILE_OPEN);
    EXPECT_EQ(SetCurrentDir(name).error, ERROR_FILE_OPEN);
  }
  // Relative names and the program folder still work.
  CloseFile(Open(0, u"etc\\hostname"));
  CloseFile(Open(0, SystemForm(folder_.Join("own.txt"))));
  // A configured root folder admits nothing either.
  ASSERT_TRUE(AllowGameFolder(u"\\").Ok());
  EXPECT_EQ(OpenFile(0, u"\\etc\\hostname").error, ERROR_FILE_OPEN);
}

TEST(ValidateFileName, RulesOfTheFileServiceByMode) {
  // 255 units is the longest valid name; one more is refused below.
  const std::u16string longest(255, u'a');
  // The validator judges the text alone, so no fixture or folder is needed. The two flags are
  // independent: one admits separators, the other wildcards, and dir\* needs both. Even with paths
  // allowed, each part must be non-empty and not "..", which rules out a leading, trailing or
  // doubled separator.
  struct Case {
    uint32_t mode;
    std::u16string name;
    bool valid;
  } const cases[] = {
      {0, u"save01", true},
      {0, u"Spiel \u00e4\u00fc\u00ff.sve", true},
      {0, u"", false},
      {0, u"c:save", false},
      {0, u"a:", false},
      {0, u"..", false},
      {0, u".", true},
      {0, u"a<b", false},
      {0, u"a>b", false},
      {0, u"a\"b", false},
      {0, u"a|b", false},
      {0, u"tab\tname", false},
      {0, u"wide\u0100", false},
      {0, longest, true},
      {0, longest + u"a", false},
      {0, u"dir\\file", false},
      {FILE_NAME_PATHS, u"dir\\file", true},
      {FILE_NAME_PATHS, u"dir/file", true},
      {FILE_NAME_PATHS, u"dir\\..\\file", false},
      {FILE_NAME_PATHS, u"\\root", false},
      {FILE_NAME_PATHS, u"dir\\", false},
      {FILE_NAME_PATHS, u"a\\\\b", false},
      {0, u"*.sve", false},
      {FILE_NAME_WILDCARDS, u"*.sve", true},
      {FILE_NAME_WILDCARDS, u"save??", true},
      {FILE_NAME_WILDCARDS, u"dir\\*", false},
      {FILE_NAME_PATHS | FILE_NAME_WILDCARDS, u"dir\\*", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ValidateFileName(c.mode, c.name.c_str()), c.valid)
        << std::string(c.name.begin(), c.name.end()) << " mode " << c.mode;
  // A null name is answered with false, so callers need not test for it first.
  EXPECT_FALSE(ValidateFileName(0, nullptr));
}

}  // namespace
