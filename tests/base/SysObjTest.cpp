/*
 * Tests reference counting and the free path of the object base classes by recording the order in
 * which cleanup steps run. The helper classes append to a list reached through gTrace, which a
 * TraceScope points at its own Lines for the length of a test. A counted object starts at one for
 * its creator, and the release that reaches zero runs Dispose and then the destructor. Contract
 * violations are checked by catching EAbort and searching its message.
 */
#include "base/SysObj.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/qzExceptions.h"

namespace zel::base {
namespace {

// Not owned, and null outside a TraceScope. TTracked checks for null before logging, but TBase and
// TDerived write through it directly, so they may be disposed only while a scope is alive.
std::vector<std::string>* gTrace = nullptr;

class TTracked : public TRefObj {
 public:
  explicit TTracked(std::string name) : FName(std::move(name)) {}
  void Dispose() override {
    if (gTrace) gTrace->push_back("dispose " + FName);
    TRefObj::Dispose();
  }
  ~TTracked() override {
    if (gTrace) gTrace->push_back("delete " + FName);
  }

 private:
  std::string FName;
};

class TBase : public TObj {
 public:
  void Dispose() override {
    gTrace->push_back("base");
    TObj::Dispose();
  }
};
class TDerived : public TBase {
 public:
  void Dispose() override {
    gTrace->push_back("derived");
    TBase::Dispose();
  }
};

class TFailingDispose : public TObj {
 public:
  void Dispose() override { throw EStreamReadError(); }
};

// Do not nest these: the destructor sets gTrace to null and does not restore an earlier scope.
struct TraceScope {
  std::vector<std::string> Lines;
  TraceScope() { gTrace = &Lines; }
  ~TraceScope() { gTrace = nullptr; }
};

TEST(RefObj, CreatorsReferenceFreesOnRelease) {
  TraceScope trace;
  auto* obj = new TTracked("a");
  // Called by hand after a plain new; with the count at 1 it passes and leaves the count
  // unchanged.
  obj->AfterConstruction();
  EXPECT_EQ(obj->RefCount(), 1);
  EXPECT_EQ(obj->_AddRef(), 2);
  EXPECT_EQ(obj->_Release(), 1);
  EXPECT_TRUE(trace.Lines.empty());
  EXPECT_EQ(obj->_Release(), 0);
  EXPECT_EQ(trace.Lines, (std::vector<std::string>{"dispose a", "delete a"}));
}

TEST(RefObj, SmartReferencesShareAndRelease) {
  TraceScope trace;
  {
    TRef<TTracked> a = MakeRef<TTracked>("b");
    TRef<TTracked> b = a;
    EXPECT_EQ(a->RefCount(), 2);
    // Dropping one of two references only lowers the count from 2 to 1, so nothing is logged yet.
    a.reset();
    EXPECT_TRUE(trace.Lines.empty());
    EXPECT_EQ(b->RefCount(), 1);
  }
  EXPECT_EQ(trace.Lines, (std::vector<std::string>{"dispose b", "delete b"}));
}

class TUncounted : public TRefObj {
 public:
  TUncounted() { SetUncounted(); }
};

TEST(RefObj, UncountedObjectIsNeverFreedByRelease) {
  auto* obj = new TUncounted;
  EXPECT_EQ(obj->_AddRef(), 0);
  EXPECT_EQ(obj->_Release(), 0);
  EXPECT_EQ(obj->RefCount(), 0);
  TObj::Free(obj);  // allowed: nothing counts it
}

TEST(RefObj, ContractAssertions) {
  try {
    TRefObj::Release(nullptr);
    FAIL();
  } catch (const EAbort& e) {
    EXPECT_NE(std::string(e.what()).find("'(nil)._Release call'"), std::string::npos);
  }
  EXPECT_THROW(TRefObj::AddRef(nullptr), EAbort);

  // No TraceScope is active here, so this object relies on the null checks in TTracked.
  auto* obj = new TTracked("c");
  try {
    TObj::Free(obj);
    FAIL();
  } catch (const EAbort& e) {
    EXPECT_NE(std::string(e.what()).find("Disposing the Non Zerro Ref Object, possible the \"TTracked.Free\" method "
                                         "direct call"),
              std::string::npos);
  }
  obj->_Release();  // still alive and counted: the proper release frees it

  auto* released = new TUncounted;
  try {
    // An uncounted object has a count of 0, which AfterConstruction rejects.
    released->AfterConstruction();
    FAIL();
  } catch (const EAbort& e) {
    EXPECT_NE(std::string(e.what()).find("Incorrect RefObject: \"TUncounted\" contruction COUNT"), std::string::npos);
  }
  TObj::Free(released);
}

TEST(RefObj, ReleasedFromManyThreadsFreesOnce) {
  TraceScope trace;
  auto* obj = new TTracked("shared");
  constexpr int kThreads = 8, kRefs = 1000;
  // The creator's 1 plus 8 * 1000 makes 8001. The threads give back 8000, so the last release
  // happens below, on the main thread.
  for (int i = 0; i < kThreads * kRefs; ++i) obj->_AddRef();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([obj] {
      for (int i = 0; i < kRefs; ++i) obj->_Release();
    });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(trace.Lines.empty());
  EXPECT_EQ(obj->_Release(), 0);
  EXPECT_EQ(trace.Lines.size(), 2u);
}

TEST(Obj, DisposeRunsMostDerivedFirstThenInherited) {
  TraceScope trace;
  // TDerived logs before calling the inherited Dispose, which gives this order.
  TObj::Free(new TDerived);
  EXPECT_EQ(trace.Lines, (std::vector<std::string>{"derived", "base"}));
  TObj::Free(nullptr);
}

TEST(Obj, FailingDisposeBecomesAssertionAndKeepsMemory) {
  auto* obj = new TFailingDispose;
  try {
    TObj::Free(obj);
    FAIL();
  } catch (const EAbort& e) {
    EXPECT_NE(std::string(e.what()).find("'Unhandled Exception at \"TFailingDispose\" Disposing'"), std::string::npos);
  }
  // The memory was kept on purpose; this test owns it now.
  ::operator delete(static_cast<void*>(obj));
}

TEST(Obj, OwningPointerUsesTheFreePath) {
  TraceScope trace;
  { TOwned<TBase> p = MakeOwned<TDerived>(); }
  EXPECT_EQ(trace.Lines, (std::vector<std::string>{"derived", "base"}));
  // A failing free never escapes the owning pointer's destructor.
  TFailingDispose* leaked = nullptr;
  {
    // The address is copied out because p is gone when the memory has to be returned.
    TOwned<TFailingDispose> p = MakeOwned<TFailingDispose>();
    leaked = p.get();
  }
  ::operator delete(static_cast<void*>(leaked));
}

TEST(Obj, ClassNameHasNoNamespace) {
  // Needed although no trace is compared: freeing d logs through gTrace.
  TraceScope trace;
  TOwned<TDerived> d = MakeOwned<TDerived>();
  EXPECT_EQ(d->ClassName(), "TDerived");
}

}  // namespace
}  // namespace zel::base
