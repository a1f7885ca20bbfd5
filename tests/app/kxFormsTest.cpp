// Forms on a controller that declines every change: the form records its own
// state and raises its events; and draw devices.
#include "app/kxForms.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/qzExceptions.h"
#include "platform/win/WinAPI.h"

namespace zel::app {
namespace {

using namespace platform;

// Applies nothing: the form records every change itself.
class TDecliningController : public TFormController {
 public:
  using TFormController::TFormController;
  // A 400 by 300 rectangle away from the origin, so a form that ignored it and stayed at zero
  // would be noticed.
  void GetDefaultBounds(RECT& rect) override { rect = {10, 20, 410, 320}; }
  bool HasCapture() override { return false; }
  // With no border, the client origin is the form's own corner, so a shift by the left and top
  // bounds is enough. For bounds at 10,20 the client point 1,1 becomes 11,21.
  void ClientToScreen(POINT p, POINT& out) override { out = {p.x + FForm->Bounds().left, p.y + FForm->Bounds().top}; }
  void ScreenToClient(POINT p, POINT& out) override { out = {p.x - FForm->Bounds().left, p.y - FForm->Bounds().top}; }
  // False tells the form that the window took no change, so the form stores the new state and
  // raises the event itself. The same holds for the other setters.
  bool SetBounds(const RECT&) override { return false; }
  bool SetCaption(const std::u16string&) override { return false; }
  bool SetCursor(int32_t) override { return false; }
  bool SetVisible(bool) override { return false; }
  bool SetShowInTaskbar(bool) override { return false; }
  bool SetZOrder(uint8_t) override { return false; }
  bool SetWindowState(uint8_t) override { return false; }
  bool SetFormStyle(uint8_t) override { return false; }
  bool SetBorderIcons(uint8_t) override { return false; }
  void Activate() override {}
  void Close() override {}
  void SetCapture() override {}
  void ReleaseCapture() override {}
  void Invalidate() override {}
  void InvalidateRect(const RECT&) override {}
  // No frame: the client area is the whole form.
  void GetClientRect(RECT& rect) override { rect = {0, 0, FForm->Bounds().Width(), FForm->Bounds().Height()}; }
  void GetBorderSize(int32_t& w, int32_t& h) override { w = h = 0; }
  HWND GetHandle() override { return HWND{}; }
};

// A plain function because forms take the address of one, both per form and as the global factory.
base::TOwned<TFormController> Declining(TKxForm* form) { return base::MakeOwned<TDecliningController>(form); }

// A form that logs its events (with the state a listener sees) and its Resize calls.
class TLoggedForm : public TKxForm {
 public:
  // The handlers are added after the base constructor has finished, so the log holds nothing about
  // the default bounds.
  TLoggedForm() : TKxForm(&Declining) {
    for (int32_t id : {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 20, 21, 22, 23})
      Events().AddHandler(id, base::EventHandlerOf<&TLoggedForm::On>(this));
  }
  // Logged beside the events to show where the virtual call falls among them: after the size event
  // and before the position event.
  void Resize() override { Log.push_back("resize"); }
  void On(base::TObj* sender, int32_t id, void* param) {
    EXPECT_EQ(sender, this);
    std::string s = std::to_string(id);
    // The bounds are read from the form and not from the event, which shows what the form already
    // holds when the listener runs.
    if (id == fePosition || id == feSize)
      s += " " + std::to_string(Bounds().left) + "," + std::to_string(Bounds().top) + " " +
           std::to_string(Bounds().Width()) + "x" + std::to_string(Bounds().Height());
    // Changes the proposed rectangle through the event's data, before the form stores it.
    if (id == feAdjustBounds && Constrain) static_cast<TAdjustBoundsData*>(param)->Bounds.right -= 100;
    if (id == feKey) {
      auto* k = static_cast<TKeybordData*>(param);
      s += " " + std::to_string(k->Kind) + " " + std::to_string(k->Key);
      // The event is logged before the key is cleared, so the log shows the key as it arrived.
      if (k->Key == 'Q') k->Key = 0;
    }
    Log.push_back(s);
  }
  // Empties the log as it is read, so each check sees only what happened since the last one.
  std::vector<std::string> Take() {
    std::vector<std::string> r;
    r.swap(Log);
    return r;
  }
  std::vector<std::string> Log;
  bool Constrain = false;
};

using V = std::vector<std::string>;

TEST(Form, StartsWithItsDefaultsAndTheControllersBounds) {
  base::TOwned<TLoggedForm> f(new TLoggedForm);
  EXPECT_EQ(f->Bounds(), (RECT{10, 20, 410, 320}));
  EXPECT_EQ(f->WindowState(), 0);
  EXPECT_EQ(f->FormStyle(), 1);
  EXPECT_EQ(f->ZOrder(), 0);
  EXPECT_EQ(f->Cursor(), 0);
  EXPECT_EQ(f->BorderIcons(), 7);
  EXPECT_FALSE(f->Visible());
  EXPECT_FALSE(f->Active());
  EXPECT_TRUE(f->Log.empty());
}

TEST(Form, EachSetterRaisesItsEventOnceAndTheSameValueAgainNone) {
  base::TOwned<TLoggedForm> f(new TLoggedForm);
  struct TCase {
    std::function<void()> Set;
    std::string Event;
  };
  // Every value differs from the form's default, such as style 0 against 1 and icons 9 against 7.
  // A default here would raise no event on the first call.
  const TCase cases[] = {
      {[&] { f->SetCaption(u"Show"); }, "3"},     {[&] { f->SetCursor(-4); }, "5"},
      {[&] { f->SetVisible(true); }, "6"},        {[&] { f->SetShowInTaskbar(true); }, "9"},
      {[&] { f->SetZOrder(1); }, "10"},           {[&] { f->SetWindowState(2); }, "11"},
      {[&] { f->SetFormStyle(0); }, "12"},        {[&] { f->SetBorderIcons(9); }, "13"},
  };
  for (const auto& c : cases) {
    // Run twice on purpose: the first call must raise exactly one event, the second none.
    c.Set();
    EXPECT_EQ(f->Take(), V{c.Event});
    c.Set();
    EXPECT_EQ(f->Take(), V{}) << "event " << c.Event << " again";
  }
  EXPECT_EQ(f->Caption(), u"Show");
  EXPECT_EQ(f->Cursor(), -4);
  EXPECT_TRUE(f->Visible());
  EXPECT_TRUE(f->ShowInTaskbar());
  EXPECT_EQ(f->ZOrder(), 1);
  EXPECT_EQ(f->WindowState(), 2);
  EXPECT_EQ(f->FormStyle(), 0);
  EXPECT_EQ(f->BorderIcons(), 9);
}

TEST(Form, BoundsPassTheAdjustEventFirstThenSizeThenPosition) {
  base::TOwned<TLoggedForm> f(new TLoggedForm);
  f->Constrain = true;
  // Asks for 600 by 400. The adjust handler takes 100 off the right edge, so 500 by 400 is stored
  // and both later events report it.
  f->SetBounds({100, 50, 700, 450});
  // Both applied before either event: listeners see the whole new state.
  EXPECT_EQ(f->Take(), (V{"23", "8 100,50 500x400", "resize", "7 100,50 500x400"}));
  EXPECT_EQ(f->Bounds(), (RECT{100, 50, 600, 450})) << "the adjust handler's rectangle is stored";
  f->Constrain = false;
  f->SetBoundsLTWH(120, 50, 500, 400);
  EXPECT_EQ(f->Take(), (V{"23", "7 120,50 500x400"})) << "a move only: no size event, no Resize";
  // The controller has no border, so the client size becomes the form's size and the left top
  // corner stays.
  f->SetClientSize(300, 200);
  EXPECT_EQ(f->Take(), (V{"23", "8 120,50 300x200", "resize"}));
}

TEST(Form, UpdatesApplyLastToFirstAndAnnounceFirstToLast) {
  base::TOwned<TLoggedForm> f(new TLoggedForm);
  const TFormUpdate u[] = {TFormUpdate::OfPosition({5, 6}), TFormUpdate::OfSize(50, 60),
                           TFormUpdate::OfValue(fuZOrder, 0), TFormUpdate::OfValue(fuWindowState, 1)};
  // The position event already shows 50x60 although the size stands after it in the array: all
  // updates are stored before the first event goes out. No event 23 appears, since updates report
  // what has happened and are not offered for adjustment.
  f->ApplyUpdates(u, 4);
  EXPECT_EQ(f->Take(), (V{"7 5,6 50x60", "8 5,6 50x60", "resize", "11"})) << "z-order unchanged: no event";
  const TFormUpdate act[] = {TFormUpdate::Of(fuActivated)};
  f->ApplyUpdates(act, 1);
  // The form is active already, so the second update raises nothing and the log holds a single
  // "1".
  f->ApplyUpdates(act, 1);
  EXPECT_EQ(f->Take(), V{"1"});
  EXPECT_TRUE(f->Active());
  EXPECT_TRUE(f->IsActive()) << "the base controller reports the form's flag";

  const TFormUpdate capture[] = {TFormUpdate::Of(fuCapture)};
  EXPECT_THROW(f->ApplyUpdates(capture, 1), base::EAbort) << "a notification, never applied";
  // One past the last kind that is accepted.
  const TFormUpdate beyond[] = {TFormUpdate::Of(13)};
  EXPECT_THROW(f->ApplyUpdates(beyond, 1), base::EAbort);
  // An empty batch is refused too, although the array itself is valid.
  EXPECT_THROW(f->ApplyUpdates(u, 0), base::EAbort);
  // None of the refused calls may have raised an event before throwing.
  EXPECT_EQ(f->Take(), V{});
}

TEST(Form, InputEventsCarryTheirDataAndAKeyHandlerMayChangeTheKey) {
  base::TOwned<TLoggedForm> f(new TLoggedForm);
  uint16_t key = 'A';
  // The key is passed by reference, which is how a handler's change gets back to the caller. 'A'
  // goes through untouched, while the form's own handler clears 'Q'.
  f->KeyEvent(ssShift, key, kkDown);
  EXPECT_EQ(key, 'A');
  key = 'Q';
  f->KeyEvent(0, key, kkDown);
  EXPECT_EQ(key, 0) << "the handler's change comes back";
  struct TInput {
    std::string Got;
    // One method serves both events, so the id decides what the untyped pointer really points to.
    // It must be checked before the cast.
    void On(base::TObj*, int32_t id, void* p) {
      if (id == feMouse) {
        auto* m = static_cast<TMouseData*>(p);
        Got = "mouse " + std::to_string(m->Shift) + " " + std::to_string(m->X) + "," + std::to_string(m->Y) + " " +
              std::to_string(m->Button) + " " + std::to_string(m->Kind);
      } else {
        auto* w = static_cast<TMouseWheelData*>(p);
        Got = "wheel " + std::to_string(w->Shift) + " " + std::to_string(w->X) + "," + std::to_string(w->Y) + " " +
              std::to_string(w->Steps);
      }
    }
  } in;
  // Added beside the form's own logging handler. Both run, which is why the log checked at the end
  // still holds 21 and 22.
  f->Events().AddHandler(feMouse, base::EventHandlerOf<&TInput::On>(&in));
  f->Events().AddHandler(feWheel, base::EventHandlerOf<&TInput::On>(&in));
  f->MouseEvent(ssLeft, 3, mkDown, mbLeft, 4);
  EXPECT_EQ(in.Got, "mouse 16 3,4 1 1");
  // A negative position and a negative step count must arrive with their signs.
  f->MouseWheel(ssCtrl, -1, 2, -3);
  EXPECT_EQ(in.Got, "wheel 8 -1,2 -3");
  // Both keys are logged with their codes on arrival, 65 and 81, even though the second was then
  // cleared.
  EXPECT_EQ(f->Take(), (V{"20 1 65", "20 1 81", "21", "22"}));
}

TEST(Form, FreeingAFormRaisesEventZeroOnce) {
  int zero = 0;
  struct TCount {
    int* N;
    void On(base::TObj*, int32_t, void*) { ++*N; }
  } c{&zero};
  // A plain form, since it is freed by hand. The counter and its target are declared before it and
  // are still there when the event arrives during the free.
  auto* f = new TKxForm(&Declining);
  f->Events().AddHandler(feDestroyed, base::EventHandlerOf<&TCount::On>(&c));
  base::TObj::Free(f);
  EXPECT_EQ(zero, 1);
}

TEST(ThreadsForm, ItsEventsBelongToTheMainThread) {
  auto* f = new TKxForm(&Declining);
  struct TCount {
    int N = 0;
    void On(base::TObj*, int32_t, void*) { ++N; }
  } c;
  const base::TEventHandler h = base::EventHandlerOf<&TCount::On>(&c);
  int refused = 0;
  std::thread([&] {
    // The exceptions are caught inside the thread, because one that left the thread function would
    // end the whole process. Each call has its own block so that the first refusal does not skip
    // the second.
    try {
      f->Events().AddHandler(feMouse, h);
    } catch (const base::EAbort&) {
      ++refused;
    }
    try {
      f->Events().Fire(f, feMouse, nullptr);
    } catch (const base::EAbort&) {
      ++refused;
    }
  }).join();
  // The plain counter can be read here because the join has ended the thread.
  EXPECT_EQ(refused, 2);
  f->Events().AddHandler(feMouse, h);
  f->MouseEvent(0, 1, mkDown, mbLeft, 1);
  // One call, not two: the registration refused on the other thread left nothing behind.
  EXPECT_EQ(c.N, 1);
  base::TObj::Free(f);
}

TEST(Form, TheControllerFactoryIsSetOnce) {
  // Tests install the window system's factory once; the order of tests decides
  // whether it is there yet.
  if (!FormControllerFactory()) {
    EXPECT_THROW((void)new TKxForm(), base::EAbort) << "no factory: FormControllerFactory not Assigned";
    // Set only when missing, so that the check below finds a factory in place whichever tests ran
    // before.
    SetFormControllerFactory(&Declining);
  }
  EXPECT_THROW(SetFormControllerFactory(&Declining), base::EAbort);
}

// ---- draw devices ----

struct TChanges {
  std::vector<base::TObj*> Senders;
  void On(base::TObj* sender) { Senders.push_back(sender); }
  TNotifyEvent Handler() { return MethodOf<&TChanges::On>(this); }
};

class TCountedRef : public base::TRefObj {
 public:
  explicit TCountedRef(int* frees) : FFrees(frees) {}
  // Counts when the object is really destroyed, not when a reference is dropped. The counter
  // belongs to the test and must outlive the object.
  void Dispose() override {
    ++*FFrees;
    base::TRefObj::Dispose();
  }

 private:
  int* FFrees;
};

TEST(DrawDevice, AChangeOfBoundsOriginOrFlagCallsBack) {
  auto d = base::MakeOwned<TDrawDevice>(HWND{0x1234});
  TChanges c;
  d->SetOnChange(c.Handler());
  EXPECT_EQ(d->GetBounds(), RECT{});
  EXPECT_TRUE(d->IsActive());
  // Differs from the initial empty bounds, so it calls back; the identical call after it does not.
  d->SetBounds({0, 0, 640, 480}, {100, 200}, 0);
  d->SetBounds({0, 0, 640, 480}, {100, 200}, 0);
  EXPECT_EQ(c.Senders.size(), 1u) << "unchanged: no call";
  EXPECT_EQ(c.Senders[0], d.get());
  // Only the origin's y changes here, and only the flag in the next call. Each must count as a
  // change by itself, which brings the total to three.
  d->SetBounds({0, 0, 640, 480}, {100, 201}, 0);
  d->SetBounds({0, 0, 640, 480}, {100, 201}, 1);
  EXPECT_EQ(c.Senders.size(), 3u);
  RECT r;
  d->GetScreenRect(r);
  // The bounds moved by the origin: 100 + 640 = 740 and 201 + 480 = 681.
  EXPECT_EQ(r, (RECT{100, 201, 740, 681}));
  EXPECT_EQ(d->GetFlag(), 1);
  EXPECT_EQ(d->Window(), HWND{0x1234});
}

TEST(DrawDevice, AttachedObjectsAreReleasedOrFreed) {
  int frees = 0;
  auto d = base::MakeOwned<TDrawDevice>(HWND{});
  auto* shared = new TCountedRef(&frees);
  // The object is made with plain new, so the test runs this step of its construction itself
  // before any reference is taken.
  shared->AfterConstruction();
  shared->_AddRef();  // someone else keeps it too
  d->Attach(shared);
  // Nobody else holds this one, and it does not touch the counter, so the counter speaks for the
  // shared object alone.
  d->Attach(new TRectangleWrapper({1, 2, 3, 4}));
  d.reset();
  EXPECT_EQ(frees, 0) << "only released";
  // What remains is the reference the test took; releasing it is what frees the object.
  EXPECT_EQ(shared->RefCount(), 1);
  base::TRefObj::Release(shared);
  EXPECT_EQ(frees, 1);
}

}  // namespace
}  // namespace zel::app
