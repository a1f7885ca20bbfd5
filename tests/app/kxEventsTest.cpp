// Tagged handler lists: the order of a dispatch, removals during it, nested
// dispatches, handlers that go, the lists' growth and their assertions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FrameFixture.h"
#include "app/kxEvents.h"
#include "base/qzExceptions.h"

namespace zel::app::test {
namespace {

// Writes its name into the shared trace and runs what the test gives it.
class TNamed : public TEventHandler {
 public:
  TNamed(std::string name, std::vector<std::string>* trace) : Name(std::move(name)), Trace(trace) {}
  // The trace is written before the callback runs, so whatever a nested dispatch writes comes
  // after this handler's own entry. The number is the value passed in, as in "C5".
  void HandleEvent(TFrameControl*, int32_t value, void*) override {
    Trace->push_back(Name + std::to_string(value));
    if (OnEvent) OnEvent();
  }
  std::string Name;
  std::vector<std::string>* Trace;
  std::function<void()> OnEvent;
};

class Events : public FrameTest {
 protected:
  // The bucket count matters to the tests: with 16, the tags 5, 21 and 37 share a bucket, as do 9
  // and 25.
  base::TRef<TEvents> NewList(int32_t buckets = 16) { return base::MakeRef<TEvents>(Root, buckets); }
  template <class... T>
  std::vector<TNamed*> Handlers(T... names) {
    std::vector<TNamed*> r;
    // The fixture owns the handlers and the tests get plain pointers, good until Owned is cleared
    // or the fixture goes.
    for (const char* n : {names...}) r.push_back(Owned.emplace_back(base::MakeOwned<TNamed>(n, &Trace)).get());
    return r;
  }
  std::vector<std::string> Trace;
  std::vector<base::TOwned<TNamed>> Owned;
};

TEST_F(Events, HandlersRunNewestFirstAndFireTellsWhetherTheTagHadAny) {
  auto list = NewList();
  auto h = Handlers("A", "B", "C");
  for (TNamed* x : h) list->AddHandler(5, x);
  list->AddHandlerEx(21, 7, h[0]);  // bucket 5 too, another tag, its own value
  EXPECT_TRUE(list->Fire(5, nullptr));
  EXPECT_EQ(Trace, (std::vector<std::string>{"C5", "B5", "A5"}));
  Trace.clear();
  EXPECT_TRUE(list->Fire(21, nullptr));
  EXPECT_EQ(Trace, (std::vector<std::string>{"A7"})) << "the registration's value, not its tag";
  Trace.clear();
  // 37 falls into bucket 5 as well, which holds entries at this point. The search must compare
  // tags, not just find the bucket filled.
  EXPECT_FALSE(list->Fire(37, nullptr)) << "a tag without handlers";
  EXPECT_TRUE(Trace.empty());
  EXPECT_TRUE(list->RemoveHandler(5, h[1]));
  EXPECT_FALSE(list->RemoveHandler(5, h[1])) << "removed already";
  list->Fire(5, nullptr);
  EXPECT_EQ(Trace, (std::vector<std::string>{"C5", "A5"}));
}

TEST_F(Events, RemovalsDuringADispatch) {
  struct TCase {
    const char* What;
    int RemoverIndex;  // the handler that removes
    int RemovedIndex;  // the one it removes
    std::vector<std::string> Expected;
  };
  // Registered A, B, C, D: called D, C, B, A.
  const TCase cases[] = {
      {"itself", 2, 2, {"D1", "C1", "B1", "A1"}},
      {"the next to be called", 2, 1, {"D1", "C1", "A1"}},
      {"one already called", 2, 3, {"D1", "C1", "B1", "A1"}},
      {"the last", 3, 0, {"D1", "C1", "B1"}},
  };
  for (const TCase& c : cases) {
    Trace.clear();
    // Frees the handlers of the case before. Their list went at the end of its own round, so
    // nothing still refers to them.
    Owned.clear();
    auto list = NewList();
    auto h = Handlers("A", "B", "C", "D");
    for (TNamed* x : h) list->AddHandler(1, x);
    TEvents* l = list.get();
    TNamed* removed = h[c.RemovedIndex];
    // Captures the plain list pointer, so that the callback holds no reference to the list. The
    // list stays alive through the local variable until the round ends.
    h[c.RemoverIndex]->OnEvent = [l, removed] { l->RemoveHandler(1, removed); };
    list->Fire(1, nullptr);
    EXPECT_EQ(Trace, c.Expected) << c.What;
  }
}

TEST_F(Events, ANestedDispatchAndARemovalInsideItLeaveTheOuterDispatchGoing) {
  auto list = NewList();
  auto h = Handlers("A", "B", "C");
  for (TNamed* x : h) list->AddHandler(1, x);
  TEvents* l = list.get();
  bool nested = false;
  // C fires the tag again; inside, C removes B, the outer dispatch's next.
  h[2]->OnEvent = [&] {
    // The flag ends the recursion: C's first call fires the tag again, and its second call, inside
    // that dispatch, only removes B. Without it C would fire without end.
    if (nested) {
      l->RemoveHandler(1, h[1]);
      return;
    }
    nested = true;
    l->Fire(1, nullptr);
  };
  list->Fire(1, nullptr);
  EXPECT_EQ(Trace, (std::vector<std::string>{"C1", "C1", "A1", "A1"}))
      << "the inner dispatch skips B after C removed it, and so does the outer one, which goes on with A";
}

TEST_F(Events, AHandlerThatGoesLeavesNoEntryInAnyList) {
  // The same tags spread differently over 16, 4 and 1 buckets. With 4, tags 1 and 33 share one and
  // 2 and 18 another; with 1 they all share it. Removal must therefore work for entries anywhere
  // in a chain.
  auto a = NewList(), b = NewList(4), c = NewList(1);
  auto keep = Handlers("K");
  auto h = base::MakeOwned<TNamed>("H", &Trace);
  for (int tag : {1, 2, 18, 33}) {
    a->AddHandler(tag, h.get());
    b->AddHandler(tag, h.get());
    c->AddHandler(tag, h.get());
  }
  a->AddHandler(1, keep[0]);
  // Three lists with four tags each, and one more entry for the handler that stays.
  EXPECT_EQ(a->Count() + b->Count() + c->Count(), 13);
  h.reset();
  EXPECT_EQ(a->Count(), 1);
  EXPECT_EQ(b->Count(), 0);
  EXPECT_EQ(c->Count(), 0);
  for (int tag : {1, 2, 18, 33}) EXPECT_FALSE(b->HasHandlers(tag));
  a->Fire(1, nullptr);
  EXPECT_EQ(Trace, (std::vector<std::string>{"K1"}));
}

// Frees itself and lets the list's last outside reference go while it runs.
class TSelfFreeing : public TEventHandler {
 public:
  TSelfFreeing(std::vector<std::string>* trace, TEvents* list) : Trace(trace), List(list) {}
  void HandleEvent(TFrameControl*, int32_t value, void*) override {
    Trace->push_back("S" + std::to_string(value));
    // The pointer is copied first because the object, and List with it, is gone after the next
    // line.
    TEvents* list = List;
    base::TObj::Free(this);  // removes its own registration
    // Gives up the reference the test detached. The list is still dispatching, so it has to keep
    // itself alive until Fire is done.
    base::TRefObj::Release(list);
  }
  std::vector<std::string>* Trace;
  TEvents* List;
};

TEST_F(Events, AHandlerMayFreeItselfAndTheListMayLoseItsLastReferenceWhileFiring) {
  auto h = Handlers("A");
  // Detach hands the reference over as a plain pointer. The handler below releases it, so the test
  // must not release it again or touch the list after Fire.
  TEvents* list = base::MakeRef<TEvents>(Root, 16).Detach();
  list->AddHandler(3, h[0]);
  // Registered last and so called first, which leaves A to be called after both the handler and
  // the outside reference are gone. Nobody else owns this handler.
  list->AddHandler(3, new TSelfFreeing(&Trace, list));
  list->Fire(3, nullptr);
  EXPECT_EQ(Trace, (std::vector<std::string>{"S3", "A3"})) << "the dispatch outlives both";
  EXPECT_FALSE(h[0]->Registered()) << "the list was freed at the dispatch's end";
}

TEST_F(Events, EntriesGrowInStepsAndFreedOnesAreReused) {
  auto list = NewList();
  auto h = Handlers("A");
  EXPECT_EQ(list->Capacity(), 0);
  list->AddHandler(0, h[0]);
  EXPECT_EQ(list->Capacity(), 4);
  // With tag 0 this makes five entries, one more than the first four places, so the array grows to
  // 8.
  for (int t = 1; t < 5; ++t) list->AddHandler(t, h[0]);
  EXPECT_EQ(list->Capacity(), 8);
  for (int t = 0; t < 5; ++t) list->RemoveHandler(t, h[0]);
  // Eight entries fit only if all five freed places are used again; otherwise the array would have
  // to grow once more.
  for (int t = 0; t < 8; ++t) list->AddHandler(t, h[0]);
  EXPECT_EQ(list->Capacity(), 8) << "removed entries are used again before the array grows";
  EXPECT_EQ(list->Count(), 8);
}

TEST_F(Events, TheLookupCacheFollowsAddsAndRemovals) {
  auto list = NewList();
  auto h = Handlers("A", "B");
  // The question is asked before the first add, and again between later changes, so that an answer
  // remembered from the last call would be caught if an add or a removal failed to drop it.
  EXPECT_FALSE(list->HasHandlers(9));
  list->AddHandler(9, h[0]);
  EXPECT_TRUE(list->HasHandlers(9));
  list->AddHandler(9, h[1]);
  list->RemoveHandler(9, h[1]);
  EXPECT_TRUE(list->HasHandlers(9)) << "A is still there";
  list->RemoveHandler(9, h[0]);
  EXPECT_FALSE(list->HasHandlers(9));
  list->AddHandler(25, h[0]);  // the same bucket
  // 25 and 9 share a bucket, so the answer must be kept by tag and not by bucket.
  EXPECT_FALSE(list->HasHandlers(9));
  EXPECT_TRUE(list->HasHandlers(25));
}

TEST_F(Events, ContractViolationsFailAssertions) {
  auto list = NewList();
  auto h = Handlers("A");
  EXPECT_THROW(list->AddHandler(-3, h[0]), base::EAbort) << "a negative tag is no bucket";
  // The check must come before anything is linked: a refused call leaves neither the handler nor
  // the list changed.
  EXPECT_FALSE(h[0]->Registered()) << "nothing registered";
  EXPECT_EQ(list->Count(), 0);
  EXPECT_THROW(list->AddHandler(1, nullptr), base::EAbort);
  auto orphan = base::MakeRef<TEvents>(nullptr, 16);
  // Adding works without an owner control; only firing needs one, as the sender.
  orphan->AddHandler(1, h[0]);
  EXPECT_THROW(orphan->Fire(1, nullptr), base::EAbort) << "no owner control to send";
}

}  // namespace
}  // namespace zel::app::test
