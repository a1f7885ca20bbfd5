// The printer dialog on GTK's printer dialog.
#include "platform/print/PrintDialog.h"

#include "platform/dialogs/DialogBox.h"
#include "platform/dialogs/GtkSupport.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

namespace zel::platform {
namespace {

TPrintDlgHandler gHandler;

// Lives on the stack of GtkPrintDlg, so the dialog that points to it must be destroyed before that
// function returns.
struct TRun {
  int Response = GTK_RESPONSE_NONE;
  bool Done = false;
};

void OnResponse(GtkDialog*, gint response, gpointer data) {
  auto* r = static_cast<TRun*>(data);
  r->Response = response;
  // Done is set before the wake, so that the modal loop finds it set when it looks again.
  r->Done = true;
  WakeGtkModal();
}

void CopySetting(const gchar* key, const gchar* value, gpointer data) {
  static_cast<TDevMode*>(data)->SetSetting(key, value);
}

// Fills a settings object and a page setup from the record, runs the dialog on them and reads the
// choice back. The record is written only after OK with a printer selected; otherwise it stays as
// the caller gave it.
bool GtkPrintDlg(TPrintDlg& pd) {
  std::string why;
  if (!EnsureGtk(why)) {
    DialogLog("The printer dialog was not shown: " + why);
    return false;
  }
  GtkWidget* d = gtk_print_unix_dialog_new("Print", nullptr);
  GtkPrintUnixDialog* u = GTK_PRINT_UNIX_DIALOG(d);
  GtkPrintSettings* settings = gtk_print_settings_new();
  GtkPageSetup* setup = gtk_page_setup_new();
  if (pd.HasDevMode) {
    for (const auto& [k, v] : pd.DevMode.Settings) gtk_print_settings_set(settings, k.c_str(), v.c_str());
    GtkPageOrientation o = pd.DevMode.dmOrientation == DMORIENT_LANDSCAPE ? GTK_PAGE_ORIENTATION_LANDSCAPE
                                                                          : GTK_PAGE_ORIENTATION_PORTRAIT;
    gtk_print_settings_set_orientation(settings, o);
    gtk_page_setup_set_orientation(setup, o);
    gtk_print_settings_set_n_copies(settings, pd.DevMode.dmCopies > 0 ? pd.DevMode.dmCopies : 1);
    gtk_print_settings_set_collate(settings, pd.DevMode.dmCollate == DMCOLLATE_TRUE);
  }
  // The device name, PD_COLLATE and Copies come after the device mode and override it. A Copies of
  // 1 does not: with dmCopies 3, Copies 1 leaves 3, while Copies 5 gives 5.
  if (pd.HasDevNames && !pd.DevNames.Device.empty()) gtk_print_settings_set_printer(settings, pd.DevNames.Device.c_str());
  if (pd.Flags & PD_COLLATE) gtk_print_settings_set_collate(settings, TRUE);
  if (pd.Copies > 1) gtk_print_settings_set_n_copies(settings, pd.Copies);
  gtk_print_unix_dialog_set_settings(u, settings);
  gtk_print_unix_dialog_set_page_setup(u, setup);
  gtk_print_unix_dialog_set_embed_page_setup(u, TRUE);
  // Manual capabilities are those the program side provides, so the dialog offers copies and
  // collating even for a printer without them.
  int caps = GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE;
  if (!(pd.Flags & PD_NOPAGENUMS)) caps |= GTK_PRINT_CAPABILITY_PAGE_SET;
  gtk_print_unix_dialog_set_manual_capabilities(u, static_cast<GtkPrintCapabilities>(caps));
  gtk_print_unix_dialog_set_support_selection(u, !(pd.Flags & PD_NOSELECTION));
  TRun run;
  g_signal_connect(d, "response", G_CALLBACK(OnResponse), &run);
  // Realizing gives the window a size before it is shown, so Place can compute a position and the
  // dialog need not jump afterwards.
  gtk_widget_realize(d);
  if (pd.Place) {
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(d), &w, &h);
    POINT at;
    if (pd.Place(SIZE{w, h}, at)) gtk_window_move(GTK_WINDOW(d), at.x, at.y);
  }
  std::function<bool()> done = [&run] { return run.Done; };
  // Any response other than OK leaves the record alone, so a cancel from outside ends like the
  // user's own.
  std::function<void()> cancel = [&run] { run.Response = GTK_RESPONSE_CANCEL; };
  RunGtkModal(pd.Owner, d, done, cancel);
  bool ok = run.Response == GTK_RESPONSE_OK;
  if (ok) {
    // The printer still belongs to the dialog, while the settings are a new object that must be
    // released here.
    GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(u);
    GtkPrintSettings* chosen = gtk_print_unix_dialog_get_settings(u);
    if (!printer || !chosen) {
      ok = false;
    } else {
      TDevMode m;
      m.DeviceName = gtk_printer_get_name(printer);
      // All of GTK's keys are kept as texts, so that a later print context gets back choices that
      // have no field of their own, such as the output file.
      gtk_print_settings_foreach(chosen, CopySetting, &m);
      m.dmFields = DM_ORIENTATION | DM_COPIES | DM_COLLATE;
      GtkPageSetup* ps = gtk_print_unix_dialog_get_page_setup(u);
      // The page setup is embedded in the dialog, so its orientation comes before that of the
      // settings. The reversed orientations fold into plain landscape and portrait.
      GtkPageOrientation o = ps ? gtk_page_setup_get_orientation(ps) : gtk_print_settings_get_orientation(chosen);
      m.dmOrientation = (o == GTK_PAGE_ORIENTATION_LANDSCAPE || o == GTK_PAGE_ORIENTATION_REVERSE_LANDSCAPE)
                            ? DMORIENT_LANDSCAPE
                            : DMORIENT_PORTRAIT;
      m.dmCopies = static_cast<int16_t>(std::max(1, gtk_print_settings_get_n_copies(chosen)));
      m.dmCollate = gtk_print_settings_get_collate(chosen) ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
      pd.DevMode = m;
      pd.HasDevMode = true;
      pd.DevNames = {"", m.DeviceName, ""};
      pd.HasDevNames = true;
      // Only the bits that report a result are cleared; the caller's options survive. Flags 0x14
      // (collate and no selection) become 0x4 before the new results are added. Printing all pages
      // needs no bit.
      uint32_t flags = pd.Flags & ~(PD_COLLATE | PD_PRINTTOFILE | PD_SELECTION | PD_PAGENUMS);
      if (m.dmCollate == DMCOLLATE_TRUE) flags |= PD_COLLATE;
      if (gtk_printer_is_virtual(printer)) flags |= PD_PRINTTOFILE;
      switch (gtk_print_settings_get_print_pages(chosen)) {
        case GTK_PRINT_PAGES_SELECTION: flags |= PD_SELECTION; break;
        case GTK_PRINT_PAGES_RANGES: {
          flags |= PD_PAGENUMS;
          gint n = 0;
          GtkPageRange* r = gtk_print_settings_get_page_ranges(chosen, &n);
          if (r && n > 0) {
            // GTK counts pages from 0 and the record from 1. Only the first range fits: "2-4,7"
            // arrives as 1 to 3 and gives FromPage 2 and ToPage 4.
            pd.FromPage = r[0].start + 1;
            pd.ToPage = r[0].end + 1;
          }
          g_free(r);
          break;
        }
        default: break;
      }
      pd.Flags = flags;
      pd.Copies = m.dmCopies;
    }
    if (chosen) g_object_unref(chosen);
  }
  g_object_unref(settings);
  g_object_unref(setup);
  // Comes last, because the selected printer and page setup read above belong to the dialog.
  gtk_widget_destroy(d);
  return ok;
}

}  // namespace

// False can mean a cancel, a dialog that could not be shown or a call from another thread. A
// handler is asked before GTK is touched, so it works without a display.
bool PrintDlg(TPrintDlg& dialog) {
  if (!IsMainThread()) return false;
  if (gHandler) return gHandler(dialog);
  return GtkPrintDlg(dialog);
}

TPrintDlgHandler SetPrintDlgHandler(TPrintDlgHandler handler) {
  TPrintDlgHandler old = std::move(gHandler);
  gHandler = std::move(handler);
  return old;
}

}  // namespace zel::platform
