// The player's password and print dialogs on the scripted host: the
// password cases, the print dialog's buttons, printing and saving the slide,
// and the picture source over a folder project.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/FileUtils.h"
#include "base/Streams.h"
#include "base/kxIniFile.h"
#include "dialogs/DialogFixture.h"
#include "imaging/kxImageLib.h"
#include "player/source/kxZelLoader2.h"
#include "player/ui/ZelDialogs.h"
#include "player/ui/ZelMainDialogs.h"
#include "support/ImageWriter.h"
#include "support/TempFolder.h"

namespace zel::test {
namespace {

using namespace zel::player;
using S = TScriptStep;

// Builds a project from text in memory. The stream is a local and ends with this function, so the
// ini object must take in everything during LoadFromStream.
base::TOwned<base::TIniFile> Project(const std::string& text) {
  auto ini = base::MakeOwned<base::TIniFile>();
  base::TStringStream s(text);
  ini->LoadFromStream(&s);
  return ini;
}

// Copies by range and not as a C string, so zero bytes inside pictures survive.
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST_F(DialogTest, PasswordCases) {
  struct Case {
    const char* Name;
    std::string Main;
    std::vector<S> Steps;
    // The expected return value of CheckShowPassword: true means that the show must not open.
    bool Refused;
    bool Asked;
  };
  // A stored but empty password accepts empty text, while a missing opt_pass key refuses even
  // that. The comparison respects letter case, and the right text does not help if the dialog is
  // cancelled or closed.
  const Case cases[] = {
      {"not protected", "opt_usepass=0\r\nopt_pass=Secret\r\n", {}, false, false},
      {"the right text", "opt_usepass=1\r\nopt_pass=Secret\r\n", {S::Type(u"Secret"), S::Press(1)}, false, true},
      {"by Enter", "opt_usepass=1\r\nopt_pass=Secret\r\n", {S::Type(u"Secret"), S::Enter()}, false, true},
      {"another letter case", "opt_usepass=1\r\nopt_pass=Secret\r\n", {S::Type(u"secret"), S::Press(1)}, true, true},
      {"cancelled", "opt_usepass=1\r\nopt_pass=Secret\r\n", {S::Type(u"Secret"), S::Press(2)}, true, true},
      {"closed", "opt_usepass=1\r\nopt_pass=Secret\r\n", {S::Type(u"Secret"), S::Close()}, true, true},
      {"an empty stored password", "opt_usepass=1\r\nopt_pass=\r\n", {S::Press(1)}, false, true},
      // Without a stored password and without a built-in one, no text opens it.
      {"nothing stored, nothing typed", "opt_usepass=1\r\n", {S::Press(1)}, true, true},
      {"nothing stored, a guess", "opt_usepass=1\r\n", {S::Type(u"x"), S::Press(1)}, true, true},
  };
  for (const Case& c : cases) {
    auto project = Project("[Main]\r\n" + c.Main);
    size_t before = Host->Runs.size();
    // A script is queued just for the cases that ask. One queued for the unprotected project would
    // stay behind and be taken by the next case.
    if (c.Asked) Host->Expect(c.Steps);
    EXPECT_EQ(CheckShowPassword(HWND{}, project.get()), c.Refused) << c.Name;
    // Runs keeps the earlier cases, so the difference tells whether this case opened a dialog.
    EXPECT_EQ(Host->Runs.size() - before, c.Asked ? 1u : 0u) << c.Name;
  }
  EXPECT_EQ(Host->UnusedScripts(), 0);
}

TEST_F(DialogTest, ThePasswordDialogsLookAndCaption) {
  auto project = Project("[Main]\r\nopt_usepass=1\r\nopt_pass=a\r\nopt_lng_password_caption=Kennwort\r\n");
  // Escape refuses access, and the run still records the caption and the items for the checks
  // below. Their order is label, edit, OK, Cancel.
  Host->Expect({S::Escape()});
  EXPECT_TRUE(CheckShowAccess(HWND{}, project.get()));
  const TScriptedRun& r = Host->Runs[0];
  EXPECT_EQ(r.Caption, u"Kennwort");
  EXPECT_EQ(r.ClientRect.Width(), 260);
  EXPECT_EQ(r.ClientRect.Height(), 98);
  ASSERT_EQ(r.Items.size(), 4u);
  EXPECT_EQ(r.Items[0].Text, u"Enter password:");
  EXPECT_EQ(r.Items[0].Bounds, (RECT{12, 12, 256, 28}));
  EXPECT_EQ(r.Items[1].Kind, TDialogControlKind::Edit);
  EXPECT_TRUE(r.Items[1].Style & ES_PASSWORD);
  EXPECT_EQ(r.Items[1].Bounds, (RECT{12, 32, 248, 53}));
  EXPECT_EQ(r.Items[2].Text, u"OK");
  EXPECT_EQ(r.Items[2].Style & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  EXPECT_EQ(r.Items[2].Bounds, (RECT{52, 62, 127, 87}));
  EXPECT_EQ(r.Items[3].Text, u"Cancel");
  EXPECT_EQ(r.Items[3].Id, 2);
}

TEST_F(DialogTest, TheDesignSizesScaleWithTheScreen) {
  // 144 dpi is 1.5 times the design's 96. The fixture sets the scale back to 96 after the test.
  dialogs::SetScreenDpi(144, 144);
  auto project = Project("[Main]\r\nopt_usepass=1\r\n");
  Host->Expect({S::Escape()});
  CheckShowPassword(HWND{}, project.get());
  EXPECT_EQ(Host->Runs[0].ClientRect.Width(), 390);
  // The edit {12, 32, 248, 53} times 1.5 gives 18, 48 and 372, and the bottom edge 79.5 ends up at
  // 80. The font grows likewise from 8 to 12 points.
  EXPECT_EQ(Host->Runs[0].Items[1].Bounds, (RECT{18, 48, 372, 80}));
  EXPECT_EQ(Host->Runs[0].PointSize, 12);
}

// ---- the print dialog ----

class PrintDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // Slide4's picture is a PNG, which needs this decoder, so setup stops here without it.
    ASSERT_TRUE(imaging::RegisterPngDecoderLibrary()) << "modules/kxpnglib.so beside the test";
    Spooler->Printers = {{"Laser", "", true}};
    RawImage pic = MakeTestPicture(64, 48, 3);
    Jpeg = EncodeJpeg(pic);
    Folder.Write("Media/photo.jpg", Str(Jpeg));
    PngFile png;
    png.Width = 40;
    png.Height = 30;
    // Color type 6 is RGBA with four bytes per pixel, hence rows of 40 * 4 bytes. Each row has its
    // own grey value, from 0x40 to 0x5D.
    png.ColorType = 6;
    for (int y = 0; y < 30; ++y) png.Rows.push_back(Bytes(40 * 4, static_cast<uint8_t>(0x40 + y)));
    Folder.Write("Media/pic.png", Str(EncodePng(png)));
    BmpFile small;
    small.Width = 6;
    small.Height = 4;
    // BMP rows are padded to a multiple of four bytes: 6 pixels of 3 bytes are 18, padded to 20,
    // so four rows take 80 bytes.
    small.Pixels = Bytes(static_cast<size_t>(BmpStride(6, 24)) * 4, 0x33);
    Folder.Write("Media/packed.kxgfx", Str(WriteGfx(PackedPicture(WriteBmp(small), 6, 4))));
    // Section names count from 1 but the slide numbers in the tests count from 0. Show(2) is
    // [Slide3] with the JPEG, 3 the PNG, 4 the missing file and 5 the packed picture.
    Folder.Write("Project.zel",
                 "[Main]\r\nCanRestore=1\r\n[Slide3]\r\npicture=Media\\photo.jpg\r\n[Slide4]\r\npicture=Media\\pic.png\r\n"
                 "[Slide5]\r\npicture=Media\\missing.jpg\r\n[Slide6]\r\npicture=Media\\packed.kxgfx\r\n");
    // The locator alone: the show source (and its time line) is not needed.
    Locator = base::TOwned<TZelShowLocator>(
        new TZelShowLocator(CreateFolderAccessor(Folder.Wide()).release(), u"Project.zel", true));
    ASSERT_TRUE(Locator && Locator->Project());
    Frame = MakeFrame(400, 300);
  }
  // The frame and the locator are released first, while the application still exists; the base
  // TearDown finalizes and frees it.
  void TearDown() override {
    Frame.reset();
    Locator.reset();
    DialogTest::TearDown();
  }
  // Makes a frame of one colour, 0x102030, which the printing test finds again in the top left
  // pixel. The bitmap is released into the image and is not freed here.
  static base::TOwned<imaging::TImage> MakeFrame(int32_t w, int32_t h) {
    auto bmp = imaging::CreateSysBitmap(w, h, imaging::PixelFormatR8G8B8);
    bmp->FillRect(base::Rect(0, 0, w, h), 0xFF102030);
    return imaging::ImageFromBitmapHook(bmp.release(), true, u"frame");
  }
  // Runs the print dialog on a picture source for the given slide and notes the mode of every
  // request before passing it on, so Modes also shows requests that failed. The source lives on
  // the stack, which suffices because the dialog is modal.
  void Show(int32_t slide, imaging::TImage* frame = nullptr) {
    TCallBackClass source(Locator.get(), frame, slide);
    ShowPrintDialog(HWND{}, Locator->Project(), [&](int32_t mode, int32_t& s, std::u16string& name,
                                                    base::TStream* stream, app::TFastDIB* dib) {
      Modes.push_back(mode);
      return source.GetPicture(mode, s, name, stream, dib);
    });
  }

  TempFolder Folder;
  Bytes Jpeg;
  base::TOwned<TZelShowLocator> Locator;
  base::TOwned<imaging::TImage> Frame;
  std::vector<int32_t> Modes;
};

TEST_F(PrintDialogTest, ItsItemsAndNoSaveWithoutCanRestore) {
  Host->Expect({S::Escape()});
  Show(2, Frame.get());
  const TScriptedRun& r = Host->Runs[0];
  EXPECT_EQ(r.Caption, u"Print");
  EXPECT_EQ(r.ClientRect.Width(), 282);
  EXPECT_EQ(r.ClientRect.Height(), 86);
  ASSERT_EQ(r.Items.size(), 4u);
  EXPECT_EQ(r.Items[0].Id, kPrintCommand);
  // Two columns of 125 pixels with a gap of 8 and margins of 12: 12 + 125 + 8 + 125 + 12 = 282,
  // the client width.
  EXPECT_EQ(r.Items[0].Bounds, (RECT{12, 12, 137, 37}));
  EXPECT_EQ(r.Items[1].Id, kSaveCommand);
  EXPECT_EQ(r.Items[1].Bounds, (RECT{145, 12, 270, 37}));
  EXPECT_EQ(r.Items[2].Kind, TDialogControlKind::CheckBox);
  EXPECT_EQ(r.Items[2].Text, u"Only Main Image");
  EXPECT_EQ(r.Items[2].Bounds, (RECT{145, 49, 270, 70}));
  EXPECT_EQ(r.Items[3].Text, u"Change Printer");
  EXPECT_EQ(r.Items[3].Bounds, (RECT{12, 49, 137, 74}));

  // This project has no CanRestore key, so the save button is missing and three items remain.
  auto plain = Project("[Main]\r\nopt_lng_print_caption=Drucken\r\n");
  Host->Expect({S::Escape()});
  ShowPrintDialog(HWND{}, plain.get(), [](int32_t, int32_t&, std::u16string&, base::TStream*, app::TFastDIB*) {
    return false;
  });
  EXPECT_EQ(Host->Runs[1].Caption, u"Drucken");
  EXPECT_EQ(Host->Runs[1].Find(kSaveCommand), nullptr);
  EXPECT_EQ(Host->Runs[1].Items.size(), 3u);
}

TEST_F(PrintDialogTest, ChangePrinterAndTheCheckBoxLeaveItOpenPrintClosesIt) {
  int dialogs = 0;
  // Counts how often the printer dialog is asked for. It must be once, from the setup button, and
  // not again when printing.
  SetPrintDlgHandler([&](TPrintDlg&) {
    ++dialogs;
    return false;
  });
  // The box is checked and unchecked again before printing, so the frame is requested and not the
  // slide's picture.
  Host->Expect({S::Press(kPrintSetupCommand), S::Check(true), S::Check(false), S::Press(kPrintCommand)});
  Show(2, Frame.get());
  EXPECT_EQ(Host->Runs[0].OpenAfterStep, (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(dialogs, 1);
  // A wide frame prints on a landscape page, fitted and centred.
  EXPECT_EQ(Modes, (std::vector<int32_t>{gpFrame}));
  // The 400 x 300 frame is enlarged 16 times to 6400 x 4800. The left offset of 100 centres it
  // across a page 6600 wide, with the height filled.
  EXPECT_EQ(Spooler->Calls, (std::vector<std::string>{"CreateDC Laser orientation=2 copies=1", "StartDoc Slideshow",
                                                       "StartPage", "StretchDIBits 100 0 6400 4800 0 0 400 300",
                                                       "EndPage", "EndDoc"}));
  EXPECT_EQ(Spooler->TopLeftPixels, (std::vector<uint32_t>{0x102030}));
}

TEST_F(PrintDialogTest, OnlyTheMainImagePrintsTheSlidesPicture) {
  Host->Expect({S::Check(true), S::Press(kPrintCommand)});
  Show(2, Frame.get());
  EXPECT_EQ(Modes, (std::vector<int32_t>{gpMainPicture}));
  // The 64 x 48 picture has the same 4:3 shape as the frame, so it fills the same target area,
  // here enlarged 100 times. Only the source size tells the two apart.
  EXPECT_EQ(Spooler->Calls[3], "StretchDIBits 100 0 6400 4800 0 0 64 48");
}

TEST_F(PrintDialogTest, AMissingMainPictureFallsBackToTheFrameAndNothingPrintsNothing) {
  Host->Expect({S::Check(true), S::Press(kPrintCommand)});
  Show(4, Frame.get());
  // The missing file is tried first and the frame is requested after that failure. The six spooler
  // calls below are one complete print job.
  EXPECT_EQ(Modes, (std::vector<int32_t>{gpMainPicture, gpFrame}));
  ASSERT_EQ(Spooler->Calls.size(), 6u);
  Modes.clear();
  Spooler->Calls.clear();
  Host->Expect({S::Press(kPrintCommand)});
  // Neither a slide nor a frame exists here. The dialog still closes, but the spooler is not
  // touched, not even to open a document.
  Show(-1, nullptr);
  EXPECT_EQ(Host->Runs.back().OpenAfterStep, (std::vector<bool>{false}));
  EXPECT_TRUE(Spooler->Calls.empty());
}

TEST_F(PrintDialogTest, APrinterErrorIsShownAndTheDialogStays) {
  // Without a default printer the print fails. The message box shows the reason and the dialog
  // stays open, so the script needs Escape to end it.
  Spooler->Printers[0].Default = false;
  Host->Expect({S::Press(kPrintCommand), S::Escape()});
  Show(2, Frame.get());
  EXPECT_EQ(Host->Runs[0].OpenAfterStep, (std::vector<bool>{true, false}));
  ASSERT_EQ(Boxes.Boxes.size(), 1u);
  EXPECT_NE(Boxes.Boxes[0].Text.find(dialogs::kPrinterNoDefault), std::string::npos);
}

TEST_F(PrintDialogTest, SavingTheFrameAppendsTheDefaultExtension) {
  // The chooser answers with a name without extension, and the file is later read as frame.bmp.
  Host->ExpectSave({true, Folder.Sys("out/frame")});
  Folder.MakeDir("out");
  Host->Expect({S::Press(kSaveCommand)});
  Show(2, Frame.get());
  ASSERT_EQ(Host->SaveRuns.size(), 1u);
  const TSaveChooserParams& p = Host->SaveRuns[0];
  // The suggested name counts from 1, so slide 2 becomes Slide3.
  EXPECT_EQ(p.Name, u"Slide3.bmp");
  EXPECT_TRUE(p.OverwritePrompt);
  ASSERT_EQ(p.Filters.size(), 1u);
  EXPECT_EQ(p.Filters[0].Name, u"*.bmp");
  EXPECT_EQ(p.Filters[0].Patterns, (std::vector<std::u16string>{u"*.bmp"}));
  std::string bmp = Folder.Read("out/frame.bmp");
  // 54 bytes are the two BMP headers, 14 and 40, so a larger file also holds pixels.
  ASSERT_GT(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(Host->Runs[0].OpenAfterStep, (std::vector<bool>{false}));
}

TEST_F(PrintDialogTest, SavingTheMainJpegWritesItUnchanged) {
  Host->ExpectSave({true, Folder.Sys("copy.jpg")});
  Host->Expect({S::Check(true), S::Press(kSaveCommand)});
  Show(2, Frame.get());
  const TSaveChooserParams& p = Host->SaveRuns[0];
  EXPECT_EQ(p.Name, u"photo.jpg");
  EXPECT_EQ(p.Folder, Folder.Sys("Media"));  // the picture's folder exists here
  EXPECT_EQ(p.Filters[0].Patterns, (std::vector<std::u16string>{u"*.jpg"}));
  // The bytes equal the source file, so the JPEG is copied and not decoded and encoded again,
  // which would change it.
  EXPECT_EQ(Folder.Read("copy.jpg"), Str(Jpeg));
}

TEST_F(PrintDialogTest, SavingAPngMainPictureWritesABmp) {
  Host->ExpectSave({true, Folder.Sys("saved")});
  Host->Expect({S::Check(true), S::Press(kSaveCommand)});
  Show(3, Frame.get());
  // The name keeps its stem but takes the extension of the format that is written. This differs
  // from the JPEG, which is saved as it is.
  EXPECT_EQ(Host->SaveRuns[0].Name, u"pic.bmp");
  std::string bmp = Folder.Read("saved.bmp");
  ASSERT_GT(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // Width and height are little-endian fields at offsets 18 and 22 of a BMP. Both values fit in
  // the low byte, so one byte is enough to compare.
  EXPECT_EQ(bmp[18], 40);  // width 40
  EXPECT_EQ(bmp[22], 30);  // height 30
}

TEST_F(PrintDialogTest, ACancelledSaveOfTheMainPictureKeepsTheDialog) {
  Host->ExpectSave({false, ""});
  // The cancelled chooser leaves the print dialog open after the save button, so another step is
  // needed to close it.
  Host->Expect({S::Check(true), S::Press(kSaveCommand), S::Escape()});
  Show(2, Frame.get());
  EXPECT_EQ(Host->Runs[0].OpenAfterStep, (std::vector<bool>{true, true, false}));
}

TEST_F(PrintDialogTest, ThePictureSource) {
  TCallBackClass source(Locator.get(), Frame.get(), 2);
  int32_t slide = -1;
  std::u16string name;
  base::TMemoryStream stream;
  // The file mode fills the stream and takes no bitmap, while the picture and frame modes below
  // fill the bitmap and take no stream. The slide goes in as -1 and comes back as the source's own
  // 2.
  ASSERT_TRUE(source.GetPicture(gpMainPictureFile, slide, name, &stream, nullptr));
  EXPECT_EQ(slide, 2);
  EXPECT_EQ(base::ExtractFileName(name), u"photo.jpg");
  EXPECT_TRUE(base::FileExists(name));
  // The stream is handed back rewound, so a caller can read it from the start.
  EXPECT_EQ(stream.GetPosition(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.GetSize())),
            Str(Jpeg));

  TCallBackClass png(Locator.get(), nullptr, 3);
  base::TMemoryStream bmp;
  ASSERT_TRUE(png.GetPicture(gpMainPictureFile, slide, name, &bmp, nullptr));
  EXPECT_EQ(base::ExtractFileName(name), u"pic.bmp");
  EXPECT_EQ(bmp.Memory()[0], 'B');

  // The packed format decodes as itself.
  TCallBackClass packed(Locator.get(), nullptr, 5);
  base::TMemoryStream fromPacked;
  ASSERT_TRUE(packed.GetPicture(gpMainPictureFile, slide, name, &fromPacked, nullptr));
  EXPECT_EQ(base::ExtractFileName(name), u"packed.bmp");
  ASSERT_GT(fromPacked.GetSize(), 54);
  EXPECT_EQ(fromPacked.Memory()[18], 6);
  EXPECT_EQ(fromPacked.Memory()[22], 4);

  auto dib = base::MakeOwned<app::TFastDIB>();
  ASSERT_TRUE(png.GetPicture(gpMainPicture, slide, name, nullptr, dib.get()));
  EXPECT_EQ(dib->Width(), 40);
  // The PNG has an alpha channel, yet the bitmap comes out with 24 bits.
  EXPECT_EQ(dib->BitCount(), 24);
  EXPECT_FALSE(png.GetPicture(gpFrame, slide, name, nullptr, dib.get()));  // no frame

  TCallBackClass missing(Locator.get(), Frame.get(), 4);
  base::TMemoryStream none;
  // A missing file fails in both picture modes without falling back to the frame. The fallback
  // seen when printing is thus a second request by the dialog.
  EXPECT_FALSE(missing.GetPicture(gpMainPictureFile, slide, name, &none, nullptr));
  EXPECT_FALSE(missing.GetPicture(gpMainPicture, slide, name, nullptr, dib.get()));
  ASSERT_TRUE(missing.GetPicture(gpFrame, slide, name, nullptr, dib.get()));
  // The bitmap held the 40 pixel wide PNG before, so 400 proves that the frame replaced it.
  EXPECT_EQ(dib->Width(), 400);
}

}  // namespace
}  // namespace zel::test
