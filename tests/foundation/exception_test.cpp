// The exception family: texts, codes, copies, the stream exceptions' byte
// counts and the logging exception's text and system-log line.
#include <gtest/gtest.h>

#include <cinttypes>
#include <string>

#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "toolbox/testing.h"

namespace {

// Each test starts and ends with a reset toolbox. The logging tests count captured entries
// exactly, so a line left by an earlier test would break them.
class ExceptionTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    // Capture has to be on before a test constructs a CLoggingException, because the line is
    // logged during construction.
    tbtest::CaptureSystemLog(true);
  }
  void TearDown() override { tbtest::Reset(); }
};

TEST_F(ExceptionTest, DefaultIsEmptyWithCodeZero) {
  CException e;
  EXPECT_STREQ("", e.what());
  EXPECT_EQ(0, e.error());
}

TEST_F(ExceptionTest, TextAndCodeFromEitherConstructor) {
  CException fromC("disk gone", -35);
  CException fromString(std::string("no memory"), -108);
  EXPECT_STREQ("disk gone", fromC.what());
  EXPECT_EQ(-35, fromC.error());
  EXPECT_STREQ("no memory", fromString.what());
  EXPECT_EQ(-108, fromString.error());
}

TEST_F(ExceptionTest, CopiesAnswerTheSameTextAndCode) {
  CException original("original", 7);
  CException copy(original);
  EXPECT_STREQ("original", copy.what());
  EXPECT_EQ(7, copy.error());

  CException assigned("other", 1);
  assigned = original;
  EXPECT_STREQ("original", assigned.what());
  EXPECT_EQ(7, assigned.error());

  // Going through a reference gives a real self-assignment without writing assigned = assigned,
  // which some compilers warn about. Text and code must both survive it.
  CException& self = assigned;
  assigned = self;
  EXPECT_STREQ("original", assigned.what());
  EXPECT_EQ(7, assigned.error());
}

TEST_F(ExceptionTest, ThrownByValueCaughtAsStandardException) {
  try {
    throw LStream::WriteDataException("w", 1, 0, -34);
  } catch (const std::exception& e) {
    EXPECT_STREQ("w Bytes requested: 1 Bytes available: 0", e.what());
    // The standard interface offers only what(), and the text carries the two counts but not the
    // code -34. The cast recovers the stream type; on a pointer it gives null instead of throwing,
    // hence the assert before the dereference.
    const auto* stream = dynamic_cast<const LStream::Exception*>(&e);
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ(-34, stream->error());
  }
}

TEST_F(ExceptionTest, StreamExceptionsAppendTheByteCounts) {
  struct Case {
    const char* text;
    SInt32 requested, available, code;
    const char* expected;
  };
  // The suffix is appended even to an empty text, which then starts with a space. Counts are
  // signed and printed unclamped; the lowest 32-bit value is written as a subtraction because
  // 2147483648 does not fit an int.
  const Case cases[] = {
      {"LDataStream::ReadData() failed.", 8, 3, 0,
       "LDataStream::ReadData() failed. Bytes requested: 8 Bytes available: 3"},
      {"LStream::PeekData() failed.", 4, 0, 0,
       "LStream::PeekData() failed. Bytes requested: 4 Bytes available: 0"},
      {"", -1, -2147483647 - 1, -39, " Bytes requested: -1 Bytes available: -2147483648"},
      {"x", 2147483647, 10, 0, "x Bytes requested: 2147483647 Bytes available: 10"},
  };
  for (const Case& c : cases) {
    LStream::ReadDataException read(c.text, c.requested, c.available, c.code);
    LStream::WriteDataException write(c.text, c.requested, c.available, c.code);
    LStream::PeekDataException peek(c.text, c.requested, c.available, c.code);
    LStream::Exception base(c.text, c.requested, c.available, c.code);
    // The casts give the braced list one element type, which the loop needs to deduce it. The
    // checks then run through the base pointer, so the three derived types must answer just as the
    // base does.
    for (const LStream::Exception* e :
         {static_cast<const LStream::Exception*>(&read), static_cast<const LStream::Exception*>(&write),
          static_cast<const LStream::Exception*>(&peek), static_cast<const LStream::Exception*>(&base)}) {
      EXPECT_STREQ(c.expected, e->what());
      EXPECT_EQ(c.requested, e->GetBytesRequested());
      EXPECT_EQ(c.available, e->GetBytesAvailable());
      EXPECT_EQ(c.code, e->error());
    }
  }
  // A copy keeps the counts.
  LStream::PeekDataException peek("p", 4, 1, 0);
  LStream::PeekDataException copy(peek);
  EXPECT_EQ(4, copy.GetBytesRequested());
  EXPECT_EQ(1, copy.GetBytesAvailable());
  EXPECT_STREQ(peek.what(), copy.what());
}

TEST_F(ExceptionTest, StreamExceptionTypesAreDistinct) {
  EXPECT_THROW(throw LStream::PeekDataException("p", 1, 0, 0), LStream::PeekDataException);
  // Handlers are tried in order, so the flag would be set if PeekDataException derived from
  // ReadDataException. The base handler after it absorbs the expected case.
  bool caughtAsRead = false;
  try {
    throw LStream::PeekDataException("p", 1, 0, 0);
  } catch (const LStream::ReadDataException&) {
    caughtAsRead = true;
  } catch (const LStream::Exception&) {
  }
  EXPECT_FALSE(caughtAsRead);
}

TEST_F(ExceptionTest, LoggingExceptionTextIsNameColonMessageAndIsLogged) {
  CLoggingException e("SetMarker", "failed. Error %" PRId32, SInt32(-39));
  EXPECT_STREQ("SetMarker:failed. Error -39", e.what());
  // The -39 is only a format argument; it reaches the text but never becomes the exception's code.
  EXPECT_EQ(0, e.error());
  const auto& log = tbtest::CapturedLog();
  // An assert, since log[0] must not be read when nothing was captured.
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(3, log[0].priority);
  EXPECT_EQ("SetMarker:failed. Error -39", log[0].text);
}

TEST_F(ExceptionTest, PercentInTheArgumentsIsLoggedLiterally) {
  // The argument itself holds %d and %s. Using the finished text as a format again, for the
  // exception or the log, would look for arguments that were never passed.
  CLoggingException e("alloc", "%s", "100% of %d %s");
  EXPECT_STREQ("alloc:100% of %d %s", e.what());
  const auto& log = tbtest::CapturedLog();
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ("alloc:100% of %d %s", log[0].text);
}

TEST_F(ExceptionTest, LoggingExceptionTextIsCutAt2047Characters) {
  const std::string longMessage(5000, 'm');
  CLoggingException longText("f", "%s", longMessage.c_str());
  const std::string text = longText.what();
  EXPECT_EQ(2047u, text.size());
  // "f:" takes 2 of the 2047 characters, which leaves 2045 for the message.
  EXPECT_EQ("f:" + std::string(2045, 'm'), text);
  EXPECT_EQ(text, tbtest::CapturedLog().back().text);

  // A name of 2047 characters or more leaves only the name, cut to 2047.
  const std::string longName(3000, 'n');
  CLoggingException nameOnly(longName.c_str(), "%s", "lost");
  EXPECT_EQ(std::string(2047, 'n'), nameOnly.what());

  // At exactly 2047 the name fills the text, so even the colon is dropped.
  const std::string exactName(2047, 'n');
  CLoggingException exact(exactName.c_str(), "%s", "lost");
  EXPECT_EQ(exactName, exact.what());

  // One byte short of the cap: the colon fits, nothing of the message does.
  const std::string nearName(2046, 'n');
  CLoggingException nearCap(nearName.c_str(), "%s", "lost");
  EXPECT_EQ(nearName + ":", nearCap.what());
}

TEST_F(ExceptionTest, LoggingExceptionIsACException) {
  try {
    throw CLoggingException("Open", "code %d", 5);
  } catch (const CException& e) {
    // Caught by reference to the base, so the object is not sliced and keeps its formatted text.
    EXPECT_STREQ("Open:code 5", e.what());
    EXPECT_EQ(0, e.error());
  }
}

}  // namespace
