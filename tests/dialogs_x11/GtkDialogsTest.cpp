// Real GTK dialogs on an X server (run under xvfb-run), driven by code from a
// GLib timeout inside their modal loops: the password dialog, printing a
// slide to a PDF through "Print to File", saving through the save chooser,
// and the application and its SDL form while a dialog is open. Skipped
// without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/Units.h"
#include "app/kxForms.h"
#include "app/winApplication.h"
#include "app/winForms.h"
#include "base/Streams.h"
#include "base/kxIniFile.h"
#include "base/kxUTF8.h"
#include "dialogs/portPrinters.h"
#include "dialogs/winXPFileDialogs.h"
#include "player/source/kxZelLoader2.h"
#include "player/ui/ZelDialogs.h"
#include "player/ui/ZelMainDialogs.h"
#include "platform/win/WinAPI.h"
#include "support/ImageWriter.h"
#include "support/TempFolder.h"

// GTK and Xlib (with its macros) come last.
#include <SDL.h>
#include <SDL_syswm.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace zel::test {
namespace {

using namespace zel::platform;
using namespace zel::player;

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Parses ini text from memory, so a test can state its project inline; the caller owns the result.
base::TOwned<base::TIniFile> Project(const std::string& text) {
  auto ini = base::MakeOwned<base::TIniFile>();
  base::TStringStream s(text);
  ini->LoadFromStream(&s);
  return ini;
}

// ---- finding widgets ----

void Collect(GtkWidget* w, std::vector<GtkWidget*>& out) {
  // A widget is stored before its children, so a search over the list meets the outer widget
  // first.
  out.push_back(w);
  if (GTK_IS_CONTAINER(w)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* l = children; l; l = l->next) Collect(GTK_WIDGET(l->data), out);
    // GTK hands out a new list here, which must be freed; the widgets in it stay with their
    // container.
    g_list_free(children);
  }
}

std::vector<GtkWidget*> Toplevels() {
  std::vector<GtkWidget*> r;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (gtk_widget_get_visible(GTK_WIDGET(l->data))) r.push_back(GTK_WIDGET(l->data));
  // Only the list is freed, since the windows belong to GTK.
  g_list_free(all);
  return r;
}

// Finds the visible window built from a dialog template by its widget name. Null means that none
// is open yet, which Find accepts.
GtkWidget* TemplateDialog() {
  for (GtkWidget* w : Toplevels())
    if (std::string(gtk_widget_get_name(w)) == "zel-dialog") return w;
  return nullptr;
}

GtkWidget* Chooser() {
  for (GtkWidget* w : Toplevels())
    if (GTK_IS_FILE_CHOOSER_DIALOG(w)) return w;
  return nullptr;
}

// Drops the underscores that mark mnemonics, so "_Print" compares equal to "Print". A null label,
// as on a button without text, gives an empty string.
std::string Plain(const char* label) {
  std::string s;
  for (const char* p = label; p && *p; ++p)
    if (*p != '_') s += *p;
  return s;
}

// A null root gives null, so a step can search a dialog that has not opened yet and simply try
// again on the next tick.
GtkWidget* Find(GtkWidget* root, const std::function<bool(GtkWidget*)>& pred) {
  if (!root) return nullptr;
  std::vector<GtkWidget*> all;
  Collect(root, all);
  for (GtkWidget* w : all)
    if (pred(w)) return w;
  return nullptr;
}

GtkWidget* Button(GtkWidget* root, const std::string& label) {
  return Find(root, [&](GtkWidget* w) { return GTK_IS_BUTTON(w) && Plain(gtk_button_get_label(GTK_BUTTON(w))) == label; });
}

GtkWidget* Entry(GtkWidget* root) {
  return Find(root, [](GtkWidget* w) { return GTK_IS_ENTRY(w); });
}

// Steps run one by one from a GLib timeout while a dialog's loop runs; each
// answers true when done. After ten seconds every dialog is cancelled.
class TDriver {
 public:
  // Must be created before the call that opens the dialog, because that call blocks until the
  // dialog closes. The ten seconds count from here. GLib keeps the pointer to this object, so it
  // has to stay in place until the source is gone.
  explicit TDriver(std::vector<std::function<bool()>> steps) : FSteps(std::move(steps)) {
    FDeadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    FSource = g_timeout_add(30, &TDriver::Tick, this);
  }
  // The dialog may close before all steps have run; without the removal GLib would go on calling
  // Tick with a dead object.
  ~TDriver() {
    if (FSource) g_source_remove(FSource);
  }
  bool Finished() const { return FNext == FSteps.size(); }
  bool TimedOut = false;

 private:
  static gboolean Tick(gpointer data) {
    auto* d = static_cast<TDriver*>(data);
    // Past the deadline no step runs any more. The source stays alive and cancels again on every
    // tick, so a dialog that opens after another was cancelled is closed as well and the blocked
    // test can return.
    if (g_get_monotonic_time() > d->FDeadline) {
      d->TimedOut = true;
      for (GtkWidget* w : Toplevels()) {
        if (GTK_IS_DIALOG(w)) gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
        else gtk_window_close(GTK_WINDOW(w));
      }
      return G_SOURCE_CONTINUE;
    }
    // At most one step completes per tick. A step that answers false is called again about 30 ms
    // later, so it must be harmless to repeat until it succeeds.
    if (d->FNext < d->FSteps.size() && d->FSteps[d->FNext]()) ++d->FNext;
    if (d->FNext < d->FSteps.size()) return G_SOURCE_CONTINUE;
    // Returning G_SOURCE_REMOVE destroys the source, so the id is cleared to keep the destructor
    // from removing it a second time.
    d->FSource = 0;
    return G_SOURCE_REMOVE;
  }
  std::vector<std::function<bool()>> FSteps;
  size_t FNext = 0;
  gint64 FDeadline;
  guint FSource = 0;
};

// Clicks a button from a source of its own: what the click opens runs a
// modal loop in which the driver's timeout must go on firing.
void ClickLater(GtkWidget* button) {
  // GLib does not dispatch a source again while its callback is still running, so a click made
  // directly inside a step would stall the driver for as long as the opened dialog runs. The
  // button must live until the idle callback fires.
  g_idle_add(
      [](gpointer w) {
        gtk_button_clicked(GTK_BUTTON(w));
        return G_SOURCE_REMOVE;
      },
      button);
}

// A step that clicks the button of that label in the template dialog.
std::function<bool()> Click(const std::string& label) {
  // The label is captured by value because the step runs long after Click has returned.
  return [label] {
    GtkWidget* b = Button(TemplateDialog(), label);
    // A button can exist before its window is on the screen; answering false waits for it.
    if (!b || !gtk_widget_get_mapped(b)) return false;
    ClickLater(b);
    return true;
  };
}

class GtkDialogs : public ::testing::Test {
 protected:
  // A skip or a failed assertion leaves SetUp early, but TearDown still runs, so each resource is
  // noted in a member as soon as it exists.
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display (run under xvfb-run)";
    FDisplay = XOpenDisplay(nullptr);
    if (!FDisplay) GTEST_SKIP() << "the X display cannot be opened";
    // The environment has to be complete before InitUnits, since SDL chooses its video driver when
    // it starts.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // No session bus here: GTK's settings stay in memory, no accessibility bridge.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    ASSERT_TRUE(app::InitUnits(TWindowBackend::Sdl)) << SDL_GetError();
    FStarted = true;
    // The tests ask for X window ids, so another SDL driver would make them meaningless.
    ASSERT_EQ(WindowDriverName(), "x11");
    App = app::CreateApplication();
    App->Initialize();
    dialogs::PrintersDone();
  }
  void TearDown() override {
    // What depends on something goes before it: the form before the application, the application
    // before the units. The members are null or false for whatever SetUp did not reach.
    dialogs::PrintersDone();
    if (Form) base::TObj::Free(Form);
    if (App) {
      if (!App->Finalized()) App->Finalize();
      base::TObj::Free(App);
    }
    if (FStarted) app::DoneUnits();
    if (FDisplay) XCloseDisplay(FDisplay);
  }

  // The picture of a PDF's first page at 30 pixels per inch (P6 PPM).
  struct TPage {
    int W = 0, H = 0;
    std::string Pixels;
    // Three bytes per pixel, rows from the top: with W = 300 the pixel (2, 1) starts at (300 + 2)
    // * 3 = 906. The casts to uint8_t keep bytes above 127 from being sign-extended. The result is
    // 0xRRGGBB.
    uint32_t At(int x, int y) const {
      size_t i = (static_cast<size_t>(y) * W + x) * 3;
      return (uint8_t(Pixels[i]) << 16) | (uint8_t(Pixels[i + 1]) << 8) | uint8_t(Pixels[i + 2]);
    }
  };
  static bool RenderPage(const std::string& pdf, const std::string& prefix, TPage& page) {
    // With -singlefile pdftoppm adds no page number, so the output is exactly the prefix plus
    // ".ppm".
    std::string cmd = "pdftoppm -r 30 -f 1 -l 1 -singlefile '" + pdf + "' '" + prefix + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return false;
    std::ifstream in(prefix + ".ppm", std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> page.W >> page.H >> max;
    // One whitespace byte ends the PPM header. Just that byte is taken, because a pixel may itself
    // have the value of a space or newline.
    in.get();
    if (magic != "P6" || max != 255) return false;
    page.Pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that was cut short is refused here, so At can index any pixel within W x H.
    return page.Pixels.size() >= static_cast<size_t>(page.W) * page.H * 3;
  }
  // Reads the page count from pdfinfo's output, or answers -1 when there is no "Pages:" line,
  // which is also the result when the tool cannot run. The 6 is the length of "Pages:", and atoi
  // skips the blanks after it.
  static int PdfPages(const std::string& pdf) {
    std::string out;
    if (FILE* p = popen(("pdfinfo '" + pdf + "' 2>/dev/null").c_str(), "r")) {
      char buf[256];
      while (fgets(buf, sizeof buf, p)) out += buf;
      pclose(p);
    }
    auto at = out.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 6);
  }
  // An image of one solid colour, given as 0xAARRGGBB.
  static base::TOwned<imaging::TImage> Frame(int32_t w, int32_t h, uint32_t color) {
    auto bmp = imaging::CreateSysBitmap(w, h, imaging::PixelFormatR8G8B8);
    bmp->FillRect(base::Rect(0, 0, w, h), color);
    return imaging::ImageFromBitmapHook(bmp.release(), true, u"frame");
  }
  // Selects GTK's file printer with the target already in its settings, so that pressing Print in
  // the dialog under test writes the PDF without a further question.
  void PrintToFile(const std::string& pdf) {
    dialogs::TPrinter* p = dialogs::GetPrinter();
    bool listed = false;
    for (auto& e : p->GetPrinters()) listed = listed || e.Device->Device == "Print to File";
    ASSERT_TRUE(listed) << "GTK lists no \"Print to File\"";
    // Not deleted here, because SelectPrinter takes the block over.
    auto* mode = new TDevMode;
    mode->DeviceName = "Print to File";
    mode->dmFields = DM_ORIENTATION | DM_COPIES | DM_COLLATE;
    // These are the keys of GTK's own print settings; the target is a URI, so the path must be
    // absolute.
    mode->SetSetting("output-uri", "file://" + pdf);
    mode->SetSetting("output-file-format", "pdf");
    p->SelectPrinter("Print to File", "", "", mode);
  }

  // The test's own connection to the X server, used to read window properties.
  Display* FDisplay = nullptr;
  bool FStarted = false;
  app::TKxApplication* App = nullptr;
  app::TKxForm* Form = nullptr;
};

TEST_F(GtkDialogs, ThePasswordIsAcceptedAndRefused) {
  auto project = Project("[Main]\r\nopt_usepass=1\r\nopt_pass=Open7\r\n");
  for (const char* typed : {"Open7", "open7"}) {
    bool hidden = false;
    std::string title;
    // The steps write to the locals above by reference, and they run inside CheckShowPassword
    // below.
    TDriver driver({[&] {
                      GtkWidget* d = TemplateDialog();
                      GtkWidget* e = Entry(d);
                      if (!e || !gtk_widget_get_mapped(e)) return false;
                      title = gtk_window_get_title(GTK_WINDOW(d));
                      hidden = !gtk_entry_get_visibility(GTK_ENTRY(e));
                      gtk_entry_set_text(GTK_ENTRY(e), typed);
                      return true;
                    },
                    Click("OK")});
    // Blocks until the dialog closes and answers true for a refusal. "open7" differs from the
    // stored password only in case and has to be refused.
    bool refused = CheckShowPassword(HWND{}, project.get());
    EXPECT_FALSE(driver.TimedOut) << typed;
    EXPECT_EQ(refused, std::string(typed) != "Open7") << typed;
    EXPECT_EQ(title, "Password required");
    EXPECT_TRUE(hidden);
  }
}

TEST_F(GtkDialogs, PrintWritesOnePageWithTheSlideFittedAndCentred) {
  TempFolder folder;
  struct Case {
    int32_t W, H;
    bool Landscape;
  };
  // The wider slide must turn the page to landscape and the taller one must leave it upright.
  for (const Case& c : {Case{400, 300, true}, Case{300, 400, false}}) {
    std::string pdf = folder.Sys("slide" + std::to_string(c.W) + ".pdf");
    // The printer is chosen before the dialog opens, and the dialog prints to the current
    // selection.
    PrintToFile(pdf);
    auto frame = Frame(c.W, c.H, 0xFFCC2020);
    auto project = Project("[Main]\r\n");
    TCallBackClass source(nullptr, frame.get(), 0);
    TDriver driver({Click("Print")});
    ShowPrintDialog(HWND{}, project.get(), [&](int32_t mode, int32_t& s, std::u16string& n, base::TStream* st,
                                               app::TFastDIB* dib) { return source.GetPicture(mode, s, n, st, dib); });
    ASSERT_FALSE(driver.TimedOut);
    EXPECT_EQ(PdfPages(pdf), 1);
    TPage page;
    ASSERT_TRUE(RenderPage(pdf, folder.Sys("page"), page));
    EXPECT_EQ(page.W > page.H, c.Landscape) << page.W << " x " << page.H;
    // The picture's extent along the middle row and column.
    auto red = [&](int x, int y) {
      uint32_t p = page.At(x, y);
      // The slide's colour has red 204 and green and blue 32, so the limits leave room for changes
      // made by rendering. White paper fails on green and blue.
      return ((p >> 16) & 0xFF) > 150 && ((p >> 8) & 0xFF) < 90 && (p & 0xFF) < 90;
    };
    // Each pair keeps the first and last red pixel found; -1 means none was seen.
    int left = -1, right = -1, top = -1, bottom = -1;
    for (int x = 0; x < page.W; ++x)
      if (red(x, page.H / 2)) {
        if (left < 0) left = x;
        right = x;
      }
    for (int y = 0; y < page.H; ++y)
      if (red(page.W / 2, y)) {
        if (top < 0) top = y;
        bottom = y;
      }
    ASSERT_GE(left, 0) << "no picture on the page";
    double w = right - left + 1, h = bottom - top + 1;
    // The extents are whole pixels at a low resolution, so the ratio needs some room: for 400 x
    // 300 anything from about 1.273 to 1.393 passes.
    EXPECT_NEAR(w / h, static_cast<double>(c.W) / c.H, 0.06);
    EXPECT_NEAR((left + right) / 2.0, page.W / 2.0, page.W * 0.04);
    EXPECT_NEAR((top + bottom) / 2.0, page.H / 2.0, page.H * 0.04);
    EXPECT_FALSE(red(2, 2));  // the margin stays white
  }
}

TEST_F(GtkDialogs, SaveWritesTheFrameAsBmpAndTheMainJpegUnchanged) {
  TempFolder folder;
  Bytes jpeg = EncodeJpeg(MakeTestPicture(64, 48, 3));
  folder.Write("show/photo.jpg", Str(jpeg));
  folder.Write("show/Project.zel", "[Main]\r\nCanRestore=1\r\n[Slide3]\r\npicture=photo.jpg\r\n");
  folder.MakeDir("out");
  base::TOwned<TZelShowLocator> locator(
      new TZelShowLocator(CreateFolderAccessor(folder.Wide("show")).release(), u"Project.zel", true));
  ASSERT_TRUE(locator->Project());
  auto frame = Frame(120, 90, 0xFF2040A0);
  // The index counts from 0, so 2 is the section Slide3, which gives the proposed name below.
  TCallBackClass source(locator.get(), frame.get(), 2);
  auto callback = [&](int32_t mode, int32_t& s, std::u16string& n, base::TStream* st, app::TFastDIB* dib) {
    return source.GetPicture(mode, s, n, st, dib);
  };
  // The chooser: note its name, go to the folder, wait for it, name the
  // file and press its Save button.
  std::string proposed;
  // Builds the three chooser steps. The name is copied into the last one because the parameter is
  // gone when it runs, while the other captures refer to locals that outlive the driver.
  auto save = [&](const std::string& name) {
    return std::vector<std::function<bool()>>{
        [&] {
          GtkWidget* c = Chooser();
          if (!c || !gtk_widget_get_mapped(c)) return false;
          gchar* current = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(c));
          // Noted before the steps change anything, so this is the name the program proposed.
          proposed = current ? current : "";
          g_free(current);
          // The chooser changes folder asynchronously. The next step therefore polls until it
          // reports the new one; saving earlier could put the file elsewhere.
          gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(c), folder.Sys("out").c_str());
          return true;
        },
        [&] {
          gchar* f = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(Chooser()));
          bool there = f && folder.Sys("out") == f;
          g_free(f);
          return there;
        },
        [&, name] {
          GtkWidget* c = Chooser();
          // An empty name leaves the proposal standing, which the second part of the test relies
          // on.
          if (!name.empty()) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(c), name.c_str());
          // The button is found by its response and not by its label, and the click comes from a
          // source of its own as in the other steps.
          ClickLater(gtk_dialog_get_widget_for_response(GTK_DIALOG(c), GTK_RESPONSE_ACCEPT));
          return true;
        }};
  };
  auto steps = [](std::vector<std::function<bool()>> a, std::vector<std::function<bool()>> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  {
    // The frame: the chooser proposes "Slide3.bmp"; a name without an
    // extension gets the default one.
    TDriver driver(steps({Click("Save")}, save("shot")));
    ShowPrintDialog(HWND{}, locator->Project(), callback);
    ASSERT_FALSE(driver.TimedOut);
    EXPECT_EQ(proposed, "Slide3.bmp");
    std::string bmp = folder.Read("out/shot.bmp");
    // 54 bytes are the file header of 14 and the info header of 40. The width starts at byte 18,
    // and 120 fits in its low byte.
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(uint8_t(bmp[18]), 120);
  }
  {
    // Only the main image: the JPEG itself, under its own name.
    TDriver driver(steps({Click("Only Main Image"), Click("Save")}, save("")));
    ShowPrintDialog(HWND{}, locator->Project(), callback);
    ASSERT_FALSE(driver.TimedOut);
    EXPECT_EQ(proposed, "photo.jpg");
    // Byte for byte the same, so the picture was copied and not decoded and encoded again.
    EXPECT_EQ(folder.Read("out/photo.jpg"), Str(jpeg));
  }
}

TEST_F(GtkDialogs, ThePreviewShowsTheSelectedPicturesSize) {
  TempFolder folder;
  BmpFile f;
  f.Width = 30;
  f.Height = 20;
  // A row of 30 pixels takes 90 bytes, padded to 92 as BMP rows end on a 4-byte boundary, so the
  // data is 92 * 20 = 1840 bytes.
  f.Pixels = Bytes(static_cast<size_t>(BmpStride(30, 24)) * 20, 0x22);
  folder.Write("a.bmp", Str(WriteBmp(f)));
  std::string label;
  auto chooser = [] { return GTK_FILE_CHOOSER(Chooser()); };
  TDriver driver({[&] {
                    GtkWidget* c = Chooser();
                    if (!c || !gtk_widget_get_mapped(c)) return false;
                    gtk_file_chooser_set_current_folder(chooser(), folder.Path().c_str());
                    return true;
                  },
                  [&] {
                    gchar* at = gtk_file_chooser_get_current_folder(chooser());
                    bool there = at && folder.Path() == at;
                    g_free(at);
                    return there;
                  },
                  [&, tries = 0]() mutable {
                    GtkWidget* pane = gtk_file_chooser_get_preview_widget(chooser());
                    // The pane may not exist or may not hold a label yet; both cases leave the
                    // text empty and the step tries again.
                    GtkWidget* l = Find(pane, [](GtkWidget* w) { return GTK_IS_LABEL(w); });
                    label = l ? gtk_label_get_text(GTK_LABEL(l)) : "";
                    if (label != "(30x20)") {
                      // The folder may still be loading: select the file again now and then.
                      if (tries++ % 5 == 0) {
                        // Clearing the selection first makes the second call a real change. With a
                        // tick every 30 ms this happens roughly every 150 ms, and the ticks
                        // between give the preview time to appear. The count survives because it
                        // lives in the step itself.
                        gtk_file_chooser_unselect_all(chooser());
                        gtk_file_chooser_select_filename(chooser(), folder.Sys("a.bmp").c_str());
                      }
                      return false;
                    }
                    // Cancelled only once the label is right; otherwise the driver's deadline
                    // closes the chooser and the test reports the timeout.
                    gtk_dialog_response(GTK_DIALOG(Chooser()), GTK_RESPONSE_CANCEL);
                    return true;
                  }});
  std::vector<std::u16string> files;
  std::u16string name = u"x.bmp";
  // The false comes from the cancel in the last step; what the test is after is the label noted
  // along the way.
  EXPECT_FALSE(dialogs::RunFileDialog(HWND{}, 0, u"Pictures|*.bmp", 1, u"bmp", folder.Wide(), true, files, name));
  EXPECT_FALSE(driver.TimedOut);
  EXPECT_EQ(label, "(30x20)");
}

class TCountingForm : public app::TKxForm {
 public:
  TCountingForm() : TKxForm(&app::WinFormControllerFactory) {}
  void CloseQuery(int32_t& action) override { action = app::caFree; }
};

// Counts the events delivered and those that arrived off the main thread. The counters are plain
// ints without a lock, so they rely on the delivery that the test checks.
struct TPosted {
  int Count = 0;
  int OnOtherThreads = 0;
  void On(base::TObj*, int32_t, void*) {
    ++Count;
    if (!IsMainThread()) ++OnOtherThreads;
  }
};

TEST_F(GtkDialogs, WhileADialogRunsPostedEventsArriveAndTheFormKeepsItsState) {
  Form = new TCountingForm;
  Form->SetBounds({60, 60, 460, 360});
  Form->SetCaption(u"Show");
  Form->Show();
  HWND formWindow = Form->Controller().GetHandle();
  auto* sdl = static_cast<SDL_Window*>(NativeWindowOf(formWindow));
  ASSERT_NE(sdl, nullptr);
  // The window manager and the X server need time to show the window, so messages are pumped for
  // up to five seconds.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!(SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) && std::chrono::steady_clock::now() < until) {
    App->ProcessMessages();
    SDL_Delay(5);
  }
  // Taken once the window has had time to appear, so that the comparison at the end sees only what
  // the dialog did.
  RECT before = Form->Bounds();
  SDL_SysWMinfo info;
  // SDL reads the version from the structure to know its layout, so it has to be filled in before
  // the query.
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(sdl, &info));

  TPosted posted;
  int32_t id = App->RegisterEvent(base::EventHandlerOf<&TPosted::On>(&posted));
  std::thread poster;
  bool disabled = false;
  ::Window transientFor = 0;
  auto project = Project("[Main]\r\nopt_usepass=1\r\nopt_pass=x\r\n");
  TDriver driver({[&] {
                    GtkWidget* d = TemplateDialog();
                    if (!d || !gtk_widget_get_mapped(d)) return false;
                    XGetTransientForHint(FDisplay, gdk_x11_window_get_xid(gtk_widget_get_window(d)), &transientFor);
                    // The form's window must refuse input for as long as the dialog is open, and
                    // the end of the test checks that it is enabled again.
                    disabled = !IsWindowEnabled(formWindow);
                    // The events are posted from another thread while the dialog's loop is
                    // running. The next step waits for all five, so Cancel is pressed only if that
                    // loop delivers them.
                    poster = std::thread([&] {
                      for (int i = 0; i < 5; ++i) App->PostEvent(id, nullptr);
                    });
                    return true;
                  },
                  [&] { return posted.Count == 5; }, Click("Cancel")});
  // Cancelling counts as a refusal, hence true.
  EXPECT_TRUE(CheckShowPassword(formWindow, project.get()));
  // Destroying a thread that is still joinable ends the program. If the first step never ran,
  // there is no thread to join.
  if (poster.joinable()) poster.join();
  EXPECT_FALSE(driver.TimedOut);
  EXPECT_EQ(posted.Count, 5);
  EXPECT_EQ(posted.OnOtherThreads, 0);
  EXPECT_TRUE(disabled);
  // The dialog must name the form's own X window as its parent, which is how the window manager
  // keeps it above the form.
  EXPECT_EQ(transientFor, info.info.x11.window);
  EXPECT_TRUE(IsWindowEnabled(formWindow));
  EXPECT_TRUE(Form->Visible());
  EXPECT_EQ(Form->Bounds(), before);
  EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN);
}

}  // namespace
}  // namespace zel::test
