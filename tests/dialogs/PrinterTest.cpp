// The process-wide printer on the recording spooler: the printer list, the
// default printer, device modes, the document states and their texts, and a
// picture fitted to one page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/DialogFixture.h"
#include "dialogs/DibPrint.h"
#include "dialogs/portPrinters.h"
#include "dialogs/qzDialogs.h"

namespace zel::test {
namespace {

using namespace zel::dialogs;

// Runs f and gives back the message of the EPrinter it throws, or an empty string when it returns
// normally. Other exception types are not caught here.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EPrinter& e) {
    return e.Message();
  }
  return "";
}

class PrinterTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // The tests address these by position: 0 is Laser, the default, 1 is Plotter on a port, and 2
    // is Mute, for which the spooler gives no device mode.
    Spooler->Printers = {{"Laser", "", true}, {"Plotter", "usb1"}, {"Mute", "", false, false}};
  }
  // A 24-bit picture of the given size; the caller owns it.
  base::TOwned<app::TFastDIB> Dib(int32_t w, int32_t h) {
    auto dib = base::MakeOwned<app::TFastDIB>();
    dib->SetSize(w, h, 24);
    return dib;
  }
};

TEST_F(PrinterTest, TheListNamesPortsAndTheDefaultIsSelectedFirst) {
  TPrinter* p = GetPrinter();
  auto& list = p->GetPrinters();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Name, "Laser");
  EXPECT_EQ(list[1].Name, "Plotter on usb1");
  // The field has to be read before GetPrinterIndex: building the list leaves it at -1, and the
  // call on the next line is what settles on the default.
  EXPECT_EQ(p->PrinterIndex, -1);
  EXPECT_EQ(p->GetPrinterIndex(), 0);
  ASSERT_NE(p->DevMode(), nullptr);
  EXPECT_EQ(p->Capabilities, pcCopies | pcOrientation | pcCollation);
  // Everything asked of the printer so far shares one open spooler handle.
  EXPECT_EQ(Spooler->OpenHandles, 1);
}

TEST_F(PrinterTest, NoDefaultPrinter) {
  // The default is taken away before the first GetPrinter call of this test, so no selection
  // exists yet when the page is asked for.
  Spooler->Printers[0].Default = false;
  TPrinter* p = GetPrinter();
  EXPECT_EQ(ErrorOf([&] { p->PageWidthPixels(); }), kPrinterNoDefault);
  EXPECT_EQ(ErrorOf([&] { p->SetOrientation(1); }), kPrinterNoDefault);
  // A default the list does not hold is no default either.
  Spooler->Printers = {{"Ghost", "", true}};
  PrintersDone();
  Spooler->Printers.clear();
  EXPECT_EQ(ErrorOf([&] { GetPrinter()->GetPrinterIndex(); }), kPrinterNoDefault);
}

TEST_F(PrinterTest, TheTextsOfTheStates) {
  TPrinter* p = GetPrinter();
  EXPECT_EQ(ErrorOf([&] { p->EndDocument(); }), kPrinterNotPrinting);
  EXPECT_EQ(ErrorOf([&] { p->AbortDocument(); }), kPrinterNotPrinting);
  // The next three calls are all refused because this document is open. That EndDocument then
  // answers true shows the refusals left the document as it was.
  p->BeginDocument();
  EXPECT_EQ(ErrorOf([&] { p->BeginDocument(); }), kPrinterPrinting);
  EXPECT_EQ(ErrorOf([&] { p->SetOrientation(0); }), kPrinterPrinting);
  EXPECT_EQ(ErrorOf([&] { p->SelectPrinter("Plotter", "", "usb1", nullptr); }), kPrinterPrinting);
  EXPECT_TRUE(p->EndDocument());
  // A printer without settings cannot turn its page.
  p->SelectPrinter("Mute", "", "", nullptr);
  EXPECT_EQ(p->DevMode(), nullptr);
  EXPECT_EQ(ErrorOf([&] { p->SetOrientation(1); }), kPrinterNotSupported);
  EXPECT_EQ(ErrorOf([&] { p->GetCopies(); }), kPrinterNotSupported);
  // One the spooler cannot make a context for is not valid.
  Spooler->Printers[2].MakesDC = false;
  // Mute is still the selected printer here, and its entry 2 has just lost the ability to make a
  // context, which the page height needs.
  EXPECT_EQ(ErrorOf([&] { p->PageHeightPixels(); }), kPrinterNotValid);
}

TEST_F(PrinterTest, SelectingAnUnknownPrinterAddsItUnderItsPort) {
  TPrinter* p = GetPrinter();
  p->SelectPrinter("Elsewhere", "drv", "lpt9", nullptr);
  EXPECT_EQ(p->GetPrinters().back().Name, "Elsewhere on lpt9");
  // The three known printers hold 0 to 2, so the added entry becomes 3.
  EXPECT_EQ(p->PrinterIndex, 3);
  EXPECT_EQ(p->DevMode(), nullptr);  // the spooler does not know it
  // An adopted block is the printer's.
  auto* block = new TDevMode;
  block->dmFields = DM_COPIES;
  block->dmCopies = 3;
  p->SelectPrinter("Plotter", "", "usb1", block);
  EXPECT_EQ(p->DevMode(), block);
  // Capabilities follow dmFields: only DM_COPIES is set in the block, so orientation and collation
  // are missing although Laser offered them.
  EXPECT_EQ(p->Capabilities, pcCopies);
  EXPECT_EQ(p->GetCopies(), 3);
  EXPECT_EQ(p->PrinterIndex, 1);
}

TEST_F(PrinterTest, FittedToThePage) {
  struct Case {
    int32_t W, H, PW, PH;
    TFittedRect R;
  };
  // The side that limits the picture fills the page and the other is centred. For 4000 x 3000 on
  // 4800 x 6600 the width is 4800, the height 4800 * 3000 / 4000 = 3600 and Y (6600 - 3600) / 2 =
  // 1500. For 1000 x 3000 the height limits: the width is 6600 / 3 = 2200 and X (4800 - 2200) / 2
  // = 1300.
  const Case cases[] = {
      {4000, 3000, 4800, 6600, {0, 1500, 4800, 3600}},  // wider than the page's aspect
      {1000, 1000, 4800, 6600, {0, 900, 4800, 4800}},   // a square on portrait
      {1000, 3000, 4800, 6600, {1300, 0, 2200, 6600}},  // tall: the page's height
      {3, 1, 4800, 6600, {0, 2500, 4800, 1600}},
  };
  for (const Case& c : cases) {
    TFittedRect r = FitDibToPage(c.W, c.H, c.PW, c.PH);
    EXPECT_EQ((std::vector<int32_t>{r.X, r.Y, r.Width, r.Height}),
              (std::vector<int32_t>{c.R.X, c.R.Y, c.R.Width, c.R.Height}))
        << c.W << " x " << c.H;
  }
  // Sizes whose products pass 32 bits.
  TFittedRect big = FitDibToPage(2000000000, 1000000000, 2000000000, 2000000000);
  // 2000000000 * 1000000000 is 2e18, which needs 64-bit arithmetic in between, while both results
  // still fit in an int32_t.
  EXPECT_EQ(big.Width, 2000000000);
  EXPECT_EQ(big.Height, 1000000000);
}

TEST_F(PrinterTest, PrintDibIsOneFittedPage) {
  auto dib = Dib(4000, 3000);
  dib->Bits()[0] = 7;  // blue of the bottom-left pixel
  ASSERT_TRUE(PrintDib(dib.get(), "Slideshow"));
  // The whole sequence is compared, so an extra page or a repeated call fails too. StretchDIBits
  // lists the destination first, the same rectangle as in the fitting test, and then the full
  // source.
  EXPECT_EQ(Spooler->Calls, (std::vector<std::string>{"CreateDC Laser orientation=1 copies=1", "StartDoc Slideshow",
                                                       "StartPage", "StretchDIBits 0 1500 4800 3600 0 0 4000 3000",
                                                       "EndPage", "EndDoc"}));
  EXPECT_EQ(GetPrinter()->PageNumber, 0);
  EXPECT_FALSE(GetPrinter()->Printing);
}

TEST_F(PrinterTest, ALandscapePageAndTheFallbacks) {
  TPrinter* p = GetPrinter();
  // The printer counts orientations from 0 and the device mode from 1, so 1 here shows up as
  // orientation=2 in the CreateDC call.
  p->SetOrientation(1);
  auto dib = Dib(400, 300);
  Spooler->FailStretchDIBits = true;
  ASSERT_TRUE(PrintDib(dib.get(), "Slideshow"));
  EXPECT_EQ(Spooler->Calls[0], "CreateDC Laser orientation=2 copies=1");
  // StretchBlt is call 4 because the failed StretchDIBits is recorded as call 3. The turned page
  // is 6600 x 4800, so 400 x 300 is limited by the height: 4800 * 400 / 300 = 6400 wide, with X at
  // (6600 - 6400) / 2 = 100.
  EXPECT_EQ(Spooler->Calls[4], "StretchBlt 100 0 6400 4800 0 0 400 300");
  // Both ways failing aborts the document and answers false.
  Spooler->Calls.clear();
  Spooler->FailStretchBlt = true;
  EXPECT_FALSE(PrintDib(dib.get(), "Slideshow"));
  // The page is still ended after the abort, which is why AbortDoc is searched for below and not
  // expected last.
  EXPECT_EQ(Spooler->Calls.back(), "EndPage");
  EXPECT_NE(std::find(Spooler->Calls.begin(), Spooler->Calls.end(), "AbortDoc"), Spooler->Calls.end());
  EXPECT_EQ(std::find(Spooler->Calls.begin(), Spooler->Calls.end(), "EndDoc"), Spooler->Calls.end());
  // An empty picture fails without touching the page.
  auto empty = base::MakeOwned<app::TFastDIB>();
  Spooler->Calls.clear();
  EXPECT_FALSE(PrintDib(empty.get(), "Slideshow"));
}

TEST_F(PrinterTest, TheAbortCheckRunsWhilePrinting) {
  TPrinter* p = GetPrinter();
  int checks = 0;
  p->OnAbortCheck = [&](TPrinter* sender) {
    ++checks;
    // Setting Aborted inside the check is enough to cancel: the spooler then sees Abort, and
    // EndDoc is never reached.
    sender->Aborted = true;
  };
  auto dib = Dib(10, 10);
  PrintDib(dib.get(), "Slideshow");
  EXPECT_EQ(checks, 1);
  EXPECT_NE(std::find(Spooler->Calls.begin(), Spooler->Calls.end(), "Abort"), Spooler->Calls.end());
  EXPECT_EQ(std::find(Spooler->Calls.begin(), Spooler->Calls.end(), "EndDoc"), Spooler->Calls.end());
}

TEST_F(PrinterTest, ThePrinterDialogStartsFromTheSelectionAndHandsTheChoiceBack) {
  GetPrinter()->SetOrientation(1);
  TPrintDlg seen;
  SetPrintDlgHandler([&](TPrintDlg& pd) {
    // The copy is taken before the handler changes anything, so the expectations on seen describe
    // what the dialog filled in and not the user's choice.
    seen = pd;
    pd.DevNames = {"", "Plotter", "usb1"};
    pd.DevMode.dmCopies = 2;
    pd.Flags |= PD_COLLATE;
    pd.Copies = 2;
    return true;
  });
  base::TOwned<TPrintDialog> d(new TPrintDialog(HWND{}));
  ASSERT_TRUE(d->Execute());
  EXPECT_TRUE(seen.HasDevMode);
  EXPECT_EQ(seen.DevNames.Device, "Laser");
  EXPECT_EQ(seen.DevMode.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(seen.Flags, PD_ALLPAGES | PD_ENABLEPRINTHOOK | PD_ENABLESETUPHOOK | PD_HIDEPRINTTOFILE | PD_NOPAGENUMS |
                            PD_NOSELECTION | PD_NOWARNING);
  EXPECT_TRUE(d->Collate);
  EXPECT_EQ(d->Copies, 2);
  TPrinter* p = GetPrinter();
  // The choice reaches the process-wide printer and not just the dialog object: Plotter is
  // selected there, and the two copies come from the device mode handed back.
  EXPECT_EQ(p->GetPrinters()[p->PrinterIndex].Name, "Plotter on usb1");
  EXPECT_EQ(p->GetCopies(), 2);
}

TEST_F(PrinterTest, WithoutADefaultPrinterTheDialogStillLetsTheUserChoose) {
  Spooler->Printers[0].Default = false;
  bool shown = false;
  SetPrintDlgHandler([&](TPrintDlg& pd) {
    // A false from Execute cannot tell a cancelled dialog from one that never opened, so the flag
    // records that the handler was reached.
    shown = true;
    EXPECT_FALSE(pd.HasDevMode);
    EXPECT_FALSE(pd.HasDevNames);
    return false;
  });
  base::TOwned<TPrintDialog> d(new TPrintDialog(HWND{}));
  EXPECT_FALSE(d->Execute());
  EXPECT_TRUE(shown);
}

TEST_F(PrinterTest, PrintDialogFlags) {
  base::TOwned<TPrintDialog> d(new TPrintDialog(HWND{}));
  d->PrintRange = prPageNums;
  // Allowing a choice takes a flag away: poPrintToFile, poPageNums, poSelection and poWarning
  // remove PD_HIDEPRINTTOFILE, PD_NOPAGENUMS, PD_NOSELECTION and PD_NOWARNING, which the dialog
  // test above expects. poHelp and poDisablePrintToFile add theirs.
  d->PrintOptions = poPrintToFile | poPageNums | poSelection | poWarning | poHelp | poDisablePrintToFile;
  d->PrintToFile = true;
  d->PrintTemplate.assign(1, u'T');  // any template name
  EXPECT_EQ(d->DialogFlags(), PD_PAGENUMS | PD_ENABLEPRINTHOOK | PD_ENABLESETUPHOOK | PD_DISABLEPRINTTOFILE |
                                  PD_PRINTTOFILE | PD_SHOWHELP | PD_ENABLEPRINTTEMPLATE);
}

}  // namespace
}  // namespace zel::test
