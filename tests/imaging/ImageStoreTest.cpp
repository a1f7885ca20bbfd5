/*
 * Runs a bitmap store whose level 0 is painted on request, so the cache of mip levels can be
 * watched without a picture file. A request passes through the store to the painted level, is
 * halved down to the level wanted and converted to the format wanted; the tests compare pointers
 * and cache counts to see which steps ran again. Stops are injected through the progress function,
 * which may answer no at a chosen moment. Further tests cover images sharing a store, rotation,
 * the loader registry and the load call-back. The fake loaders report through one global list,
 * which has to be cleared before each case.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "base/Streams.h"
#include "base/qzExceptions.h"
#include "imaging/SysImage.h"
#include "imaging/qzLoadCallBack.h"
#include "platform/kernel/Priority.h"
#include "support/BitmapTestUtils.h"
#include "support/FakeClock.h"
#include "support/ImageLoaderScope.h"

namespace zel::imaging {
namespace {

using base::TOwned;
using base::TRef;

// A store whose level 0 is a pattern made on request, counting the loads.
class TPatternStore : public TSysBitmapStore {
 public:
  TPatternStore(TSize size, TPixelFormat* format, TTransformFactory factory = nullptr, void* data = nullptr)
      : TSysBitmapStore(u"pattern", size, format, factory, data) {}
  // Leaves the request unanswered for every level but 0, so deeper levels can only come from the
  // base class halving what it has. The bitmap is released into the result and marked as owned,
  // which makes the receiver responsible for freeing it.
  void LoadLevel(int32_t level, TMipLevelData& data) override {
    if (level != 0) return;
    ++Loads;
    auto b = CreateSysBitmap(Params().Width, Params().Height, Params().PixelFormat);
    test::FillPattern(*b, 42);
    data.Bitmap = b.release();
    data.Owned = true;
    data.Level = 0;
  }
  // Atomic because the thread test has four threads asking the same store for a level.
  std::atomic<int> Loads{0};
};

TEST(ImageStore, DeeperLevelsAreHalvedInOrderAndCached) {
  auto store = base::MakeRef<TPatternStore>(Size(801, 601), PixelFormatR8G8B8);
  // Level 2 is asked for first, on a store that has nothing yet. Odd sizes round up at each
  // halving: 801 to 401 to 201, and 601 to 301 to 151.
  TBitmap* l2 = store->GetMipLevel(2, PixelFormatR8G8B8);
  EXPECT_EQ(l2->Width, 201);
  EXPECT_EQ(l2->Height, 151);
  // Level 1 was made on the way to level 2 and has to stay in the cache, although nobody asked for
  // it.
  EXPECT_EQ(store->CachedCount(1), 1);
  TBitmap* l1 = store->GetMipLevel(1, PixelFormatR8G8B8);
  EXPECT_EQ(l1->Width, 401);
  EXPECT_EQ(l1->Height, 301);
  EXPECT_EQ(store->GetMipLevel(2, PixelFormatR8G8B8), l2);
  EXPECT_EQ(store->Loads, 1);
}

TEST(ImageStore, EachFormatIsConvertedOnce) {
  auto store = base::MakeRef<TPatternStore>(Size(5, 4), PixelFormatR8G8B8);
  // The converted format is requested before the base format, so the base must be cached as a
  // by-product. The later request for 24 bits then finds it and adds no entry.
  TBitmap* as32 = store->GetMipLevel(0, PixelFormatA8R8G8B8);
  TBitmap* as24 = store->GetMipLevel(0, PixelFormatR8G8B8);
  EXPECT_EQ(as32->PixelFormat, PixelFormatA8R8G8B8);
  EXPECT_EQ(as24->PixelFormat, PixelFormatR8G8B8);
  EXPECT_EQ(store->CachedCount(0), 2) << "the base and one conversion";
  EXPECT_EQ(store->GetMipLevel(0, PixelFormatA8R8G8B8), as32);
  EXPECT_EQ(store->GetMipLevel(0, PixelFormatR8G8B8), as24);
  EXPECT_EQ(store->GetMipLevel(0), as24) << "no format: the base";
  // The wrapped direct bitmap is handed out for the direct class.
  TBitmap* direct = store->GetMipLevel(0, nullptr, TDirectBitmap::StaticClass());
  // The cached base is a wrapper around a direct bitmap. Asking for the direct class returns that
  // inner object, so the count below stays at 2.
  EXPECT_EQ(direct, static_cast<TSysDirectWrapper*>(as24)->Bitmap);
  EXPECT_EQ(store->CachedCount(0), 2);
}

TEST(ImageStore, ContractViolationsAreAssertions) {
  auto store = base::MakeRef<TPatternStore>(Size(5, 4), PixelFormatR8G8B8);
  try {
    store->GetMipLevel(-1);
    // Reached only if the call returned normally; FAIL then leaves the test at once.
    FAIL();
  } catch (const base::EAbort& e) {
    EXPECT_NE(std::string(e.what()).find("TSysBitmapStore.GetMipLevel - Index<0"), std::string::npos);
  }
  class TEmptyStore : public TBitmapStore {
   public:
    // The override below has four parameters and would hide the shorter overloads of the base, so
    // the using declaration brings them back for the call with one argument.
    TEmptyStore() : TBitmapStore({}) {}
    using TBitmapStore::GetMipLevel;
    void GetMipLevel(int32_t, TPixelFormat*, const TBitmapClass*, TMipLevelData&) override {}
  };
  auto empty = base::MakeRef<TEmptyStore>();
  try {
    empty->GetMipLevel(3);
    FAIL();
  } catch (const base::EAbort& e) {
    // The message carries the name of the derived class and the level asked for, which tells a
    // maintainer which store delivered nothing.
    EXPECT_NE(std::string(e.what()).find("\"TEmptyStore.GetMipLevel(3)\" Not Assigned"), std::string::npos) << e.what();
  }
  // No class makes a bitmap: the conversion fails.
  EXPECT_THROW(store->GetMipLevel(0, PixelFormatR8G8B8, TRefBitmap::StaticClass()), base::EAbort);
}

TEST(ImageStore, ALevelCutShortIsHandedOutButMadeAgainNextTime) {
  struct Answer {
    bool Go = true;
    int Calls = 0;
  } answer;
  // The answer is declared before the store and so outlives it; the store keeps a bare pointer to
  // it for its progress calls.
  auto store = base::MakeRef<TPatternStore>(Size(40, 40), PixelFormatA8R8G8B8);
  store->SetProgress({[](void* d, float) {
                        auto* a = static_cast<Answer*>(d);
                        ++a->Calls;
                        return a->Go;
                      },
                      &answer});
  // Level 0 is made while the answer is still yes. The later no can then only hit the halving to
  // level 1.
  TBitmap* full = store->GetMipLevel(0);
  answer.Go = false;
  TBitmap* cut = store->GetMipLevel(1);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->Width, 20);
  EXPECT_EQ(store->CachedCount(1), 0) << "not cached as complete";
  answer.Go = true;
  TBitmap* whole = store->GetMipLevel(1);
  // The pointers can be compared because the cut bitmap still exists; had it been freed, a new one
  // could land at the same address.
  EXPECT_NE(whole, cut);
  EXPECT_EQ(store->CachedCount(1), 1);
  EXPECT_EQ(store->GetMipLevel(1), whole);
  EXPECT_EQ(store->GetMipLevel(0), full);
  // A stopped conversion is not cached either.
  answer.Go = false;
  TBitmap* conv = store->GetMipLevel(0, PixelFormatR8G8B8);
  // The one entry is the base itself; the stopped conversion was handed out without being counted.
  EXPECT_EQ(store->CachedCount(0), 1);
  answer.Go = true;
  EXPECT_NE(store->GetMipLevel(0, PixelFormatR8G8B8), conv);
  EXPECT_EQ(store->CachedCount(0), 2);
}

TEST(ImageStore, ALevelCutShortCachesNothingWhateverTheFormatAsked) {
  // Answers no once, while level 1 is halved; then yes, also for the
  // conversion into the format asked for.
  std::atomic<int> noes{0};
  auto store = base::MakeRef<TPatternStore>(Size(40, 40), PixelFormatA8R8G8B8);
  store->GetMipLevel(0);
  // fetch_sub returns the value before the subtraction. With noes at 1 the first call sees 1 and
  // answers no, the second sees 0 and answers yes, and later calls see negative numbers and also
  // answer yes.
  store->SetProgress({[](void* d, float) { return static_cast<std::atomic<int>*>(d)->fetch_sub(1) <= 0; }, &noes});
  noes = 1;
  // The halving is stopped but the conversion after it runs to its end. The store must remember
  // the earlier stop, or a complete conversion of an incomplete level would be cached.
  TBitmap* cut = store->GetMipLevel(1, PixelFormatR8G8B8);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->PixelFormat, PixelFormatR8G8B8);
  EXPECT_EQ(store->CachedCount(1), 0) << "neither the cut level nor its conversion";
  // Made again, whole, and the same as a store that was never stopped.
  auto clean = base::MakeRef<TPatternStore>(Size(40, 40), PixelFormatA8R8G8B8);
  auto* expected = static_cast<TSysBitmap*>(clean->GetMipLevel(1, PixelFormatR8G8B8));
  auto* whole = static_cast<TSysBitmap*>(store->GetMipLevel(1, PixelFormatR8G8B8));
  EXPECT_NE(whole, cut);
  for (int y = 0; y < 20; ++y)
    ASSERT_EQ(std::memcmp(whole->Row(y), expected->Row(y), 20 * 3), 0) << "row " << y;
}

// A stopped result stays readable for its caller while another thread has
// the level made again: the store cannot know when the caller is done.
TEST(ThreadsImageStore, AStoppedResultStaysReadableWhileTheLevelIsMadeAgain) {
  std::atomic<bool> stop{true};
  auto store = base::MakeRef<TPatternStore>(Size(300, 200), PixelFormatA8R8G8B8);
  store->GetMipLevel(0);
  store->SetProgress({[](void* d, float) { return !static_cast<std::atomic<bool>*>(d)->load(); }, &stop});
  auto* cut = static_cast<TSysBitmap*>(store->GetMipLevel(1, PixelFormatR8G8B8));
  ASSERT_EQ(store->CachedCount(1), 0);
  // Cleared before the thread starts, so all three of its requests can finish.
  stop = false;
  std::atomic<bool> done{false};
  TBitmap* whole = nullptr;
  std::thread other([&] {
    for (int i = 0; i < 3; ++i) whole = store->GetMipLevel(1, PixelFormatR8G8B8);
    done = true;
  });
  uint64_t sum = 0;
  // The do loop reads the whole cut bitmap at least once, even if the other thread has already
  // finished.
  do {
    for (int y = 0; y < cut->Height; ++y)
      for (int x = 0; x < cut->Width * 3; ++x) sum += cut->Row(y)[x];
  } while (!done);
  // The join comes before whole is read, because that pointer is a plain variable written by the
  // other thread.
  other.join();
  EXPECT_NE(whole, cut);
  EXPECT_EQ(store->CachedCount(1), 2) << "the level and its conversion";
  EXPECT_EQ(cut->Width, 150);
  (void)sum;
}

TEST(ThreadsImageStore, TwoThreadsShareOneProduction) {
  auto store = base::MakeRef<TPatternStore>(Size(300, 200), PixelFormatA8R8G8B8);
  TBitmap* results[4] = {};
  std::vector<std::thread> threads;
  // Each thread takes its own copy of i and writes its own slot, so the results need no lock. All
  // four must get the same bitmap from a single load.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { results[i] = store->GetMipLevel(3); });
  for (auto& t : threads) t.join();
  for (int i = 1; i < 4; ++i) EXPECT_EQ(results[i], results[0]);
  EXPECT_EQ(store->Loads, 1);
}

TEST(ImageStore, MipLevelForSize) {
  // The answer is the deepest level that still covers the wanted size. Here level 1 is 500 by 400,
  // while level 2 would be 250 by 200, below 300.
  EXPECT_EQ(MipLevelForSize(Size(1000, 800), 300, 300), 1);
  EXPECT_EQ(MipLevelForSize(Size(300, 300), 300, 300), 0);
  // Level 4 is 250 by 188 and still covers 100 by 100; level 5 would be 125 by 94, too low. In the
  // next case the height of 100 is already below 200, so level 0 is the best there is.
  EXPECT_EQ(MipLevelForSize(Size(4000, 3000), 100, 100), 4);
  EXPECT_EQ(MipLevelForSize(Size(4000, 100), 10, 200), 0);
  EXPECT_THROW(MipLevelForSize(Size(10, 10), 0, 5), base::EAbort);
}

TEST(ImageStore, ImagesFromBitmaps) {
  // The true below gives the bitmap to the image, so the test never deletes it.
  auto* direct = new TDirectBitmap(3, 2, PixelFormatR8G8B8);
  TOwned<TImage> image = CreateImageFromBitmap(direct, true, u"d");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Store()->RefCount(), 1) << "the image holds the only reference";
  EXPECT_EQ(image->Params().Width, 3);
  EXPECT_EQ(image->Params().Name, u"d");
  EXPECT_EQ(ImageBitmap(image.get())->ClassType(), TSysDirectWrapper::StaticClass());
  // A clone shares the store instead of copying pixels, which is why the reference count rises to
  // 2.
  TOwned<TImage> clone = image->Clone();
  EXPECT_EQ(clone->Store(), image->Store());
  EXPECT_EQ(image->Store()->RefCount(), 2);

  TOwned<TSysBitmap> sys = CreateSysBitmap(2, 2, PixelFormatA8R8G8B8);
  // With false the bitmap stays with the caller. Destroying the image must then leave it alive and
  // take away the progress method that the store had put on it, or the bitmap would call into a
  // dead store.
  TOwned<TImage> kept = ImageFromBitmapHook(sys.get(), false, u"s");
  EXPECT_EQ(ImageBitmap(kept.get()), sys.get());
  kept.reset();
  EXPECT_EQ(sys->Width, 2) << "not owned: still alive";
  EXPECT_FALSE(sys->OnProgress) << "the store's progress method went with the store";
  EXPECT_TRUE(sys->Progress(0.5f));
  EXPECT_EQ(CreateImageFromBitmap(nullptr, true, u"n"), nullptr);
  EXPECT_THROW(base::MakeOwned<TImage>(nullptr), base::EAbort);
}

// The factory swaps width and height in the parameters, so the store announces the size after the
// turn, and returns the function that turns the pixels.
TLevelTransform TurnRight(void*, TImageParams& params) {
  std::swap(params.Width, params.Height);
  return Rotate90Hook;
}
TLevelTransform TurnLeft(void*, TImageParams& params) {
  std::swap(params.Width, params.Height);
  return Rotate270Hook;
}
TLevelTransform TurnOver(void*, TImageParams&) { return Rotate180Hook; }

TEST(ImageStore, RotationTransformsApplyToLoadedLevels) {
  auto plain = base::MakeRef<TPatternStore>(Size(6, 4), PixelFormatR8G8B8);
  auto* original = static_cast<TSysBitmap*>(plain->GetMipLevel(0));
  struct Case {
    TTransformFactory Factory;
    int W, H;
    // Where original pixel (0, 0) lands.
    int X, Y;
  };
  // In a picture of 6 by 4, a right turn sends pixel (x, y) to (3 - y, x), a left turn to (y, 5 -
  // x) and a half turn to (5 - x, 3 - y). Putting in (0, 0) gives the landing points listed.
  for (const Case& c : {Case{TurnRight, 4, 6, 3, 0}, Case{TurnLeft, 4, 6, 0, 5}, Case{TurnOver, 6, 4, 5, 3}}) {
    auto store = base::MakeRef<TPatternStore>(Size(6, 4), PixelFormatR8G8B8, c.Factory);
    // The pattern store makes its level at the parameters' size: swap back.
    if (c.W != 6) std::swap(store->Params().Width, store->Params().Height);
    auto* turned = static_cast<TSysBitmap*>(store->GetMipLevel(0));
    EXPECT_EQ(turned->Width, c.W);
    EXPECT_EQ(turned->Height, c.H);
    EXPECT_EQ(test::Pixel32(*turned, c.X, c.Y), test::Pixel32(*original, 0, 0));
    TBitmap* half = store->GetMipLevel(1);
    EXPECT_EQ(half->Width, (c.W + 1) / 2);
  }
}

// ---- the registry ----

struct TCall {
  int Loader;
  std::u16string Name;
};
// Filled by the fake loaders in the order they are called; that order is what the registry test
// compares.
std::vector<TCall> Calls;

// The number makes each instance a separate function, so the registry holds three distinct
// loaders. Returning null refuses the stream, and the registry goes on to the next candidate.
template <int N>
TRef<TBitmapStore> FakeLoader(base::TStream* stream, const std::u16string& name, bool, TTransformFactory, void*) {
  Calls.push_back({N, name});
  // Read something to show the position is restored by the refusal.
  uint8_t b[4];
  const int64_t p = stream->GetPosition();
  stream->ReadBuffer(b, 4, 4);
  stream->SetPosition(p);
  return nullptr;
}

TEST(LoaderRegistry, NormalizesExtensions) {
  EXPECT_EQ(NormalizeExtension(u"*.png"), u".png");
  EXPECT_EQ(NormalizeExtension(u"  png"), u".png");
  EXPECT_EQ(NormalizeExtension(u".png"), u".png");
  EXPECT_EQ(NormalizeExtension(u""), u"");
  EXPECT_EQ(NormalizeExtension(u"*"), u"");
}

TEST(LoaderRegistry, OffersStreamsByExtensionInRegistrationOrder) {
  test::ImageLoaderScope scope;
  // The extensions are spelled with a dot, with a star and bare; loaders 2 and 3 match only if
  // registration normalizes them.
  RegisterImageLoader(FakeLoader<1>, {u".bmp", u".png"});
  RegisterImageLoader(FakeLoader<2>, {u"*.bmp"});
  RegisterImageLoader(FakeLoader<3>, {u"png", u".jpg"});
  const uint8_t png[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  struct Case {
    std::u16string Name;
    bool Png;
    std::vector<int> Loaders;
  };
  const Case cases[] = {
      {u"a.bmp", false, {1, 2}},
      {u"a.bmp", true, {1, 3}},     // PNG data named ".bmp" goes to the PNG loaders
      {u"a.BMP", true, {1, 2}},     // capitals: no redirect, yet matched without case
      {u"", false, {1, 2, 3}},      // no name: every loader
      {u"a.Jpg", false, {3}},
      {u"a.gif", false, {}},
  };
  for (const Case& c : cases) {
    Calls.clear();
    auto* stream = new base::TMemoryStream();
    stream->WriteBuffer("..", 2, 2);  // the picture starts at the position
    stream->WriteBuffer(c.Png ? png : reinterpret_cast<const uint8_t*>("BM......"), 8, 8);
    stream->SetPosition(2);
    EXPECT_EQ(LoadBitmapStore(stream, c.Name, false, nullptr, nullptr), nullptr);
    std::vector<int> got;
    for (const TCall& call : Calls) got.push_back(call.Loader);
    EXPECT_EQ(got, c.Loaders) << std::string(c.Name.begin(), c.Name.end());
    // Each loader has to find the picture at its start, so the position is still 2 after all
    // refusals.
    EXPECT_EQ(stream->GetPosition(), 2);
    base::TObj::Free(stream);
  }
  // A refused owned stream is freed (ASan would report it otherwise).
  EXPECT_EQ(LoadImage(new base::TMemoryStream(), u"x.gif", true), nullptr);
}

// ---- the load call-back ----

TEST(LoadCallBack, ModesYieldStopAndPriority) {
  test::FakeClock clock(1000);
  std::vector<uint32_t> classes;
  auto previous = platform::SetPriorityClassHandler([&](uint32_t c) {
    classes.push_back(c);
    return false;  // refused: ignored
  });
  EXPECT_EQ(GetLoadCallBackMode(), 0);
  EXPECT_TRUE(CallLoadCallBack(nullptr));
  SetLoadCallBackMode(2);
  // Setting the same mode twice must ask for the priority class only once, hence the single entry
  // expected below.
  SetLoadCallBackMode(2);
  EXPECT_EQ(classes, (std::vector<uint32_t>{platform::HIGH_PRIORITY_CLASS}));
  EXPECT_TRUE(CallLoadCallBack(nullptr));
  EXPECT_TRUE(clock.Sleeps.empty()) << "within 5 ms of the mode change";
  clock.Now += 6;
  EXPECT_TRUE(CallLoadCallBack(nullptr));
  EXPECT_EQ(clock.Sleeps, (std::vector<uint32_t>{1}));
  // Only 3 ms have passed since the last yield, so no second sleep is recorded.
  clock.Now += 3;
  CallLoadCallBack(nullptr);
  EXPECT_EQ(clock.Sleeps.size(), 1u);
  SetLoadCallBackMode(1);
  EXPECT_EQ(classes.back(), platform::NORMAL_PRIORITY_CLASS);
  clock.Now += 6;
  CallLoadCallBack(nullptr);
  // Mode 1 yields with a sleep of 0 ms, where mode 2 slept for 1 ms.
  EXPECT_EQ(clock.Sleeps.back(), 0u);
  SetLoadCallBackMode(3);
  EXPECT_FALSE(CallLoadCallBack(nullptr));
  EXPECT_THROW(SetLoadCallBackMode(4), base::EAbort);
  SetLoadCallBackMode(0);
  // Only modes 2 and 1 asked for a priority class; mode 3, the rejected 4 and the return to 0
  // added none.
  EXPECT_EQ(classes.size(), 2u);
  // The handler holds a reference to the local list and must be replaced before that list goes out
  // of scope.
  platform::SetPriorityClassHandler(previous);
}

}  // namespace
}  // namespace zel::imaging
