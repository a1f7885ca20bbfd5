// Frame forms: the close query with its owner object, what the end of the
// application's loop does to a form, and the defaults of the form hooks.
#include <gtest/gtest.h>

#include "AppFixture.h"
#include "FrameFixture.h"
#include "app/kxFrameForms.h"
#include "base/qzExceptions.h"

namespace zel::app::test {
namespace {

// Checks what a form answers when asked to close and what it does when the application's loop
// ends. The test form replaces the window calls with plain fields and counters, and disposal sets
// a flag outside the object, so it can be read after the form is gone. An owner object, if set,
// overrides the close action for a visible form and is freed along with it. LoopEnded fires the
// application event that makes the form query and carry out that action.
class TTestForm : public TFrameForm {
 public:
  TTestForm(TFrameControl* root, bool* freed) : TFrameForm(root), Freed(freed) {}
  void Dispose() override {
    if (Freed) *Freed = true;
    TFrameForm::Dispose();
  }
  bool IsVisible() override { return Visible; }
  void SetVisible(bool v) override { Visible = v, ++VisibleCalls; }
  void GetCaption(std::u16string& t) override { t = u"x"; }
  void SetCaption(const std::u16string&) override {}
  uint8_t GetWindowState() override { return State; }
  void SetWindowState(uint8_t s) override { State = s, ++StateCalls; }
  void GetBounds(base::TRect& r) override { r = base::TRect{}; }
  void SetBounds(const base::TRect&) override {}
  void Close() override {}
  bool Visible = false;
  uint8_t State = 0;
  int VisibleCalls = 0, StateCalls = 0;
  bool* Freed;
};

class TOwner : public TFrameFormOwner {
 public:
  explicit TOwner(int32_t answer, bool* freed) : Answer(answer), Freed(freed) {}
  // Overwrites the action handed in, so the owner's answer replaces the 2 that a visible form
  // proposes on its own.
  void CloseQuery(int32_t& action) override {
    if (Answer >= 0) action = Answer;
  }
  void Dispose() override {
    *Freed = true;
    TFrameFormOwner::Dispose();
  }
  int32_t Answer;
  bool* Freed;
};

class FrameForms : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    Root = new TRootControl(new TTestFrame());
  }
  void TearDown() override {
    // The form goes before the root it was built on. Tests whose form is already freed set the
    // pointer to null, or it would be freed twice here.
    base::TObj::Free(Form);
    base::TObj::Free(Root);
    FlushDeferredFrees();
    AppTest::TearDown();
  }
  void LoopEnded() { App->Fire(App, kAppEventLoopEnded, nullptr); }
  TRootControl* Root = nullptr;
  TTestForm* Form = nullptr;
  bool FormFreed = false, OwnerFreed = false;
};

TEST_F(FrameForms, TheCloseQueryHidesAnInvisibleFormAndLetsTheOwnerDecideForAVisibleOne) {
  Form = new TTestForm(Root, &FormFreed);
  EXPECT_EQ(Form->CloseQuery(), 1);
  Form->Visible = true;
  EXPECT_EQ(Form->CloseQuery(), 2);
  Form->SetOwnerObject(new TOwner(0, &OwnerFreed));
  EXPECT_EQ(Form->CloseQuery(), 0);
  Form->Visible = false;
  EXPECT_EQ(Form->CloseQuery(), 1) << "the owner is not asked for an invisible form";
  base::TObj::Free(Form);
  Form = nullptr;
  EXPECT_TRUE(OwnerFreed) << "the form frees its owner object";
}

TEST_F(FrameForms, TheEndOfTheLoopHidesFreesOrMinimizesTheForm) {
  struct TCase {
    bool Visible;
    int32_t OwnerAnswer;  // -1: no owner
    bool Freed;
    int VisibleCalls, StateCalls;
  };
  const TCase cases[] = {
      {false, -1, false, 1, 0},  // 1: hide
      {true, -1, true, 0, 0},    // 2: free
      {true, 0, false, 0, 0},    // 0: nothing
      {true, 3, false, 0, 1},    // 3: minimize
  };
  // Every case uses a new form on the same root. A form freed in one case must no longer react to
  // the event fired in the next.
  for (const TCase& c : cases) {
    FormFreed = OwnerFreed = false;
    Form = new TTestForm(Root, &FormFreed);
    Form->Visible = c.Visible;
    if (c.OwnerAnswer >= 0) Form->SetOwnerObject(new TOwner(c.OwnerAnswer, &OwnerFreed));
    LoopEnded();
    EXPECT_EQ(FormFreed, c.Freed) << c.OwnerAnswer;
    // The counters are read only from a form that survived; one that freed itself must not be
    // freed again.
    if (!FormFreed) {
      EXPECT_EQ(Form->VisibleCalls, c.VisibleCalls);
      EXPECT_EQ(Form->StateCalls, c.StateCalls);
      base::TObj::Free(Form);
    }
    Form = nullptr;
  }
  Form = new TTestForm(Root, &FormFreed);
  Form->Visible = true;
  // State 1 is the minimized one, so action 3 finds nothing to do and SetWindowState is not
  // called.
  Form->State = 1;
  Form->SetOwnerObject(new TOwner(3, &OwnerFreed));
  LoopEnded();
  EXPECT_EQ(Form->StateCalls, 0) << "minimized already";
  Form->SetOwnerObject(nullptr);
  Form->Visible = true;
  auto* owner = new TOwner(7, &OwnerFreed);
  Form->SetOwnerObject(owner);
  // The exception leaves the form alive and Form set, so TearDown frees it and its owner.
  EXPECT_THROW(LoopEnded(), base::EAbort) << "an unknown close action";
}

TEST_F(FrameForms, AFormNeedsARootAndTheHooksAnswerFalseByDefault) {
  // No form remains from this attempt, so it passes no flag to set.
  EXPECT_THROW(TTestForm(nullptr, nullptr), base::EAbort);
  Form = new TTestForm(Root, &FormFreed);
  uint8_t state = 0;
  // The hooks are called through pointers further down, so a null one has to end the test here.
  ASSERT_NE(FormAlphaHook, nullptr);
  ASSERT_NE(FormProgressHook, nullptr);
  ASSERT_NE(FormLayeredImageHook, nullptr);
  EXPECT_FALSE(FormAlphaHook(Form, 100));
  EXPECT_FALSE(FormProgressHook(Form, state, 0.5f));
  EXPECT_FALSE(FormLayeredImageHook(Form, nullptr));
  EXPECT_EQ(CreateFrameFormHook, nullptr) << "until the widget toolkit fills it";
}

}  // namespace
}  // namespace zel::app::test
