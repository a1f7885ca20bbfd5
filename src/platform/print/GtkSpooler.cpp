// The spooler on GTK's print support. Printers are those GTK's backends list;
// without a reachable CUPS server only "Print to File" is asked for, so that
// listing never waits for a server that is not there. A document's pages are
// recorded and printed at its end by one print operation without a dialog:
// "Print to File" to PDF writes the file directly.
#include <algorithm>
#include <cmath>

#include "platform/dialogs/GtkSupport.h"
#include "platform/print/Spooler.h"

#include <cups/cups.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

namespace zel::platform {

// The returned pointer goes into Settings, so it holds only until that list changes; a SetSetting
// that appends may move the entries. Null means the key is not there, which differs from an empty
// value.
const std::string* TDevMode::Setting(const std::string& key) const {
  for (const auto& [k, v] : Settings)
    if (k == key) return &v;
  return nullptr;
}

// Overwriting in place keeps a key single and in its old position; only an unknown key is
// appended.
void TDevMode::SetSetting(const std::string& key, const std::string& value) {
  for (auto& [k, v] : Settings)
    if (k == key) {
      v = value;
      return;
    }
  Settings.emplace_back(key, value);
}

namespace {

TSpooler* gSpooler = nullptr;
bool gSpoolerSet = false;
bool gBackendsChosen = false;

// Only proves that a server answers: the connection is closed at once. The 500 is the time-out of
// the attempt in milliseconds.
bool CupsReachable() {
  http_t* h = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 500, nullptr);
  if (!h) return false;
  httpClose(h);
  return true;
}

bool StartGtk() {
  std::string why;
  if (!EnsureGtk(why)) return false;
  // The backends are chosen once, before the first enumeration, because GTK loads them from this
  // setting. The flag is set before the probe, so the first answer holds for the rest of the
  // process.
  if (!gBackendsChosen) {
    gBackendsChosen = true;
    if (!CupsReachable()) g_object_set(gtk_settings_get_default(), "gtk-print-backends", "file", nullptr);
  }
  return true;
}

struct TListed {
  std::string Name;
  bool Default = false;
  bool Virtual = false;
};

// Lives on the heap because an enumeration can outlast ListPrinters when the deadline passes. The
// caller and GTK hold one reference each, and whoever lets go last deletes it. The count is a
// plain int, as both sides run on the main thread.
struct TEnumeration {
  std::vector<TListed> Printers;
  bool Done = false;
  bool Abandoned = false;
  int Refs = 2;  // the caller and GTK's destroy notification
};

void Unref(TEnumeration* e) {
  if (--e->Refs == 0) delete e;
}

// GTK's convention is that TRUE stops the enumeration and FALSE asks for the next printer. Once
// the caller has given up, nobody reads the list, so the rest is cut short.
gboolean OnPrinter(GtkPrinter* p, gpointer data) {
  auto* e = static_cast<TEnumeration*>(data);
  if (e->Abandoned) return TRUE;
  e->Printers.push_back({gtk_printer_get_name(p), gtk_printer_is_default(p) != FALSE, gtk_printer_is_virtual(p) != FALSE});
  return FALSE;
}

// GTK calls this when it is finished with the enumeration, complete or stopped, so this is the
// place to drop GTK's reference.
void OnEnumerated(gpointer data) {
  auto* e = static_cast<TEnumeration*>(data);
  e->Done = true;
  Unref(e);
}

// Does no work of its own: its firing makes the blocking main loop iteration in ListPrinters
// return, so that the deadline is looked at even when nothing else happens.
gboolean Tick(gpointer) { return G_SOURCE_CONTINUE; }

// Every printer the backends list within a few seconds.
std::vector<TListed> ListPrinters() {
  if (!StartGtk()) return {};
  auto* e = new TEnumeration;
  // FALSE means that GTK does not wait, so the printers arrive through the loop below. That loop
  // runs the default main context, so other sources attached to it can fire meanwhile.
  gtk_enumerate_printers(OnPrinter, e, OnEnumerated, FALSE);
  guint tick = g_timeout_add(20, Tick, nullptr);
  gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!e->Done && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  // The list must be copied before Unref. When the enumeration is done, Refs has gone from 2 to 1
  // and this Unref deletes the record; after a time-out GTK still holds the last reference and
  // OnEnumerated deletes it later.
  std::vector<TListed> r = e->Printers;
  e->Abandoned = true;
  Unref(e);
  return r;
}

// The documents folder can be unset or name a folder that does not exist; the home folder takes
// its place in both cases.
std::string DefaultOutputPath() {
  const char* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  std::string folder = docs && g_file_test(docs, G_FILE_TEST_IS_DIR) ? docs : g_get_home_dir();
  return folder + "/output.pdf";
}

// X, Y, W and H are the destination in device pixels. The struct does not free Image itself, so
// copies share one surface and Discard must release it exactly once.
struct TDrawOp {
  int32_t X, Y, W, H;
  cairo_surface_t* Image;  // the source rectangle as RGB24
};

struct TPage {
  std::vector<TDrawOp> Ops;
};

// Records instead of drawing: StartDoc opens the document, StartPage adds a page, the two Stretch
// calls add images to the last page, and EndDoc plays all of it back through Print.
class TGtkPrintDC : public TPrintDC {
 public:
  TGtkPrintDC(const std::string& device, const TDevMode* mode, bool isVirtual) : FVirtual(isVirtual) {
    FSettings = gtk_print_settings_new();
    // The stored texts go in first, so that the device name, the orientation and the marked fields
    // set below win over equal keys among them.
    if (mode)
      for (const auto& [k, v] : mode->Settings) gtk_print_settings_set(FSettings, k.c_str(), v.c_str());
    gtk_print_settings_set_printer(FSettings, device.c_str());
    FSetup = gtk_page_setup_new();
    if (GtkPaperSize* paper = gtk_print_settings_get_paper_size(FSettings)) {
      gtk_page_setup_set_paper_size_and_default_margins(FSetup, paper);
      gtk_paper_size_free(paper);
    }
    GtkPageOrientation o = GTK_PAGE_ORIENTATION_PORTRAIT;
    // A field of the mode counts only when its dmFields bit is set. Without DM_ORIENTATION the
    // page is portrait, even if the stored settings say otherwise, and the setup and the settings
    // are given the same value.
    if (mode && (mode->dmFields & DM_ORIENTATION) && mode->dmOrientation == DMORIENT_LANDSCAPE)
      o = GTK_PAGE_ORIENTATION_LANDSCAPE;
    gtk_page_setup_set_orientation(FSetup, o);
    gtk_print_settings_set_orientation(FSettings, o);
    if (mode && (mode->dmFields & DM_COPIES)) gtk_print_settings_set_n_copies(FSettings, std::max<int>(1, mode->dmCopies));
    if (mode && (mode->dmFields & DM_COLLATE)) gtk_print_settings_set_collate(FSettings, mode->dmCollate == DMCOLLATE_TRUE);
    FResolution = gtk_print_settings_get_resolution(FSettings);
    // The resolution must stay above zero, since OnDrawPage divides by it.
    if (FResolution <= 0) FResolution = 300;
  }
  ~TGtkPrintDC() override {
    Discard();
    g_object_unref(FSettings);
    g_object_unref(FSetup);
  }

  // The size is the page without its margins, in pixels at FResolution: a printable width of 8
  // inches at 300 dpi gives 2400. Print places the origin at the same margins, so callers'
  // coordinates fit.
  int GetDeviceCaps(int index) override {
    switch (index) {
      case PRINTER_HORZRES:
        return static_cast<int>(std::lround(gtk_page_setup_get_page_width(FSetup, GTK_UNIT_INCH) * FResolution));
      case PRINTER_VERTRES:
        return static_cast<int>(std::lround(gtk_page_setup_get_page_height(FSetup, GTK_UNIT_INCH) * FResolution));
      case PRINTER_LOGPIXELSX:
      case PRINTER_LOGPIXELSY: return FResolution;
      default: return 0;
    }
  }
  void SetAbortProc(std::function<bool()> proc) override { FAbort = std::move(proc); }
  int StartDoc(const std::string& name) override {
    Discard();
    FTitle = name;
    FInDoc = true;
    return 1;
  }
  // A page counts from here on, even if nothing is drawn on it: Print takes the number of pages
  // from FPages, so it comes out blank.
  int StartPage() override {
    if (!FInDoc) return 0;
    FPages.emplace_back();
    return 1;
  }
  int EndPage() override { return FInDoc ? 1 : 0; }
  int AbortDoc() override {
    Discard();
    return 1;
  }
  int EndDoc() override {
    if (!FInDoc) return 0;
    FInDoc = false;
    // The abort procedure is asked once, before anything reaches GTK, so a refusal leaves no
    // partial output.
    if (FAbort && !FAbort()) {
      Discard();
      return 0;
    }
    int ok = Print() ? 1 : 0;
    Discard();
    return ok;
  }
  int StretchDIBits(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                    const TDibSource& dib) override {
    return Record(x, y, w, h, sx, sy, sw, sh, dib) ? sh : 0;
  }
  bool StretchBlt(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                  const TDibSource& dib) override {
    return Record(x, y, w, h, sx, sy, sw, sh, dib);
  }

 private:
  // Copies the pixels during the call, so the caller may free or change its bitmap afterwards,
  // although printing happens only in EndDoc.
  bool Record(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
              const TDibSource& dib) {
    if (!FInDoc || FPages.empty() || !dib.Bits || (dib.BitCount != 24 && dib.BitCount != 32)) return false;
    // The sums are made in 64 bits because sx + sw could overflow 32 bits, as with 1 + 2147483647,
    // and then pass the test.
    if (sw <= 0 || sh <= 0 || sx < 0 || sy < 0 || int64_t{sx} + sw > dib.Width || int64_t{sy} + sh > dib.Height)
      return false;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, sw, sh);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      return false;
    }
    // Cairo wants a flush before its pixels are touched directly and a mark_dirty afterwards;
    // otherwise it may draw from stale contents.
    cairo_surface_flush(s);
    uint8_t* dst = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    int bpp = dib.BitCount / 8;
    for (int32_t row = 0; row < sh; ++row) {
      int32_t srcRow = sy + row;  // top-down
      // Rows are counted from the top, but bottom-up memory starts with the last one: with a
      // height of 100, row 10 from the top is memory row 89.
      int32_t memRow = dib.BottomUp ? dib.Height - 1 - srcRow : srcRow;
      const uint8_t* src = dib.Bits + static_cast<size_t>(memRow) * dib.BytesPerRow + static_cast<size_t>(sx) * bpp;
      auto* d = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(row) * stride);
      // RGB24 is a native 32-bit word with blue in the low byte: blue 0x10, green 0x20 and red
      // 0x30 become 0x00302010. A fourth source byte is stepped over, so alpha has no effect.
      for (int32_t i = 0; i < sw; ++i, src += bpp)
        d[i] = src[0] | (static_cast<uint32_t>(src[1]) << 8) | (static_cast<uint32_t>(src[2]) << 16);
    }
    cairo_surface_mark_dirty(s);
    // From here the page owns the surface.
    FPages.back().Ops.push_back({x, y, w, h, s});
    return true;
  }

  void Discard() {
    for (TPage& p : FPages)
      for (TDrawOp& op : p.Ops) cairo_surface_destroy(op.Image);
    FPages.clear();
  }

  static void OnDrawPage(GtkPrintOperation*, GtkPrintContext* context, gint page, gpointer data) {
    auto* dc = static_cast<TGtkPrintDC*>(data);
    if (page < 0 || static_cast<size_t>(page) >= dc->FPages.size()) return;
    cairo_t* cr = gtk_print_context_get_cairo_context(context);
    // The context counts points; the recorded page counts device pixels.
    double k = 72.0 / dc->FResolution;
    cairo_scale(cr, k, k);
    for (const TDrawOp& op : dc->FPages[static_cast<size_t>(page)].Ops) {
      int sw = cairo_image_surface_get_width(op.Image), sh = cairo_image_surface_get_height(op.Image);
      // Each image sets its own origin and scale; without save and restore these would add up from
      // one image to the next.
      cairo_save(cr);
      cairo_translate(cr, op.X, op.Y);
      // After this scale one unit is one image pixel, so the rectangle below covers the whole
      // image: 100 pixels drawn 400 wide give a factor of 4.
      cairo_scale(cr, static_cast<double>(op.W) / sw, static_cast<double>(op.H) / sh);
      cairo_set_source_surface(cr, op.Image, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
      cairo_rectangle(cr, 0, 0, sw, sh);
      cairo_fill(cr);
      cairo_restore(cr);
    }
  }

  bool Print() {
    // A document without pages succeeds without starting a print operation.
    if (FPages.empty()) return true;
    GtkPrintOperation* op = gtk_print_operation_new();
    gtk_print_operation_set_job_name(op, FTitle.c_str());
    gtk_print_operation_set_print_settings(op, FSettings);
    gtk_print_operation_set_default_page_setup(op, FSetup);
    gtk_print_operation_set_n_pages(op, static_cast<gint>(FPages.size()));
    gtk_print_operation_set_use_full_page(op, FALSE);
    gtk_print_operation_set_unit(op, GTK_UNIT_POINTS);
    gtk_print_operation_set_show_progress(op, FALSE);
    g_signal_connect(op, "draw-page", G_CALLBACK(OnDrawPage), this);
    GtkPrintOperationAction action = GTK_PRINT_OPERATION_ACTION_PRINT;
    const char* format = gtk_print_settings_get(FSettings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT);
    // Only a virtual printer with PDF output, or no format named, is exported directly. Other
    // formats and real printers take the normal print action.
    if (FVirtual && (!format || g_ascii_strcasecmp(format, "pdf") == 0)) {
      std::string path = DefaultOutputPath();
      // A chosen output URI replaces the default path; one that is no local file name leaves the
      // default in place.
      if (const char* uri = gtk_print_settings_get(FSettings, GTK_PRINT_SETTINGS_OUTPUT_URI))
        if (gchar* file = g_filename_from_uri(uri, nullptr, nullptr)) {
          path = file;
          g_free(file);
        }
      gtk_print_operation_set_export_filename(op, path.c_str());
      action = GTK_PRINT_OPERATION_ACTION_EXPORT;
    }
    GError* error = nullptr;
    // The operation is not allowed to run asynchronously, so the pages that OnDrawPage reads may
    // be discarded once this returns.
    GtkPrintOperationResult r = gtk_print_operation_run(op, action, nullptr, &error);
    if (error) g_error_free(error);
    g_object_unref(op);
    return r == GTK_PRINT_OPERATION_RESULT_APPLY;
  }

  bool FVirtual;
  GtkPrintSettings* FSettings = nullptr;
  GtkPageSetup* FSetup = nullptr;
  int FResolution = 300;
  std::string FTitle;
  bool FInDoc = false;
  std::vector<TPage> FPages;
  std::function<bool()> FAbort;
};

// Printers are not cached: listing, finding the default, opening and creating a context each
// enumerate again, and each may wait as long as ListPrinters does.
class TGtkSpooler : public TSpooler {
 public:
  bool EnumPrinters(std::vector<TPrinterEntry>& printers) override {
    printers.clear();
    for (const TListed& p : ListPrinters()) printers.push_back({p.Name, ""});
    return true;
  }
  bool GetDefaultPrinter(std::string& name, TSpoolerError& error) override {
    for (const TListed& p : ListPrinters())
      if (p.Default) {
        name = p.Name;
        error = TSpoolerError::None;
        return true;
      }
    error = TSpoolerError::NoDefault;
    return false;
  }
  uintptr_t OpenPrinter(const std::string& device) override {
    for (const TListed& p : ListPrinters())
      if (p.Name == device) {
        FOpen.push_back(p);
        // The handle is the entry's position plus one, so the first is 1 and 0 stays free for
        // failure.
        return FOpen.size();
      }
    return 0;
  }
  // Entries stay in FOpen, because removing one would shift the positions that other handles stand
  // for.
  void ClosePrinter(uintptr_t) override {}
  bool DocumentProperties(uintptr_t handle, const std::string& device, TDevMode& mode) override {
    if (handle == 0 || handle > FOpen.size() || FOpen[handle - 1].Name != device) return false;
    mode = TDevMode{};
    mode.DeviceName = device;
    // GTK makes copies and collates itself where a printer cannot.
    mode.dmFields = DM_ORIENTATION | DM_COPIES | DM_COLLATE;
    return true;
  }
  std::unique_ptr<TPrintDC> CreateDC(const std::string&, const std::string& device, const std::string&,
                                     const TDevMode* mode, bool) override {
    for (const TListed& p : ListPrinters())
      if (p.Name == device) return std::make_unique<TGtkPrintDC>(device, mode, p.Virtual);
    return nullptr;
  }

 private:
  std::vector<TListed> FOpen;
};

}  // namespace

TSpooler* GtkSpooler() {
  static TGtkSpooler s;
  return &s;
}

TSpooler* CurrentSpooler() {
  if (!gSpoolerSet) {
    gSpooler = GtkSpooler();
    gSpoolerSet = true;
  }
  return gSpooler;
}

// The spooler is not owned, so it must live until it is replaced. Null brings GTK's back. Asking
// CurrentSpooler first makes the returned value usable for restoring even on the very first call.
TSpooler* SetSpooler(TSpooler* spooler) {
  TSpooler* old = CurrentSpooler();
  gSpooler = spooler ? spooler : GtkSpooler();
  return old;
}

}  // namespace zel::platform
