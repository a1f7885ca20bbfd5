/*
 * Checks the exception layer through what a caller sees: the thrown class, its message and its
 * error code, the text of reports, and the recorded message boxes. Tests that expect or rule out a
 * box hold a MessageBoxRecorder while the code runs and then read its Boxes. AssertCallback and
 * InOutRes are shared beyond a single test, so the callback is cleared after use and InOutRes is
 * set just before the calls whose result depends on it. The tests on unhandled errors run in a
 * child process, because the handler ends the program.
 */
#include "base/qzExceptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "support/MessageBoxRecorder.h"

namespace zel::base {
namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
  // The size test must come first: the sizes are unsigned, so with a tail longer than the text the
  // subtraction would wrap to a huge offset.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Assertions, MessageNamesFileAndLine) {
  test::MessageBoxRecorder boxes;
  int line = 0;
  try {
    // The expected number is that of the Assert right below, so the two lines must stay adjacent.
    line = __LINE__ + 1;
    Assert(false, "index out of range");
    FAIL();
  } catch (const EAbort& e) {
    EXPECT_EQ(std::string(e.what()), "Asseertion with message: 'index out of range' (qzExceptionsTest.cpp, line: " +
                                         std::to_string(line) + ")");
  }
  try {
    Assert(false);
    FAIL();
  } catch (const EAbort& e) {
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". File and line stay unchecked here.
    EXPECT_EQ(std::string(e.what()).rfind("Asseertion with message: 'Assertion failure' (", 0), 0u);
  }
  Assert(true, "never");
  EXPECT_TRUE(boxes.Boxes.empty());
}

std::string gCallbackMessage;
int gCallbackLine = 0;

TEST(Assertions, CallbackRunsAfterOutput) {
  // The lambda captures nothing and passes its values out through the two globals above.
  AssertCallback = [](const std::string& message, const char*, int line) {
    gCallbackMessage = message;
    gCallbackLine = line;
  };
  EXPECT_THROW(AssertFail("checked"), EAbort);
  // Cleared before the checks, so that assertions in later tests do not call this lambda.
  AssertCallback = nullptr;
  EXPECT_EQ(gCallbackMessage, "checked");
  EXPECT_GT(gCallbackLine, 0);
}

TEST(Assertions, BoxVariantShowsMessageWithoutCaption) {
  test::MessageBoxRecorder boxes;
  // This variant returns the exception instead of throwing it. File and line are passed by hand,
  // so the whole text can be compared.
  EAbort e = CreateAssertionAbortBox("early", "unit.cpp", 7);
  EXPECT_EQ(std::string(e.what()), "Asseertion with message: 'early' (unit.cpp, line: 7)");
  ASSERT_EQ(boxes.Boxes.size(), 1u);
  EXPECT_EQ(boxes.Boxes[0].Caption, "");
  EXPECT_EQ(boxes.Boxes[0].Text, e.what());
}

TEST(Exceptions, CommonExceptionNamesItsClass) {
  // Without a message of its own an exception reports its class name in a fixed sentence; a given
  // message, as in the EStreamError case, replaces that sentence whole.
  EXPECT_EQ(EStreamReadError().Message(), "Quenvar Exception: \"EStreamReadError\"");
  EXPECT_EQ(std::string(EConvertError().what()), "Quenvar Exception: \"EConvertError\"");
  EXPECT_EQ(EStreamError("given").Message(), "given");
  // Caught through a base reference, the real class still names itself.
  try {
    throw EStreamSeekError();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Quenvar Exception: \"EStreamSeekError\"");
    EXPECT_EQ(e.ClassName(), "EStreamSeekError");
  }
}

TEST(Exceptions, CreateFmtExpandsAndCaps) {
  EXPECT_EQ(Exception::CreateFmt("%d of %s at %x", 3, "four", 255).Message(), "3 of four at ff");
  std::string big(5000, 'x');
  // The expanded text is cut at 2048 characters, so 5000 of them come back as 2048.
  EXPECT_EQ(Exception::CreateFmt("%s", big.c_str()).Message().size(), 2048u);
}

TEST(Exceptions, RuntimeErrorTable) {
  struct Case {
    int Number;
    const char* Class;
    const char* Message;
  };
  const Case cases[] = {
      {3, "EDivByZero", "Division by zero"},       {4, "ERangeError", "Range check error"},
      {7, "EZeroDivide", "Floating point division by zero"},
      {10, "EInvalidCast", "Invalid class typecast"}, {14, "EStackOverflow", "Stack overflow"},
      {20, "EVariantError", "Variant or safe array index out of bounds"},
      {21, "EAssertionFailed", "Assertion failed"},  {24, "ESafecallException", "Exception in safecall method"},
  };
  for (const Case& c : cases) {
    try {
      RuntimeErrorToException(c.Number, nullptr);
    } catch (const Exception& e) {
      // The number streamed after each check tells which row failed.
      EXPECT_EQ(e.ClassName(), c.Class) << c.Number;
      EXPECT_EQ(e.Message(), c.Message) << c.Number;
    }
  }
  EXPECT_THROW(RuntimeErrorToException(1, nullptr), EOutOfMemory);
  EXPECT_THROW(RuntimeErrorToException(2, nullptr), EInvalidPointer);
}

TEST(Exceptions, OutOfTableRuntimeErrorsAreIOErrors) {
  // 0 lies below the table and 25 just above its last entry, 24. For such numbers the message and
  // ErrorCode come from InOutRes, not from the number passed in.
  for (int number : {0, 25, 200}) {
    InOutRes = 100;
    try {
      RuntimeErrorToException(number, nullptr);
      FAIL();
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Message(), "Read beyond end of file");
      EXPECT_EQ(e.ErrorCode, 100);
    }
  }
  // A code without a text of its own is shown by number.
  InOutRes = 77;
  try {
    RuntimeErrorToException(0, nullptr);
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), "I/O error 77");
  }
}

TEST(Exceptions, FaultCodesMapToTable) {
  struct Case {
    uint32_t Code;
    int Index;
  };
  // Several codes can share one index, as the three that give 6 do. The last row is a code the
  // mapping does not know, which falls to 22.
  const Case cases[] = {{0xC0000094, 3}, {0xC000008C, 4}, {0xC0000095, 5},  {0xC000008F, 6},  {0xC0000090, 6},
                        {0xC0000092, 6}, {0xC000008E, 7}, {0xC0000091, 8},  {0xC000008D, 9},  {0xC0000093, 9},
                        {0xC0000005, 11}, {0xC0000096, 12}, {0xC000013A, 13}, {0xC00000FD, 14}, {0x12345678, 22}};
  for (const Case& c : cases) EXPECT_EQ(ExceptionKindOf(c.Code), c.Index) << std::hex << c.Code;

  TExceptionRecord unknown;
  unknown.ExceptionCode = 0xE0001234;
  EXPECT_EQ(ExceptionClassOf(unknown), "EExternalException");
  try {
    // GetExceptionObject hands back an exception pointer rather than throwing, so it is rethrown
    // here to be caught by class. The unknown code travels along in Record and appears in the
    // message as lower-case hex.
    std::rethrow_exception(GetExceptionObject(unknown));
  } catch (const EExternalException& e) {
    EXPECT_EQ(e.Message(), "External exception e0001234");
    EXPECT_EQ(e.Record.ExceptionCode, 0xE0001234u);
  }

  TExceptionRecord av;
  av.ExceptionCode = 0xC0000005;
  // An AccessKind of 1 is worded as a write.
  av.AccessKind = 1;
  av.ExceptionAddress = nullptr;
  av.AccessAddress = reinterpret_cast<const void*>(0x10);
  try {
    std::rethrow_exception(GetExceptionObject(av));
  } catch (const EAccessViolation& e) {
    // Only the fixed parts of the text are matched; what stands between and after them is left
    // open.
    EXPECT_NE(e.Message().find(". Write of address "), std::string::npos);
    EXPECT_EQ(e.Message().rfind("Access violation at address ", 0), 0u);
  }
}

TEST(Exceptions, OSErrors) {
  try {
    RaiseOSError(ENOENT);
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, static_cast<uint32_t>(ENOENT));
    EXPECT_EQ(e.Message(), "System Error.  Code: 2.\r\n" + OSErrorMessage(ENOENT));
  }
  try {
    // With errno at 0 there is no error to describe, so the fixed sentence and code 0 are
    // expected. A value left by an earlier call would change both.
    errno = 0;
    RaiseLastOSError();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message(), "A call to an OS function failed");
    EXPECT_EQ(e.ErrorCode, 0u);
  }
  std::string text = OSErrorMessage(ENOENT);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '.');
  // '!' is the first character after the blank, so this rules out a trailing blank or line break.
  // The cast keeps UTF-8 bytes from 0x80 up from comparing as negative.
  EXPECT_GE(static_cast<unsigned char>(text.back()), '!');
}

TEST(Reporting, ReportTextOfProgramError) {
  char buffer[1024];
  EStreamReadError e;
  // The result counts characters without the terminator. The module name varies with the test
  // program, so the text is checked from both ends; the null address prints as 00000000.
  int n = ExceptionErrorMessage(&e, nullptr, buffer, sizeof buffer);
  std::string text(buffer, static_cast<size_t>(n));
  EXPECT_EQ(text.rfind("Exception EStreamReadError  in module ", 0), 0u);
  EXPECT_TRUE(EndsWith(text, " at 00000000.\r\nQuenvar Exception: \"EStreamReadError\".\r\n")) << text;
  EXPECT_EQ(static_cast<size_t>(n), std::strlen(buffer));
}

TEST(Reporting, ReportTextIsCutToTheBuffer) {
  Exception e(std::string(3000, 'm'));
  char buffer[64];
  // Filled with a visible character, so a terminator found at the end must have been written by
  // the call.
  std::memset(buffer, 'z', sizeof buffer);
  int n = ExceptionErrorMessage(&e, nullptr, buffer, sizeof buffer);
  EXPECT_EQ(n, 63);
  EXPECT_EQ(buffer[63], '\0');
  // A buffer of one byte has room for the terminator alone, hence a length of 0.
  EXPECT_EQ(ExceptionErrorMessage(&e, nullptr, buffer, 1), 0);
}

TEST(Reporting, ShowExceptionIsSilentForAbort) {
  test::MessageBoxRecorder boxes;
  EAbort silent("quiet");
  ShowException(&silent, nullptr);
  EXPECT_TRUE(boxes.Boxes.empty());

  EStreamReadError e;
  ShowException(&e, nullptr);
  ASSERT_EQ(boxes.Boxes.size(), 1u);
  EXPECT_EQ(boxes.Boxes[0].Caption, "Application Error");
  EXPECT_EQ(boxes.Boxes[0].Text.rfind("Exception EStreamReadError  in module ", 0), 0u);
  const std::string& text = boxes.Boxes[0].Text;
  // The first line holds the varying module name, so the comparison starts behind its line break;
  // the 2 steps over "\r\n".
  std::string second = text.substr(text.find("\r\n") + 2);
  EXPECT_EQ(second, "Quenvar Exception: \"EStreamReadError\".\r\n");
  // Masking leaves room for further flags beside the two required ones.
  EXPECT_EQ(boxes.Boxes[0].Flags & (platform::MB_ICONERROR | platform::MB_TASKMODAL),
            platform::MB_ICONERROR | platform::MB_TASKMODAL);
}

TEST(Reporting, UnhandledErrorEndsWithStatusOne) {
  // The statement runs in a child process, so neither the exit nor the change to IsConsole touches
  // the other tests. The pattern is matched against what the child wrote to standard error.
  EXPECT_EXIT(
      {
        IsConsole = true;
        EStreamReadError e;
        UnhandledExceptionHandler(&e, nullptr);
      },
      ::testing::ExitedWithCode(1), "Exception EStreamReadError  in module ");
}

TEST(Debug, ThreadIdHexHasDollarAndDigits) {
  std::u16string id = ThreadIdHex();
  // A dollar sign plus either four or eight digits. The loop starts at 1 to skip the dollar sign
  // and accepts upper-case hex only.
  ASSERT_TRUE(id.size() == 5 || id.size() == 9);
  EXPECT_EQ(id[0], u'$');
  for (size_t i = 1; i < id.size(); ++i)
    EXPECT_TRUE((id[i] >= u'0' && id[i] <= u'9') || (id[i] >= u'A' && id[i] <= u'F'));
}

TEST(Strings8, SmallRoutines) {
  // A null pointer counts as an empty text.
  EXPECT_EQ(StrLenA(nullptr), 0);
  EXPECT_EQ(StrLenA("abc"), 3);
  char buf[8];
  // The limit counts characters without the terminator: 3 gives "abc" and uses four bytes of buf.
  EXPECT_STREQ(StrLCopyA(buf, "abcdef", 3), "abc");
  EXPECT_STREQ(StrLCopyA(buf, "ab", 5), "ab");
  const char* s = "a/b/c";
  EXPECT_EQ(StrRScanA(s, '/'), s + 3);
  EXPECT_EQ(StrRScanA(s, 'x'), nullptr);
}

}  // namespace
}  // namespace zel::base
