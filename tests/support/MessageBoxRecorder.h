/*
 * Swaps the current message box handler for a lambda that stores what it is given, and puts the
 * former one back on destruction, so nested recorders must go in reverse order.
 */
#pragma once
// Records the message boxes shown while it lives, answering each with a fixed button.
#include <string>
#include <vector>

#include "platform/win/MessageBox.h"

namespace zel::test {

struct RecordedBox {
  std::string Text;
  std::string Caption;
  uint32_t Flags;
};

class MessageBoxRecorder {
 public:
  explicit MessageBoxRecorder(int answer = platform::IDOK) {
    FPrevious = platform::SetMessageBoxHandler([this, answer](void*, std::string_view text,
                                                              std::string_view caption, uint32_t flags) {
      Boxes.push_back({std::string(text), std::string(caption), flags});
      return answer;
    });
  }
  ~MessageBoxRecorder() { platform::SetMessageBoxHandler(std::move(FPrevious)); }
  // The installed lambda holds this object's address, and a second owner would restore the handler
  // twice.
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  std::vector<RecordedBox> Boxes;

 private:
  platform::MessageBoxHandler FPrevious;
};

}  // namespace zel::test
