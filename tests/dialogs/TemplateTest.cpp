// The in-memory template a TDialog writes: header, font, item alignment,
// styles, and what the dialog host reads back from it.
#include <gtest/gtest.h>

#include <vector>

#include "dialogs/winCustomDialog.h"
#include "dialogs/winDialogUtils.h"
#include "platform/dialogs/DialogBox.h"

namespace zel::test {
namespace {

using namespace zel::dialogs;
using platform::TDialogTemplate;

// Writes the dialog's template to a memory stream and copies the bytes out, since the stream ends
// with this function.
std::vector<uint8_t> TemplateOf(TDialog& d) {
  TDialogStream s;
  d.WriteTemplate(&s);
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.GetSize());
}

// Reads a little-endian word, low byte first. The index is not checked, so at + 1 must lie inside
// the vector.
uint16_t Word(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t DWord(const std::vector<uint8_t>& b, size_t at) { return Word(b, at) | (uint32_t{Word(b, at + 2)} << 16); }

// Sets the process-wide screen resolution for one block. The end restores 96 x 96 and not the
// earlier value, so scopes must not be nested.
struct DpiScope {
  DpiScope(int x, int y) { SetScreenDpi(x, y); }
  ~DpiScope() { SetScreenDpi(96, 96); }
};

TEST(DialogTemplate, HeaderOfAnEmptyTitleAndItemAlignment) {
  DpiScope dpi(96, 96);
  base::TOwned<TDialog> d(new TDialog);
  d->X = 0x12345;  // only the low 16 bits go in
  d->Width = 260;
  d->Height = 98;
  auto* s = new TDialogStatic(d.get());
  s->Text = u"";
  auto b = TemplateOf(*d);
  EXPECT_EQ(DWord(b, 0), 0x94C809C5u);
  EXPECT_EQ(DWord(b, 4), 0u);
  EXPECT_EQ(Word(b, 8), 1);
  EXPECT_EQ(Word(b, 10), 0x2345);
  EXPECT_EQ(Word(b, 14), 260);
  EXPECT_EQ(Word(b, 16), 98);
  EXPECT_EQ(Word(b, 18), 0);  // menu
  EXPECT_EQ(Word(b, 20), 0);  // class
  EXPECT_EQ(Word(b, 22), 0);  // the empty title: one 0 word
  EXPECT_EQ(Word(b, 24), 8);  // points
  std::u16string face;
  // The 14 characters and their terminator are 15 words, the 30 bytes that the header's end is
  // reckoned with below.
  for (size_t at = 26; Word(b, at) != 0; at += 2) face += static_cast<char16_t>(Word(b, at));
  EXPECT_EQ(face, u"MS Shell Dlg 2");
  // The header ends at 26 + 30 = 56, already on a 4-byte boundary.
  size_t item = 56;
  EXPECT_EQ(DWord(b, item), 0x50000000u);  // child, visible, no tab stop
  // The fixed part of an item takes 18 bytes: two double words of styles, four words of position
  // and size, and the id. The word 0xFFFF then says that a class atom follows instead of a class
  // name.
  EXPECT_EQ(Word(b, item + 18), 0xFFFF);
  EXPECT_EQ(Word(b, item + 20), 0x0082);
  EXPECT_EQ(Word(b, item + 22), 0);  // empty text: a single 0 word
  EXPECT_EQ(Word(b, item + 24), 0);  // no creation data
  // Four words follow the 18 fixed bytes, 18 + 8 = 26, and no padding is written after the last
  // item.
  EXPECT_EQ(b.size(), item + 26);
}

TEST(DialogTemplate, AHeaderEndingTwoModFourIsPadded) {
  DpiScope dpi(96, 96);
  base::TOwned<TDialog> d(new TDialog);
  d->Text = u"A";  // the header now ends at 58
  new TDialogButton(d.get());
  auto b = TemplateOf(*d);
  ASSERT_GT(b.size(), 62u);
  EXPECT_EQ(Word(b, 56), 0);  // the face's terminator
  // 58 leaves 2 when divided by 4, so two zero bytes lead up to 60. Items of a dialog template
  // must start on a 4-byte boundary.
  EXPECT_EQ(b[58], 0);
  EXPECT_EQ(b[59], 0);
  EXPECT_EQ(DWord(b, 60), 0x50010000u);  // the button's style at the next boundary
}

TEST(DialogTemplate, FontSizeFollowsThePixelsPerInch) {
  struct Case {
    int X, Y;
    uint16_t Points;
  };
  // 96 x 144 gives the same 12 points as 144 x 144, so the vertical resolution decides. 120 gives
  // 9 and not the 10 that plain proportion from 8 at 96 would.
  for (const Case& c : {Case{96, 96, 8}, Case{120, 120, 9}, Case{96, 144, 12}, Case{144, 144, 12}}) {
    DpiScope dpi(c.X, c.Y);
    EXPECT_EQ(TDialog::TemplateFontSize(), c.Points) << c.X << " x " << c.Y;
  }
}

TEST(DialogTemplate, ScalingRoundsHalvesToEven) {
  DpiScope dpi(120, 120);
  // At 120 the factor is 120 / 96 = 1.25, so 2 becomes 2.5 and goes to the even 2, while 6 becomes
  // 7.5 and goes to the even 8.
  EXPECT_EQ(ScaleByScreenDpi(2), 2);   // 2.5
  EXPECT_EQ(ScaleByScreenDpi(6), 8);   // 7.5
  // -2.5 goes to -2; rounding halves away from zero would give -3.
  EXPECT_EQ(ScaleByScreenDpi(-2), -2);
  EXPECT_EQ(ScaleWordByScreenDpi(8), 10);
  // At 96 the factor is 1 and values pass through unchanged.
  SetScreenDpi(96, 96);
  EXPECT_EQ(ScaleByScreenDpi(75), 75);
}

TEST(DialogTemplate, ItemStylesAndDefaultSizes) {
  base::TOwned<TDialog> d(new TDialog);
  auto* button = new TDialogButton(d.get());
  auto* def = new TDialogButton(d.get());
  def->Default = true;
  auto* check = new TDialogCheckBox(d.get());
  auto* edit = new TDialogEdit(d.get());
  auto* pass = new TDialogEdit(d.get());
  pass->Password = true;
  pass->MultiLine = true;
  pass->ReadOnly = true;
  pass->ScrollBars = 3;
  pass->NoAutoHScroll = true;
  pass->Border = false;
  auto* label = new TDialogStatic(d.get());
  EXPECT_EQ(button->Style(), 0x50010000u);
  EXPECT_EQ(def->Style(), 0x50010001u);
  EXPECT_EQ(check->Style(), 0x50010003u);
  // 0x80 stands apart because NoAutoHScroll removes it: the second edit below has the same base
  // without it, plus the bits its other properties add.
  EXPECT_EQ(edit->Style(), 0x54810040u | 0x80u);
  EXPECT_EQ(edit->ExStyle(), 0x200u);
  EXPECT_EQ(pass->Style(), 0x54810040u | 0x20u | 0x4u | 0x800u | 0x00300000u);
  // Border lives in the extended style, so clearing it leaves nothing there.
  EXPECT_EQ(pass->ExStyle(), 0u);
  EXPECT_EQ(label->Style(), 0x50000000u);
  EXPECT_EQ((std::pair{button->Width, button->Height}), (std::pair{50, 14}));
  EXPECT_EQ((std::pair{check->Width, check->Height}), (std::pair{50, 8}));
  EXPECT_EQ((std::pair{edit->Width, edit->Height}), (std::pair{50, 12}));
  EXPECT_EQ((std::pair{label->Width, label->Height}), (std::pair{50, 8}));
  // Freeing an item takes it off the list.
  base::TObj::Free(label);
  // Six items were created on the dialog and one was freed.
  EXPECT_EQ(d->Items.size(), 5u);
}

TEST(DialogTemplate, TheHostReadsItBackInOrder) {
  base::TOwned<TDialog> d(new TDialog);
  d->Text = u"Caption";
  auto* e = new TDialogEdit(d.get());
  e->Text = u"text";
  e->X = 12;
  e->Y = 32;
  auto* b = new TDialogButton(d.get());
  b->Text = u"OK";
  b->Id = 1;
  auto bytes = TemplateOf(*d);
  TDialogTemplate t;
  // The bytes go through the parser of the dialog host, so writer and reader are checked against
  // each other and not only against fixed offsets.
  ASSERT_TRUE(platform::ParseDialogTemplate(bytes.data(), bytes.size(), t));
  EXPECT_EQ(t.Title, u"Caption");
  EXPECT_EQ(t.PointSize, 8);
  EXPECT_EQ(t.FaceName, u"MS Shell Dlg 2");
  ASSERT_EQ(t.Items.size(), 2u);
  // Items come back in the order they were created on the dialog.
  EXPECT_EQ(t.Items[0].ClassAtom, platform::kAtomEdit);
  EXPECT_EQ(t.Items[0].Title, u"text");
  EXPECT_EQ(t.Items[0].X, 12);
  EXPECT_EQ(t.Items[1].ClassAtom, platform::kAtomButton);
  EXPECT_EQ(t.Items[1].Id, 1);
  // Every shorter piece is refused, never read past.
  for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(platform::ParseDialogTemplate(bytes.data(), n, t)) << n;
}

}  // namespace
}  // namespace zel::test
