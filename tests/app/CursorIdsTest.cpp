/*
 * Checks how cursor ids turn into cursor handles, first through the plain lookup and then through
 * the call that sets one. The second test reads back both the current cursor and the one the null
 * backend shows, where id -1 leaves an empty handle.
 */
#include "app/CursorIds.h"

#include <gtest/gtest.h>

#include "platform/win/NullBackend.h"
#include "platform/win/WinAPI.h"

namespace zel::app {
namespace {

using namespace platform;

TEST(CursorIds, MapTheFrameworksIdsToCursors) {
  struct TCase {
    int32_t Id;
    uintptr_t Cursor;  // 0: hidden
  };
  const TCase cases[] = {
      {0, IDC_ARROW},       {-1, 0},          {-2, IDC_ARROW},       {-3, IDC_CROSS},     {-4, IDC_IBEAM},
      {-5, IDC_SIZEALL},    {-6, IDC_SIZENESW}, {-7, IDC_SIZENS},    {-8, IDC_SIZENWSE},  {-9, IDC_SIZEWE},
      {-10, IDC_UPARROW},   {-11, IDC_WAIT},  {-12, IDC_ARROW},      {-13, IDC_ARROW},    {-14, 107},
      {-15, 135},           {-16, IDC_ARROW}, {-17, IDC_ARROW},      {-18, IDC_NO},       {-19, IDC_APPSTARTING},
      {-20, IDC_HELP},      {-21, IDC_HAND},  {-22, IDC_SIZEALL},    {-23, 106},
      {-24, IDC_ARROW},     {1, IDC_ARROW},   {1000, IDC_ARROW},     {INT32_MIN, IDC_ARROW},
  };
  // Ids outside the table, such as 1, 1000 and INT32_MIN, must fall back to the arrow. INT32_MIN
  // has no positive counterpart, so a lookup that negates the id would overflow on it.
  for (const auto& c : cases) EXPECT_EQ(LoadCursorById(c.Id), HCURSOR{c.Cursor}) << c.Id;
}

TEST(CursorIds, SetMakesItTheCurrentCursor) {
  SetCursorById(-21);
  EXPECT_EQ(GetCursor(), HCURSOR{IDC_HAND});
  EXPECT_EQ(NullShownCursor(), HCURSOR{IDC_HAND});
  SetCursorById(-1);
  EXPECT_EQ(NullShownCursor(), HCURSOR{});
  SetCursorById(-23);
  EXPECT_EQ(NullShownCursor(), HCURSOR{106});
  // The cursor outlives the test, so it goes back to the arrow for whatever runs next.
  SetCursorById(0);
}

}  // namespace
}  // namespace zel::app
