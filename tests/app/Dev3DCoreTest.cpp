// The abstract 3D interfaces: error words, the owner callback and the engine's
// default device check.
#include "app/Dev3DCore.h"

#include <gtest/gtest.h>

namespace zel::app {
namespace {

TEST(Dev3DCore, ErrorWordsAndPendingReadsAsOther) {
  // Pending is a known code without a word of its own, and 200 stands for a value beyond the known
  // ones. Both must give the fallback word instead of reading past a table.
  const struct {
    uint8_t code;
    const char* text;
  } cases[] = {{e3dOk, "Ok"},           {e3dPending, "Other"},     {e3dInvalidCall, "InvalidCall"},
               {e3dDeviceLost, "DeviceLost"}, {e3dOutOfMemory, "OutOfMemory"}, {e3dOther, "Other"},
               {200, "Other"}};
  for (const auto& c : cases) EXPECT_EQ(Error3DText(c.code), c.text) << int(c.code);
}

struct TOwner {
  int Dropped = 0;
  void Drop() { ++Dropped; }
};

TEST(Dev3DCore, OwnerCallbackReachesItsObject) {
  TOwner a, b;
  TOwnerCallback ca = OwnerCallbackOf<&TOwner::Drop>(&a);
  EXPECT_TRUE(ca);
  EXPECT_FALSE(TOwnerCallback{});
  // Both callbacks bind the same method, so only the object can make them differ: equality has to
  // cover the two together.
  EXPECT_NE(ca, OwnerCallbackOf<&TOwner::Drop>(&b));
  ca();
  EXPECT_EQ(a.Dropped, 1);
  EXPECT_EQ(b.Dropped, 0);
}

// The least an engine needs to be created. CheckDevice is left out on purpose, so the test runs
// the base class's default.
class TNoEngine : public T3DEngine {
 public:
  void GetLastErrorText(std::string& text) override { text = Error3DText(LastError); }
  int32_t GetAdapterForRect(const TRect&) override { return 0; }
  uint32_t GetCaps(const std::string&, int32_t) override { return 0; }
  bool GetAdapterMode(TDisplayMode&, int32_t) override { return false; }
  base::TOwned<T3DRenderer> CreateRenderer(TDrawDevice*, const TDisplayMode&) override { return nullptr; }
  int32_t GetQualityLevel(int32_t) override { return 0; }
};

TEST(Dev3DCore, TheBaseDeviceCheckLetsDrawingGoOn) {
  auto engine = base::MakeOwned<TNoEngine>();
  EXPECT_TRUE(engine->CheckDevice());
  EXPECT_EQ(engine->LastError, e3dOk);
}

}  // namespace
}  // namespace zel::app
