/*
 * Checks how a failed Status becomes a message and ends the process, and that a successful one
 * passes through without effect. The vectors, hook tables and parameter texts are globals, so the
 * fixture saves the hooks, empties the texts and installs the exit vectors before each test. Tests
 * of the exit itself run in a child process, where stderr and the exit code are the evidence, and
 * what the child changes does not reach the parent.
 */
#include "platform/error_vectors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/program_entry.h"
#include "platform/startup_services.h"

namespace {

class ErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The threadsafe style starts the test program anew for a death test instead of only forking,
    // so the child runs this SetUp as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    savedHooks_ = ErrorTextHooks;
    savedProgram_ = ProgramHooks;
    // An empty text counts as no parameter and is left out of the message, so leftovers of another
    // test would show up in it.
    for (auto& text : ErrorParameterTexts) text[0] = 0;
    InitFatalErrorExit();
  }
  void TearDown() override {
    ErrorTextHooks = savedHooks_;
    ProgramHooks = savedProgram_;
    for (auto& text : ErrorParameterTexts) text[0] = 0;
  }
  // The copy includes the NUL and checks no length, so the text must fit its slot; 255 units plus
  // the NUL is the longest used here.
  static void SetParameter(int i, const std::u16string& text) {
    std::memcpy(ErrorParameterTexts[i], text.c_str(), (text.size() + 1) * sizeof(char16_t));
  }
  static std::string Message(const Status& outcome) {
    char text[ERROR_MESSAGE_BYTES];
    FormatErrorMessage(outcome, text, sizeof text);
    return text;
  }
  ErrorTextHookTable savedHooks_;
  ProgramHookTable savedProgram_;
};

TEST_F(ErrorTest, InitPutsTheFatalExitIntoAllThreeVectors) {
  // Emptied first, since SetUp has already filled the vectors and the checks would pass without
  // the call below.
  ErrorVectors = {};
  InitFatalErrorExit();
  EXPECT_EQ(ErrorVectors.FatalErrorVector, &FatalErrorExit);
  EXPECT_EQ(ErrorVectors.ReportErrorVector, &FatalErrorExit);
  EXPECT_EQ(ErrorVectors.ThirdErrorVector, &FatalErrorExit);
}

TEST_F(ErrorTest, SuccessChangesNothing) {
  SetParameter(0, u"kept");
  int callerValue = 7;
  FatalErrorVector(Success());
  const Status reported = ReportErrorVector(Success());
  EXPECT_TRUE(reported.Ok());
  EXPECT_TRUE(ErrorVectors.FatalErrorVector(Success()).Ok());
  EXPECT_EQ(std::u16string(ErrorParameterTexts[0]), u"kept");
  EXPECT_EQ(callerValue, 7);
}

TEST_F(ErrorTest, WithoutErrorTextsTheMessageIsTheNumberAndItsParameters) {
  // The number appears in hexadecimal, with at least two digits as "0x08" further down shows.
  EXPECT_EQ(Message(Failure(0x51)), "error 0x51");
  SetParameter(0, u"WINMM");
  EXPECT_EQ(Message(Failure(0x11)), "error 0x11: WINMM");
  SetParameter(0, u"timeKillEvent");
  SetParameter(1, u"WINMM");
  EXPECT_EQ(Message(Failure(0x10)), "error 0x10: timeKillEvent, WINMM");
  // Slot 2 is still empty here, so the message goes from slot 1 to slot 3 without a doubled comma.
  SetParameter(3, u"caf\u00e9\u4e00");  // beyond Latin-1 is dropped
  EXPECT_EQ(Message(Failure(0x10)), "error 0x10: timeKillEvent, WINMM, caf\xe9");
  // A ready text stands alone; control units and units above 0xff are dropped.
  EXPECT_EQ(Message(FailureText(u"disk\x01 full\u4e00")), "disk full");

  // Four full parameters overflow 1024 bytes: cut to 1023.
  const std::u16string full(255, u'x');
  // The whole message would take 12 + 4 * 255 + 3 * 2 = 1038 characters, and one byte of the
  // buffer is kept for the NUL.
  for (int i = 0; i < 4; ++i) SetParameter(i, full);
  const std::string cut = Message(Failure(0x14));
  EXPECT_EQ(cut.size(), ERROR_MESSAGE_BYTES - 1);
  EXPECT_EQ(cut.substr(0, 17), "error 0x14: xxxxx");
}

TEST_F(ErrorTest, TheErrorTextHookSuppliesTheMessage) {
  ErrorTextHooks.FormatErrorText = [](const Status& outcome, char* destination, uint32_t capacity) {
    // Returning false hands the message back to the built-in form, which 0x34 shows below.
    if (outcome.error != 0x33) return false;  // only this one has a text
    std::snprintf(destination, capacity, "no such text");
    return true;
  };
  EXPECT_EQ(Message(Failure(0x33)), "no such text");
  EXPECT_EQ(Message(Failure(0x34)), "error 0x34");
}

TEST_F(ErrorTest, FailingToLoadTheErrorTextsEndsWithTheFixedMessage) {
  // The exit happens inside InitFatalErrorExit. No error text can be relied on at that point, so
  // the message is a fixed one instead of a number.
  ErrorTextHooks.LoadErrorTexts = [] { return Failure(ERROR_FILE_OPEN); };
  EXPECT_EXIT(InitFatalErrorExit(), ::testing::ExitedWithCode(EXIT_FATAL),
              "^error: IO: initialization failed!\n$");
  ErrorTextHooks.LoadErrorTexts = [] { return Success(); };
  InitFatalErrorExit();
  EXPECT_EQ(ErrorVectors.FatalErrorVector, &FatalErrorExit);
}

// The order the fatal exit runs in is visible on stderr: the services stop,
// then the message shows, then the process ends with a non-zero code.
void ReportStops() {
  // The hooks write to stderr because EXPECT_EXIT matches its pattern against that stream.
  ProgramHooks.ShutdownWindowSystem = [] { std::fprintf(stderr, "window system stopped\n"); };
  ProgramHooks.ShutdownDisplayDriver = [] { std::fprintf(stderr, "display stopped\n"); };
}

TEST_F(ErrorTest, AFatalErrorShutsDownShowsTheMessageAndEndsNonZero) {
  // The exit with 42 is reached only if the fatal call returns, and that code then fails the test.
  // The anchors ^ and $ make the pattern cover the whole output, so an extra or repeated line
  // fails too.
  EXPECT_EXIT(
      {
        ReportStops();
        SetParameter(0, u"WINMM");
        FatalErrorVector(Failure(ERROR_LIBRARY_LOAD));
        std::exit(42);
      },
      ::testing::ExitedWithCode(EXIT_FATAL), "^window system stopped\ndisplay stopped\nerror 0x11: WINMM\n$");
}

TEST_F(ErrorTest, ReportBeforeTheWindowSystemEndsLikeTheFatalExit) {
  EXPECT_EXIT(
      {
        ReportStops();
        IgnoreFailure(ReportErrorVector(Failure(ERROR_FILE_WRITE)));
        std::exit(42);
      },
      ::testing::ExitedWithCode(EXIT_FATAL), "^window system stopped\ndisplay stopped\nerror 0x08\n$");
}

TEST_F(ErrorTest, TheMessageIsBoundBeforeTheShutdownChangesTheParameters) {
  // The hook overwrites slot 0 during the shutdown, yet the old text must appear, so the message
  // has to be built before the hooks run. The dot in the pattern stands for the backslash.
  EXPECT_EXIT(
      {
        ProgramHooks.ShutdownWindowSystem = [] { SetParameter(0, u"changed"); };
        SetParameter(0, u"texte\\error.str");
        FatalErrorVector(Failure(ERROR_FILE_OPEN));
      },
      ::testing::ExitedWithCode(EXIT_FATAL), "^error 0x01: texte.error.str\n$");
}

TEST_F(ErrorTest, AFatalErrorDuringTheShutdownEndsWithItsOwnMessage) {
  // The hook raises a fatal error from within the shutdown. An exit that simply ran the hooks
  // again would recurse without end; one message line and a normal end of the process are
  // expected.
  EXPECT_EXIT(
      {
        ProgramHooks.ShutdownWindowSystem = [] { FatalErrorVector(Failure(ERROR_TABLE_FULL)); };
        FatalErrorVector(Failure(ERROR_OUT_OF_MEMORY));
      },
      ::testing::ExitedWithCode(EXIT_FATAL), "^error 0x14\n$");
}

TEST_F(ErrorTest, TheFixedMessagesEndInOrderToo) {
  // This exit takes a ready text instead of a Status but must stop the services in the same order
  // before showing it.
  EXPECT_EXIT(
      {
        ReportStops();
        FatalFixedMessageExit(HEAP_FAILURE_MESSAGE);
      },
      ::testing::ExitedWithCode(EXIT_FATAL),
      "^window system stopped\ndisplay stopped\nerror: HEAP: cannot allocate heap memory! Please check your "
      "swap-file.\n$");
}

}  // namespace
