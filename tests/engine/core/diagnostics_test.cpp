// Diagnostics: report texts, replaced handlers, the default handler's exit,
// last error and exception frames.
#include <csetjmp>
#include <string>

#include "support/engine_fixture.h"

namespace {

using Diagnostics = EngineTest;

TEST_F(Diagnostics, ReportsReachTheReplacedHandlerWithTheirPrefixes) {
  // The checks below index the recorded reports, so anything left from the engine's start has to
  // go first.
  RecordingDiag::Clear();
  QvFailure("x %d", 5);
  QvWarning("careful %s", "now");
  // Even a fatal report comes back to its caller here, because the recording handler returns; the
  // assertion after it is therefore reached too.
  QvFatal("datafile", 12, "bad");
  _QvAssert("p != 0", "main", 9);
  ASSERT_EQ(RecordingDiag::Failures().size(), 3u);
  EXPECT_EQ(RecordingDiag::Failures()[0], "Failure: x 5");
  EXPECT_EQ(RecordingDiag::Failures()[1], "FATAL datafile:12\nbad");
  EXPECT_EQ(RecordingDiag::Failures()[2], "ASSERTION FAILED main:9: \"p != 0\"\n");
  ASSERT_EQ(RecordingDiag::Warnings().size(), 1u);
  EXPECT_EQ(RecordingDiag::Warnings()[0], "Warning: careful now");
}

TEST_F(Diagnostics, LongMessagesAreCutToTheBuffer) {
  RecordingDiag::Clear();
  std::string huge(10000, 'n');
  QvFailure("%s", huge.c_str());
  // The file name alone is longer than the buffer, so the cut must hold while the heading is being
  // written, before the message is added.
  QvFatal(huge.c_str(), 1, "%s", huge.c_str());
  ASSERT_EQ(RecordingDiag::Failures().size(), 2u);
  // One character less than the buffer, since the last place holds the terminator.
  EXPECT_EQ(RecordingDiag::Failures()[0].size(), kQvDiagMessageSize - 1);
  EXPECT_EQ(RecordingDiag::Failures()[1].size(), kQvDiagMessageSize - 1);
}

TEST_F(Diagnostics, LastErrorKeepsCodeAndValue) {
  QvLastErrorSet(QV_ERR_FAILED, 7);
  EXPECT_EQ(QvLastErrorGet(), QV_ERR_FAILED);
  EXPECT_EQ(QvLastErrorValueGet(), 7);
}

TEST_F(Diagnostics, ExceptionThrowResumesTheSavedContextWithItsValue) {
  // Beginning makes the frame the current one, which _QvExceptionResource then returns. The
  // context must be filled by setjmp before anything is thrown.
  qv_exception_frame* frame = _QvExceptionBegin();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(_QvExceptionResource(), frame);
  // setjmp's result is only read where the language allows: as the whole
  // controlling expression of the switch.
  int type = 0;
  switch (setjmp(frame->context)) {
    case 0:
      // The throw jumps back to the setjmp above, which now yields 3, and the switch goes to case
      // 3.
      _QvExceptionThrow(3, 42);
      FAIL() << "throw returned";
    case 3:
      type = 3;
      break;
    default:
      FAIL() << "resumed with another type";
  }
  int value = 0;
  // Fetching the value also takes the frame away: nothing is current afterwards, although
  // _QvExceptionEnd was not called.
  EXPECT_EQ(_QvExceptionValueFetch(type, &value), 3);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(_QvExceptionResource(), nullptr);
}

TEST_F(Diagnostics, EndingWithNoFrameIsReported) {
  RecordingDiag::Clear();
  // Ending without a frame makes the first report and the throw makes the second, whose text is
  // checked by its index.
  _QvExceptionEnd();
  _QvExceptionThrow(4, 1);
  ASSERT_EQ(RecordingDiag::Failures().size(), 2u);
  EXPECT_EQ(RecordingDiag::Failures()[1], "Failure: Unhandled exception: 4");
  EXPECT_EQ(_QvExceptionResource(), nullptr);
}

TEST(DiagnosticsDeath, DefaultHandlerEndsTheEngineAndExitsTen) {
  GTEST_FLAG_SET(death_test_style, "fast");
  // The block runs in a child process, so restoring the default handler and exiting there leave
  // the test program as it was.
  EXPECT_EXIT(
      {
        QvDiagHandlerSet(nullptr);
        QvBegin();
        QvFailure("boom %d", 1);
      },
      ::testing::ExitedWithCode(10), "Failure: boom 1");
}

TEST(DiagnosticsDeath, HandlerWithoutFailureEntryAborts) {
  GTEST_FLAG_SET(death_test_style, "fast");
  // With no failure entry there is no function to hand the report to, and the process must die
  // instead of carrying on.
  static const qv_diaghandler empty{"empty", nullptr, nullptr};
  EXPECT_DEATH(
      {
        QvDiagHandlerSet(&empty);
        QvFailure("x");
      },
      "");
}

}  // namespace
