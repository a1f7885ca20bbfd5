// The GTK 3 host of the dialogs: GTK's start, the modal loop beside the
// window system, template dialogs mirrored as GTK widgets, and the save
// chooser with its preview pane.
#include <algorithm>
#include <map>
#include <memory>
#include <sys/stat.h>

#include "platform/dialogs/DialogBox.h"
#include "platform/dialogs/FileChooser.h"
#include "platform/dialogs/GtkSupport.h"
#include "platform/win/WinAPI.h"

// GTK and Xlib (with its macros) after everything of ours.
#include <SDL.h>
#include <SDL_syswm.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace zel::platform {
namespace {

// Turns true only after gtk_init_check succeeded, so a failed start is tried again on the next
// call.
bool gGtkStarted = false;
// Kept apart from gGtkStarted, because a retry after a failed start must not disable setlocale a
// second time.
bool gLocaleKept = false;

// ---- the modal loop ----

struct TModalLoop {
  GMainLoop* Loop = nullptr;
  // Borrowed from RunGtkModal's caller; it stays valid because that call does not return before
  // the loop has ended.
  const std::function<bool()>* Done = nullptr;
  // Quit records that the application is ending. SourceGone records that the timer source removed
  // itself, so it must not be removed again.
  bool Quit = false;
  bool SourceGone = false;
};
// A stack of the running loops, innermost last. The entries are locals of RunGtkModal and leave
// the list before that call returns.
std::vector<TModalLoop*> gLoops;

// Handles the application's own events on each timer tick while GLib's loop has the thread. An
// exception is caught here because it must not unwind through GLib's C frames; go is then still
// true and the loop carries on.
gboolean PumpTick(gpointer data) {
  auto* l = static_cast<TModalLoop*>(data);
  bool go = true;
  try {
    go = RunModalPump();
  } catch (...) {
    HandleDialogException();
  }
  if (!go) {
    l->Quit = true;
    l->SourceGone = true;
    g_main_loop_quit(l->Loop);
    return G_SOURCE_REMOVE;
  }
  // Asked on each tick as well, so a window whose done() turned true without a wake closes one
  // tick later.
  if ((*l->Done)()) g_main_loop_quit(l->Loop);
  return G_SOURCE_CONTINUE;
}

// Makes an SDL window the owner of a GTK one. The widget must be realized already, since it needs
// a GdkWindow. Without a top window, an SDL window or X11 on both sides it quietly does nothing,
// and the GTK window opens without an owner.
void SetTransient(GtkWidget* w, HWND top) {
  if (IsNone(top)) return;
  auto* sdl = static_cast<SDL_Window*>(NativeWindowOf(top));
  if (!sdl) return;
  SDL_SysWMinfo info;
  // SDL compares this version with its own and refuses the query when it is not filled in.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return;
  GdkDisplay* d = gtk_widget_get_display(w);
  if (!GDK_IS_X11_DISPLAY(d)) return;
  GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(d, info.info.x11.window);
  if (!foreign) return;
  gdk_window_set_transient_for(gtk_widget_get_window(w), foreign);
  // The foreign window came with a reference of its own; attached to the widget, it is released
  // when the widget goes.
  g_object_set_data_full(G_OBJECT(w), "zel-owner", foreign, g_object_unref);
}

std::string Utf8(std::u16string_view s) { return Utf16ToUtf8(s); }

// "&" marks the mnemonic in our texts, "_" in GTK's.
std::string MnemonicText(std::u16string_view text) {
  std::string out;
  std::string s = Utf8(text);
  // Walking bytes is enough, since "&" and "_" never occur inside a multibyte UTF-8 character. "A
  // && B_1 E&xit" becomes "A & B__1 E_xit": the doubled mark turns into a plain "&", the
  // underscore is doubled so that GTK shows it, and the single mark moves to GTK's sign.
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_') out += "__";
    else if (s[i] == '&' && i + 1 < s.size() && s[i + 1] == '&') {
      out += '&';
      ++i;
    } else if (s[i] == '&') out += '_';
    else out += s[i];
  }
  return out;
}

// Windows dialog faces and an empty name become the generic family "Sans"; other names go to the
// style sheet unchanged.
std::string FaceFor(const std::u16string& face) {
  if (face.empty() || face == u"MS Shell Dlg 2" || face == u"MS Shell Dlg" || face == u"MS Sans Serif") return "Sans";
  return Utf8(face);
}

// ---- template dialogs ----

struct TMirror {
  HWND Dialog{};
  GtkWidget* Window = nullptr;
  GtkWidget* Fixed = nullptr;
  // Keyed by the control's handle value; the way back, from widget to handle, is the "zel-hwnd"
  // data that HandleOf reads.
  std::map<uintptr_t, GtkWidget*> Widgets;
  // True while our code writes into the widgets. GTK raises "changed" and "clicked" for such
  // writes too, and without this flag they would go back to the dialog as user input.
  bool Updating = false;
};
// The dialogs running now, so that Changed can find the widgets for a handle. Run owns each mirror
// and takes it off the list before freeing it.
std::vector<TMirror*> gMirrors;
GtkCssProvider* gFontCss = nullptr;

// Finds the mirror for a dialog or for one of its controls; nullptr when the handle belongs to no
// running dialog.
TMirror* MirrorHolding(HWND h) {
  for (TMirror* m : gMirrors)
    if (m->Dialog == h || m->Widgets.count(HandleValue(h))) return m;
  return nullptr;
}

HWND HandleOf(GtkWidget* w) {
  return HWND{reinterpret_cast<uintptr_t>(g_object_get_data(G_OBJECT(w), "zel-hwnd"))};
}

// Loads the dialog's font as a style sheet bound to the widget name "zel-dialog", so the file
// chooser keeps the theme's font. 9 points with "MS Shell Dlg" gives font-family "Sans" at 9pt; 0
// points counts as 8.
void SetFont(uint16_t points, const std::u16string& face) {
  if (!gFontCss) {
    gFontCss = gtk_css_provider_new();
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(gFontCss),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  std::string css = "#zel-dialog, #zel-dialog * { font-family: \"" + FaceFor(face) + "\"; font-size: " +
                    std::to_string(points ? points : 8) + "pt; }";
  // Loading replaces the provider's earlier content, so one provider serves every dialog and rules
  // do not pile up on the screen.
  gtk_css_provider_load_from_data(gFontCss, css.c_str(), -1, nullptr);
}

// Copies text and check state from the control to its widget, under Updating so that the signals
// this causes are ignored.
void SyncText(TMirror* m, HWND h, GtkWidget* w) {
  std::u16string text = GetDialogItemText(h);
  m->Updating = true;
  if (GTK_IS_ENTRY(w)) {
    std::string u = Utf8(text);
    // An equal text is not set again, so the cursor and selection stay put when the change began
    // with typing in this very entry.
    if (u != gtk_entry_get_text(GTK_ENTRY(w))) gtk_entry_set_text(GTK_ENTRY(w), u.c_str());
    std::fill(u.begin(), u.end(), '\0');
  } else if (GTK_IS_BUTTON(w)) {
    gtk_button_set_label(GTK_BUTTON(w), MnemonicText(text).c_str());
    gtk_button_set_use_underline(GTK_BUTTON(w), TRUE);
  } else if (GTK_IS_LABEL(w)) {
    gtk_label_set_text_with_mnemonic(GTK_LABEL(w), MnemonicText(text).c_str());
  }
  // Not an else branch: a check box is a GtkButton too and has already received its label above.
  // Setting the state raises "clicked", which OnClicked drops while Updating is true.
  if (GTK_IS_TOGGLE_BUTTON(w)) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), DialogButtonChecked(h));
  m->Updating = false;
  WipeText(text);
}

void SyncGeometry(TMirror* m, HWND h, GtkWidget* w) {
  RECT r;
  GetControlRect(h, r);
  gtk_fixed_move(GTK_FIXED(m->Fixed), w, r.left, r.top);
  // Clamped to 1, because a request of -1 would mean the widget's natural size to GTK.
  gtk_widget_set_size_request(w, std::max(1, r.Width()), std::max(1, r.Height()));
  gtk_widget_set_sensitive(w, IsWindowEnabled(h));
}

void SyncDialog(TMirror* m) {
  gtk_window_set_title(GTK_WINDOW(m->Window), Utf8(GetWindowText(m->Dialog)).c_str());
  RECT c;
  GetClientRect(m->Dialog, c);
  gtk_widget_set_size_request(m->Fixed, std::max(1, c.Width()), std::max(1, c.Height()));
  // The window has static gravity, so GTK places its content, not its frame, at the given point.
  // That is why the client origin is used here and not the window rectangle.
  POINT o{0, 0};
  ClientToScreen(m->Dialog, o);
  gtk_window_move(GTK_WINDOW(m->Window), o.x, o.y);
}

void OnClicked(GtkButton* b, gpointer data) {
  auto* m = static_cast<TMirror*>(data);
  if (!m->Updating) DialogClickButton(HandleOf(GTK_WIDGET(b)));
}

// Passes the left button's press and release to the control as mouse messages. The extra events
// GTK sends for double and triple clicks are left out, since a plain press comes with each of
// them.
gboolean OnButtonEvent(GtkWidget* w, GdkEventButton* e, gpointer) {
  if (e->button != 1 || (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE)) return FALSE;
  try {
    bool down = e->type == GDK_BUTTON_PRESS;
    SendMessage(HandleOf(w), down ? WM_LBUTTONDOWN : WM_LBUTTONUP, down ? MK_LBUTTON : 0,
                MAKELPARAM(static_cast<int32_t>(e->x), static_cast<int32_t>(e->y)));
  } catch (...) {
    HandleDialogException();
  }
  // FALSE lets GTK handle the event as well; otherwise the button would never raise "clicked".
  return FALSE;
}

// Sends the entry's whole text to the control after each edit by the user, not just the characters
// that changed.
void OnChanged(GtkEditable* e, gpointer data) {
  auto* m = static_cast<TMirror*>(data);
  if (m->Updating) return;
  std::u16string text = Utf8ToUtf16(gtk_entry_get_text(GTK_ENTRY(e)));
  DialogTypeText(HandleOf(GTK_WIDGET(e)), text);
  WipeText(text);
}

void OnActivate(GtkEntry*, gpointer data) { DialogEnter(static_cast<TMirror*>(data)->Dialog); }

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  DialogCloseBox(static_cast<TMirror*>(data)->Dialog);
  // TRUE keeps GTK from destroying the window. The dialog decides whether it ends, and Run
  // destroys the window after the loop.
  return TRUE;
}

// Runs on the window before the focused widget sees the key. TRUE consumes the key; FALSE lets it
// go on to that widget, as ordinary typing must.
gboolean OnKey(GtkWidget* w, GdkEventKey* e, gpointer data) {
  auto* m = static_cast<TMirror*>(data);
  switch (e->keyval) {
    case GDK_KEY_Escape:
      DialogEscape(m->Dialog);
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: {
      // A check box is a GtkButton as well, so the toggle test is needed: Enter on a focused check
      // box goes to DialogEnter and does not flip it.
      GtkWidget* f = gtk_window_get_focus(GTK_WINDOW(w));
      // A focused push button takes Enter itself, as the system's dialogs do.
      if (f && GTK_IS_BUTTON(f) && !GTK_IS_TOGGLE_BUTTON(f)) return FALSE;
      DialogEnter(m->Dialog);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Builds the widget for one control and links the two both ways. Signals are connected only after
// the first sync, so filling in the initial text and state reaches no handler.
GtkWidget* MakeWidget(TMirror* m, HWND h) {
  uint32_t style = static_cast<uint32_t>(GetWindowLong(h, GWL_STYLE));
  uint32_t ex = static_cast<uint32_t>(GetWindowLong(h, GWL_EXSTYLE));
  GtkWidget* w = nullptr;
  switch (DialogControlKind(h)) {
    case TDialogControlKind::PushButton:
      w = gtk_button_new_with_mnemonic("");
      break;
    case TDialogControlKind::CheckBox:
      w = gtk_check_button_new_with_mnemonic("");
      break;
    case TDialogControlKind::Edit:
      w = gtk_entry_new();
      if (style & ES_PASSWORD) {
        gtk_entry_set_visibility(GTK_ENTRY(w), FALSE);
        gtk_entry_set_input_purpose(GTK_ENTRY(w), GTK_INPUT_PURPOSE_PASSWORD);
      }
      gtk_editable_set_editable(GTK_EDITABLE(w), (style & ES_READONLY) == 0);
      gtk_entry_set_has_frame(GTK_ENTRY(w), (ex & WS_EX_CLIENTEDGE) != 0 || (style & WS_BORDER) != 0);
      // An entry asks for a fairly wide minimum by default, which would win over the size request
      // of a narrow control.
      gtk_entry_set_width_chars(GTK_ENTRY(w), 1);
      break;
    // Whatever is neither button, check box nor edit is shown as a wrapped label with its text at
    // the top left.
    default:
      w = gtk_label_new("");
      gtk_label_set_xalign(GTK_LABEL(w), 0);
      gtk_label_set_yalign(GTK_LABEL(w), 0);
      gtk_label_set_line_wrap(GTK_LABEL(w), TRUE);
      break;
  }
  g_object_set_data(G_OBJECT(w), "zel-hwnd", reinterpret_cast<gpointer>(HandleValue(h)));
  m->Widgets[HandleValue(h)] = w;
  // The position is provisional; SyncGeometry moves the widget, which must already be a child of
  // Fixed for that.
  gtk_fixed_put(GTK_FIXED(m->Fixed), w, 0, 0);
  SyncGeometry(m, h, w);
  SyncText(m, h, w);
  if (GTK_IS_BUTTON(w)) {
    g_signal_connect(w, "clicked", G_CALLBACK(OnClicked), m);
    g_signal_connect(w, "button-press-event", G_CALLBACK(OnButtonEvent), m);
    g_signal_connect(w, "button-release-event", G_CALLBACK(OnButtonEvent), m);
    // The type sits in the low style bits, so they are masked before comparing. GTK accepts a
    // default widget only after it was marked as able to be one, hence the order of the two calls.
    if (!GTK_IS_TOGGLE_BUTTON(w) && (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      gtk_widget_set_can_default(w, TRUE);
      gtk_window_set_default(GTK_WINDOW(m->Window), w);
    }
  } else if (GTK_IS_ENTRY(w)) {
    g_signal_connect(w, "changed", G_CALLBACK(OnChanged), m);
    g_signal_connect(w, "activate", G_CALLBACK(OnActivate), m);
  }
  gtk_widget_set_can_focus(w, (style & WS_TABSTOP) != 0 && !GTK_IS_LABEL(w));
  // A control without WS_VISIBLE stays hidden, which is also why Run shows Fixed alone and does
  // not call gtk_widget_show_all.
  if (style & WS_VISIBLE) gtk_widget_show(w);
  return w;
}

class TGtkDialogHost : public TDialogHost {
 public:
  // Mirrors the dialog as a GTK window and blocks until it has ended. False means only that GTK
  // could not start; how the dialog ended is kept by the dialog itself.
  bool Run(HWND dialog) override {
    std::string why;
    if (!EnsureGtk(why)) {
      DialogLog("The dialog \"" + Utf8(GetWindowText(dialog)) + "\" was not shown: " + why);
      return false;
    }
    auto m = std::make_unique<TMirror>();
    m->Dialog = dialog;
    m->Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(m->Window, "zel-dialog");
    gtk_window_set_resizable(GTK_WINDOW(m->Window), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(m->Window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_gravity(GTK_WINDOW(m->Window), GDK_GRAVITY_STATIC);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(m->Window), TRUE);
    SetFont(DialogPointSize(dialog), DialogFaceName(dialog));
    m->Fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(m->Window), m->Fixed);
    // Listed before the controls are walked, so that a Changed arriving from here on can find the
    // mirror.
    gMirrors.push_back(m.get());
    for (HWND h = FindWindowEx(dialog, HWND{}); !IsNone(h); h = FindWindowEx(dialog, h)) MakeWidget(m.get(), h);
    SyncDialog(m.get());
    g_signal_connect(m->Window, "delete-event", G_CALLBACK(OnDelete), m.get());
    g_signal_connect(m->Window, "key-press-event", G_CALLBACK(OnKey), m.get());
    gtk_widget_show(m->Fixed);
    gtk_widget_realize(m->Window);
    HWND focus = DialogInitialFocus(dialog);
    auto it = m->Widgets.find(HandleValue(focus));
    // Set before the window is shown, since GTK gives the focus to a widget of its own choice when
    // none has it by then.
    if (it != m->Widgets.end()) gtk_widget_grab_focus(it->second);
    std::function<bool()> done = [dialog] { return DialogEnded(dialog); };
    // Called only when the application quits while the dialog is still open, so the dialog ends
    // with IDCANCEL and does not stay undecided.
    std::function<void()> cancel = [dialog] { EndDialog(dialog, IDCANCEL); };
    RunGtkModal(GetParent(dialog), m->Window, done, cancel);
    // The entries' buffers wipe the text they drop.
    for (auto& [h, w] : m->Widgets) {
      // Without the flag, emptying the entries would raise "changed", and OnChanged would replace
      // the dialog's own texts with empty ones.
      m->Updating = true;
      if (GTK_IS_ENTRY(w)) gtk_entry_set_text(GTK_ENTRY(w), "");
    }
    // Unlisted first, then destroyed: a Changed during the teardown must not reach dying widgets.
    // The mirror is freed last, as the signal handlers hold its address.
    gMirrors.erase(std::remove(gMirrors.begin(), gMirrors.end(), m.get()), gMirrors.end());
    gtk_widget_destroy(m->Window);
    return true;
  }

  // The dialog may have ended before its loop started or while an inner one runs; WakeGtkModal
  // copes with both.
  void Ended(HWND) override { WakeGtkModal(); }

  // Brings the window or a single widget up to date after the dialog changed something. Calls
  // during our own sync, or for a handle with no mirror, are ignored.
  void Changed(HWND h) override {
    TMirror* m = MirrorHolding(h);
    if (!m || m->Updating) return;
    if (h == m->Dialog) {
      SyncDialog(m);
      return;
    }
    GtkWidget* w = m->Widgets[HandleValue(h)];
    if (!w) return;
    SyncGeometry(m, h, w);
    SyncText(m, h, w);
  }
};

// ---- the save chooser ----

class TGtkPreviewPane : public TPreviewPane {
 public:
  // Builds the label above the drawing area, which takes any extra height. The handlers hold this
  // object's address, so the pane has to outlive its widgets.
  TGtkPreviewPane() {
    Box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_widget_set_size_request(Box, 163, -1);
    Label = gtk_label_new("");
    gtk_widget_set_size_request(Label, 157, 23);
    Area = gtk_drawing_area_new();
    gtk_widget_set_size_request(Area, 157, 100);
    gtk_widget_set_vexpand(Area, TRUE);
    gtk_box_pack_start(GTK_BOX(Box), Label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(Box), Area, TRUE, TRUE, 0);
    g_signal_connect(Area, "draw", G_CALLBACK(OnDraw), this);
    g_signal_connect(Area, "size-allocate", G_CALLBACK(OnAllocate), this);
    gtk_widget_show_all(Box);
  }
  void SetLabel(std::u16string_view text) override { gtk_label_set_text(GTK_LABEL(Label), Utf8(text).c_str()); }
  void Invalidate() override { gtk_widget_queue_draw(Area); }

  GtkWidget* Box;
  GtkWidget* Label;
  GtkWidget* Area;
  // The size last reported to OnResize; -1 matches no real size, so the first allocation is
  // reported.
  int32_t LastWidth = -1, LastHeight = -1;

 private:
  static void OnAllocate(GtkWidget*, GdkRectangle* a, gpointer data) {
    auto* p = static_cast<TGtkPreviewPane*>(data);
    // GTK also allocates when nothing but the position changed. The new size is stored before
    // OnResize runs, so a repeated allocation from inside it is not reported twice.
    if (a->width == p->LastWidth && a->height == p->LastHeight) return;
    p->LastWidth = a->width;
    p->LastHeight = a->height;
    try {
      if (p->OnResize) p->OnResize();
    } catch (...) {
      HandleDialogException();
    }
  }

  // Asks OnPaint for a picture, fills the area with the background and draws the picture centred
  // on it.
  static gboolean OnDraw(GtkWidget* w, cairo_t* cr, gpointer data) {
    auto* p = static_cast<TGtkPreviewPane*>(data);
    int32_t width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
    TPreviewPicture pic;
    // Stands when OnPaint is unset, throws or leaves it alone: each channel is 240 / 255, about
    // 0.94, a light grey.
    pic.Background = 0xF0F0F0;
    bool have = false;
    try {
      have = p->OnPaint && p->OnPaint(width, height, pic);
    } catch (...) {
      HandleDialogException();
    }
    cairo_set_source_rgb(cr, ((pic.Background >> 16) & 0xFF) / 255.0, ((pic.Background >> 8) & 0xFF) / 255.0,
                         (pic.Background & 0xFF) / 255.0);
    cairo_paint(cr);
    // TRUE ends the drawing with the background alone, also when OnPaint answered true but gave no
    // usable picture.
    if (!have || pic.Width <= 0 || pic.Height <= 0 || !pic.FirstRow) return TRUE;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pic.Width, pic.Height);
    // Cairo wants a flush before its pixels are written directly and a mark_dirty afterwards, or
    // it may draw from stale data.
    cairo_surface_flush(s);
    uint8_t* dst = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int32_t y = 0; y < pic.Height; ++y) {
      // RowStep carries the direction. In a bottom-up picture with a step of -300, row 2 starts
      // 600 bytes before FirstRow.
      const uint8_t* src = pic.FirstRow + static_cast<intptr_t>(y) * pic.RowStep;
      auto* d = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * stride);
      // Cairo's RGB24 pixel is a 32-bit number with red above green above blue. The bytes 0x10,
      // 0x20, 0x30 (blue, green, red) give 0x00302010.
      for (int32_t x = 0; x < pic.Width; ++x)
        d[x] = src[3 * x] | (static_cast<uint32_t>(src[3 * x + 1]) << 8) | (static_cast<uint32_t>(src[3 * x + 2]) << 16);
    }
    cairo_surface_mark_dirty(s);
    // In an area 157 wide, a picture 100 wide starts at 28. A picture 120 high in an area 100 high
    // starts at -10 and loses 10 rows at the top and at the bottom.
    cairo_set_source_surface(cr, s, (width - pic.Width) / 2, (height - pic.Height) / 2);
    cairo_paint(cr);
    cairo_surface_destroy(s);
    return TRUE;
  }
};

// Patterns match without letter case, as the system's do.
std::string CaselessPattern(const std::u16string& pattern) {
  std::string out;
  // "*.bmp" becomes "*.[bB][mM][pP]". Only ASCII letters are paired; wildcards, digits and the
  // bytes of other letters pass unchanged.
  for (char c : Utf8(pattern)) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      // The two cases of an ASCII letter differ in bit 0x20 alone: setting it gives the small
      // letter, clearing it the capital.
      char lo = static_cast<char>(c | 0x20), up = static_cast<char>(c & ~0x20);
      out += '[';
      out += lo;
      out += up;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

// The state of one chooser while RunSave is on the stack; the signal handlers receive its address.
struct TChooserRun {
  GtkWidget* Dialog = nullptr;
  const TSaveChooserParams* Params = nullptr;
  int Response = GTK_RESPONSE_NONE;
  bool Done = false;
  // Freed with the run at the end of RunSave, after the dialog and with it the pane's widgets were
  // destroyed.
  std::unique_ptr<TGtkPreviewPane> Pane;
};

class TGtkFileChooserHost : public TFileChooserHost {
 public:
  // Sets up GTK's chooser from the parameters, runs it modally and reads the answer back before
  // the dialog is destroyed.
  bool RunSave(const TSaveChooserParams& p, TSaveChooserResult& result) override {
    std::string why;
    if (!EnsureGtk(why)) {
      DialogLog("The save dialog was not shown: " + why);
      return false;
    }
    TChooserRun run;
    run.Params = &p;
    std::string title = p.Title.empty() ? std::string("Save As") : Utf8(p.Title);
    // No parent is given here; RunGtkModal sets the owner, which may not be a GTK window at all.
    run.Dialog = gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                             GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(run.Dialog);
    gtk_dialog_set_default_response(GTK_DIALOG(run.Dialog), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_local_only(fc, TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(fc, p.OverwritePrompt);
    gtk_file_chooser_set_show_hidden(fc, p.ShowHidden);
    // The chooser owns the filters once they are added. These pointers, in the order of p.Filters,
    // serve to turn the chosen filter back into an index.
    std::vector<GtkFileFilter*> filters;
    for (const TFileFilter& f : p.Filters) {
      GtkFileFilter* g = gtk_file_filter_new();
      gtk_file_filter_set_name(g, Utf8(f.Name).c_str());
      if (f.Patterns.empty()) gtk_file_filter_add_pattern(g, "*");
      for (const std::u16string& pat : f.Patterns) gtk_file_filter_add_pattern(g, CaselessPattern(pat).c_str());
      gtk_file_chooser_add_filter(fc, g);
      filters.push_back(g);
    }
    if (!filters.empty()) {
      // With three filters, an index of 5 or -1 selects filter 0.
      size_t i = p.FilterIndex >= 0 && static_cast<size_t>(p.FilterIndex) < filters.size() ? p.FilterIndex : 0;
      gtk_file_chooser_set_filter(fc, filters[i]);
    }
    if (!p.Folder.empty()) gtk_file_chooser_set_current_folder(fc, p.Folder.c_str());
    if (!p.Name.empty()) gtk_file_chooser_set_current_name(fc, Utf8(p.Name).c_str());
    g_signal_connect(run.Dialog, "response", G_CALLBACK(OnResponse), &run);
    if (p.Hook) {
      // In preview mode CurrentPath reads the preview file, so the hook is told when that one
      // changes and not the selection. The handlers use the hook unchecked and are therefore
      // connected only when there is one.
      g_signal_connect(run.Dialog, p.Preview ? "update-preview" : "selection-changed", G_CALLBACK(OnSelection), &run);
      g_signal_connect(run.Dialog, "current-folder-changed", G_CALLBACK(OnFolder), &run);
    }
    // Listed before InitDone, because the hook may ask for the current path or create its preview
    // pane from there.
    FRuns.push_back(&run);
    gtk_widget_show(run.Dialog);
    if (p.Hook) Guard([&] { p.Hook->InitDone(); });
    std::function<bool()> done = [&run] { return run.Done; };
    // Runs when the application quits with no response given; the result then counts as cancelled.
    std::function<void()> cancel = [&run] { run.Response = GTK_RESPONSE_CANCEL; };
    RunGtkModal(p.Owner, run.Dialog, done, cancel);
    bool ok = run.Response == GTK_RESPONSE_ACCEPT;
    if (ok) {
      // GTK may have no local path to give even after Save; the run then counts as not confirmed.
      if (gchar* name = gtk_file_chooser_get_filename(fc)) {
        result.Paths = {name};
        g_free(name);
      } else {
        ok = false;
      }
      GtkFileFilter* chosen = gtk_file_chooser_get_filter(fc);
      auto it = std::find(filters.begin(), filters.end(), chosen);
      // A filter that is not in the list, or none at all, leaves the caller's index as it was.
      result.FilterIndex = it == filters.end() ? p.FilterIndex : static_cast<int32_t>(it - filters.begin());
    }
    // The hook is told while the dialog and this run still exist, so it can query them one last
    // time.
    if (p.Hook) Guard([&] { p.Hook->Closing(); });
    FRuns.pop_back();
    gtk_widget_destroy(run.Dialog);
    return ok;
  }

  // Answers for the innermost chooser, and with an empty path when none runs or nothing is
  // selected.
  std::string CurrentPath() override {
    if (FRuns.empty()) return {};
    GtkFileChooser* fc = GTK_FILE_CHOOSER(FRuns.back()->Dialog);
    gchar* name = FRuns.back()->Params->Preview ? gtk_file_chooser_get_preview_filename(fc)
                                                : gtk_file_chooser_get_filename(fc);
    std::string r = name ? name : "";
    g_free(name);
    return r;
  }

  // Creates the pane on the first call and returns the same one afterwards. The pointer is good
  // only until this chooser's RunSave returns.
  TPreviewPane* PreviewPane() override {
    if (FRuns.empty() || !FRuns.back()->Params->Preview) return nullptr;
    TChooserRun* run = FRuns.back();
    if (!run->Pane) {
      run->Pane = std::make_unique<TGtkPreviewPane>();
      GtkFileChooser* fc = GTK_FILE_CHOOSER(run->Dialog);
      gtk_file_chooser_set_preview_widget(fc, run->Pane->Box);
      // The pane brings its own label, so GTK's file name above the preview is switched off.
      gtk_file_chooser_set_use_preview_label(fc, FALSE);
      gtk_file_chooser_set_preview_widget_active(fc, TRUE);
    }
    return run->Pane.get();
  }

 private:
  // Hook calls go through here, so their exceptions end in HandleDialogException and do not pass
  // through GTK's C code.
  template <class F>
  static void Guard(F f) {
    try {
      f();
    } catch (...) {
      HandleDialogException();
    }
  }
  static void OnResponse(GtkDialog*, gint response, gpointer data) {
    auto* run = static_cast<TChooserRun*>(data);
    run->Response = response;
    // Must be set before the wake, which looks at Done to decide whether the loop ends.
    run->Done = true;
    WakeGtkModal();
  }
  static void OnSelection(GtkFileChooser* fc, gpointer data) {
    auto* run = static_cast<TChooserRun*>(data);
    Guard([&] { run->Params->Hook->SelectionChanged(); });
    // The preview stays beside the list; what it shows is the hook's.
    if (run->Pane) gtk_file_chooser_set_preview_widget_active(fc, TRUE);
  }
  static void OnFolder(GtkFileChooser*, gpointer data) {
    auto* run = static_cast<TChooserRun*>(data);
    Guard([&] { run->Params->Hook->FolderChanged(); });
  }

  // Choosers can nest, for example when a hook opens another; the last entry is the one that path
  // and preview queries mean.
  std::vector<TChooserRun*> FRuns;
};

TFileChooserHost* gChooserHost = nullptr;
bool gChooserHostSet = false;

// Installs the GTK host on first use, so that merely starting the program needs no chooser host.
TFileChooserHost* ChooserHost() {
  if (!gChooserHostSet) {
    gChooserHost = GtkFileChooserHost();
    gChooserHostSet = true;
  }
  return gChooserHost;
}

}  // namespace

bool EnsureGtk(std::string& why) {
  if (gGtkStarted) return true;
  if (!IsMainThread()) {
    why = "GTK runs on the main thread only";
    return false;
  }
  if (!gLocaleKept) {
    // Has to come before GTK's start, which would otherwise switch the process to the user's
    // locale and with it, for instance, the decimal sign.
    gtk_disable_setlocale();
    gLocaleKept = true;
  }
  // Must also precede the start. With GDK on another backend, SetTransient could not tie the
  // windows to their X11 owner.
  if (WindowDriverName() == "x11") gdk_set_allowed_backends("x11");
  // Unlike gtk_init, this form reports a missing display and does not end the process.
  if (!gtk_init_check(nullptr, nullptr)) {
    why = "GTK cannot open a display";
    return false;
  }
  gGtkStarted = true;
  return true;
}

void RunGtkModal(HWND owner, void* gtkWindow, const std::function<bool()>& done, const std::function<void()>& cancel) {
  auto* w = static_cast<GtkWidget*>(gtkWindow);
  // Lives until the function returns, so the owner comes back only after the window is hidden and
  // GTK's pending events are handled.
  TModalOwnerScope scope(owner);
  gtk_window_set_modal(GTK_WINDOW(w), TRUE);
  // SetTransient needs the GdkWindow, and the owner should be known before the window appears.
  gtk_widget_realize(w);
  // Over a dialog of ours (the print dialog's save chooser) GTK knows the owner itself.
  if (TMirror* m = MirrorHolding(scope.Top()); m && m->Window != w)
    gtk_window_set_transient_for(GTK_WINDOW(w), GTK_WINDOW(m->Window));
  else
    SetTransient(w, scope.Top());
  gtk_widget_show(w);
  gtk_window_present(GTK_WINDOW(w));
  TModalLoop l;
  l.Loop = g_main_loop_new(nullptr, FALSE);
  l.Done = &done;
  gLoops.push_back(&l);
  guint source = g_timeout_add(10, PumpTick, &l);
  // Checked first because the window may be finished already, for example by a hook's InitDone. A
  // quit sent before the loop runs is lost, and the loop would then wait for the next tick.
  if (!done()) g_main_loop_run(l.Loop);
  if (!l.SourceGone) g_source_remove(source);
  gLoops.erase(std::remove(gLoops.begin(), gLoops.end(), &l), gLoops.end());
  g_main_loop_unref(l.Loop);
  // A dialog that finished in the same moment as the application quit keeps its own result.
  if (l.Quit && !done()) cancel();
  gtk_widget_hide(w);
  // Let GTK take the window off the screen before the owner comes back.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

void WakeGtkModal() {
  if (gLoops.empty()) return;
  TModalLoop* l = gLoops.back();
  // The wake may be meant for an outer window. The innermost loop quits only when its own done()
  // agrees.
  if ((*l->Done)()) g_main_loop_quit(l->Loop);
}

TDialogHost* GtkDialogHost() {
  static TGtkDialogHost host;
  return &host;
}

TFileChooserHost* GtkFileChooserHost() {
  static TGtkFileChooserHost host;
  return &host;
}

TFileChooserHost* SetFileChooserHost(TFileChooserHost* host) {
  // Goes through ChooserHost so that the GTK host is returned even when no host was in use yet; a
  // caller can hand the result back later to restore it.
  TFileChooserHost* old = ChooserHost();
  gChooserHost = host ? host : GtkFileChooserHost();
  return old;
}

bool RunSaveChooser(const TSaveChooserParams& params, TSaveChooserResult& result) {
  // Cleared first, so after a failure the caller finds no paths left from an earlier run.
  result = TSaveChooserResult{};
  if (!IsMainThread()) return false;
  return ChooserHost()->RunSave(params, result);
}

std::string FileChooserCurrentPath() { return ChooserHost()->CurrentPath(); }
TPreviewPane* FileChooserPreviewPane() { return ChooserHost()->PreviewPane(); }

std::string UserPicturesFolder() {
  struct stat st;
  const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
  // The configured folder may be unset or no longer exist, so it counts only when it is a
  // directory now. With no home folder either, the answer is empty.
  if (pictures && stat(pictures, &st) == 0 && S_ISDIR(st.st_mode)) return pictures;
  const char* home = g_get_home_dir();
  return home ? home : "";
}

}  // namespace zel::platform
