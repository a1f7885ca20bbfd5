// The main of every test program: the same explicit start-up order as the
// program, and a message-box backend that records instead of showing.
#include <gtest/gtest.h>

#include "base/qzCommandLine.h"
#include "platform/win/MessageBox.h"
#include "support/TestUnits.h"

int main(int argc, char** argv) {
  zel::base::CaptureCommandLine(argc, argv);  // before any other start-up code
  ::testing::InitGoogleTest(&argc, argv);
  zel::platform::SetMessageBoxHandler(
      [](void*, std::string_view text, std::string_view caption, uint32_t) {
        ADD_FAILURE() << "unexpected message box \"" << caption << "\": " << text;
        return zel::platform::IDOK;
      });
  zel::test::InitUnits();
  int result = RUN_ALL_TESTS();
  zel::test::DoneUnits();
  return result;
}
