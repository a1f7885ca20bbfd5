#pragma once
// Actions: what a click, a key, a mouse button or a bar button asks of the
// player, and the action text of show objects that names one.
#include <cstdint>
#include <string>

namespace zel::player::model {

enum : uint8_t {
  akNone = 0,
  akExit = 1,
  akPrevSlide = 2,
  akNextSlide = 3,
  akHelp = 4,
  akPause = 5,
  akPrint = 6,
  akGotoSlide = 7,
  akWebSite = 8,
  akEmail = 9,
  akRunApp = 10,
  akRunAppAndExit = 11,
  akRunPresentation = 12,
  akStop = 13,
  akRunPresentationAndReturn = 14,
  akOpenDialog = 15,
  akCloseDialog = 16,
  akSaveSlide = 17,
  akChangePrinter = 18,
  akSetPosition = 19,
  akPanelMouse = 20,  // taken by the navigation panel without a button action
};

struct TZelActionInfo {
  uint8_t Kind = akNone;
  int32_t Number = 0;  // the slide of akGotoSlide, the position of akSetPosition
  std::u16string Text;
};

// The absence of an action.
inline const TZelActionInfo EmptyActionInfo{};

// The code of one action text (0 when nothing matched) and, for the forms
// with parentheses, the argument as written.
int32_t GetActionCode(const std::u16string& text, std::u16string& argument);
void MakeActionInfo(uint8_t kind, int32_t number, const std::u16string& text, TZelActionInfo& out);
void ParseActionText(const std::u16string& text, TZelActionInfo& out);

}  // namespace zel::player::model
