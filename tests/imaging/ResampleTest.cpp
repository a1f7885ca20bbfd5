#include "imaging/Resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/qzExceptions.h"
#include "imaging/qzLoadCallBack.h"
#include "support/BitmapTestUtils.h"

namespace zel::imaging {
namespace {

using base::TOwned;

TOwned<TSysBitmap> Gray(int w, int h, uint8_t value) {
  auto b = CreateSysBitmap(w, h, PixelFormatY8);
  for (int y = 0; y < h; ++y) std::memset(b->Row(y), value, size_t(w));
  return b;
}

// Counts the polls and answers false at the chosen ones.
struct TPollScript {
  static inline int Calls = 0;
  static inline std::vector<int> Stops;
  static bool Poll(void*) {
    ++Calls;
    for (int s : Stops)
      if (s == Calls) return false;
    return true;
  }
};

class ScriptedPolls {
 public:
  explicit ScriptedPolls(std::vector<int> stops) : FSaved(LoadCallBack.load()) {
    TPollScript::Calls = 0;
    TPollScript::Stops = std::move(stops);
    LoadCallBack.store(TPollScript::Poll);
  }
  ~ScriptedPolls() { LoadCallBack.store(FSaved); }

 private:
  TLoadCallBackProc FSaved;
};

TEST(StretchGray, KernelCatalogue) {
  const char* names[] = {"Box", "Triangle", "Hermite", "Bell", "B-Spline", "Lanczos3", "Mitchell"};
  const float supports[] = {0.5f, 1, 1, 1.5f, 2, 3, 2};
  for (int i = 0; i < ResampleFilterCount; ++i) {
    EXPECT_EQ(std::string(ResampleFilters[i].Name), names[i]);
    EXPECT_EQ(ResampleFilters[i].Support, supports[i]);
    // Every kernel vanishes at its support.
    EXPECT_EQ(ResampleFilters[i].Filter(supports[i] + 0.001f), 0.0f) << names[i];
  }
  struct Probe {
    TFilterProc Filter;
    float X, Expect;
  };
  const Probe probes[] = {
      {BoxFilter, 0.5f, 1},          {BoxFilter, -0.5f, 0},         {TriangleFilter, -0.25f, 0.75f},
      {HermiteFilter, 0.5f, 0.5f},   {BellFilter, 0, 0.75f},        {BellFilter, 1, 0.125f},
      {SplineFilter, 0, 2.0f / 3},   {SplineFilter, 1.5f, 0.125f / 6}, {Lanczos3Filter, 0, 1},
      {Lanczos3Filter, 1, 0},        {MitchellFilter, 0, 16.0f / 18}, {MitchellFilter, 1, 1.0f / 18},
  };
  for (const Probe& p : probes) EXPECT_NEAR(p.Filter(p.X), p.Expect, 1e-6) << p.X;
}

TEST(StretchGray, ContributorsOfASmallSourceStayInside) {
  // 2 × 2 reduced at scale 0.5 with the B-spline: j = -4 … 4 examined, the
  // weights at ±4 are 0; -3 and 3 reflect twice.
  std::vector<TContributor> list;
  BuildContributors(0, 2, SplineFilter, 2.0f, 0.5f, list);
  ASSERT_EQ(list.size(), 7u);
  const int32_t expected[] = {0, 1, 1, 0, 1, 1, 0};
  float sum = 0;
  for (size_t k = 0; k < list.size(); ++k) {
    EXPECT_EQ(list[k].Index, expected[k]) << k;
    sum += list[k].Weight;
  }
  EXPECT_NEAR(sum, 1.0f, 1e-5);
  // Reflections leave every index in range for any small source.
  for (int n = 2; n < 6; ++n)
    for (int i = 0; i < 12; ++i) {
      BuildContributors(i, n, Lanczos3Filter, 3.0f, 0.3f, list);
      for (const TContributor& c : list) ASSERT_TRUE(c.Index >= 0 && c.Index < n) << n << " " << i;
    }
  auto src = Gray(2, 2, 200);
  auto dst = Gray(1, 1, 0);
  StretchGray(src.get(), dst.get(), SplineFilter, 2.0f, 0.5f, nullptr, nullptr, -1);
  EXPECT_EQ(dst->Row(0)[0], 200);
}

TEST(StretchGray, FullValuesAndToneTables) {
  struct Case {
    TFilterProc Filter;
    float Support, Scale;
    int DW, DH;
  };
  const Case cases[] = {{SplineFilter, 2, 0.25f, 6, 5}, {SplineFilter, 2, 4, 60, 50}, {BoxFilter, 0.5f, 1, 17, 13},
                        {TriangleFilter, 1, 1.7f, 30, 20}, {MitchellFilter, 2, 0.5f, 9, 8}};
  // Kernels that sum to one at these spacings; others (Mitchell at 0.6) need not.
  auto white = Gray(17, 13, 255);
  for (const Case& c : cases) {
    auto d = Gray(c.DW, c.DH, 1);
    StretchGray(white.get(), d.get(), c.Filter, c.Support, c.Scale, nullptr, nullptr, -1);
    for (int y = 0; y < c.DH; ++y)
      for (int x = 0; x < c.DW; ++x) ASSERT_EQ(d->Row(y)[x], 255) << c.Scale << ": " << x << "," << y;
  }
  // A table of zeros gives zeros whatever the source.
  std::vector<uint8_t> zeros(4096, 0);
  auto d = Gray(20, 20, 9);
  auto pattern = CreateSysBitmap(11, 7, PixelFormatY8);
  test::FillPattern(*pattern);
  StretchGray(pattern.get(), d.get(), SplineFilter, 2, 1.8f, nullptr, zeros.data(), 4095);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(d->Row(y)[x], 0);
  // The table is read at round(s × 4095 / 65535): 128 is 32891 in the plane,
  // entry 2055.
  std::vector<uint8_t> marked(4096, 0);
  marked[2055] = 99;
  auto grey = Gray(5, 5, 128);
  auto out = Gray(5, 5, 0);
  StretchGray(grey.get(), out.get(), BoxFilter, 0.5f, 1, nullptr, marked.data(), 4095);
  EXPECT_EQ(out->Row(2)[2], 99);
  std::vector<uint8_t> small(100, 0);
  EXPECT_THROW(StretchGray(grey.get(), out.get(), BoxFilter, 0.5f, 1, nullptr, small.data(), 99), base::EAbort);
}

TEST(StretchGray, BoxTakesTheLeftPixelHalfway) {
  auto src = CreateSysBitmap(4, 2, PixelFormatY8);
  const uint8_t row[4] = {10, 200, 30, 250};
  std::memcpy(src->Row(0), row, 4);
  std::memcpy(src->Row(1), row, 4);
  auto d = Gray(8, 4, 0);
  StretchGray(src.get(), d.get(), BoxFilter, 0.5f, 2, nullptr, nullptr, -1);
  // Destination i samples source i / 2: halfway samples take the left pixel.
  for (int x = 0; x < 8; ++x) EXPECT_EQ(d->Row(1)[x], row[x / 2]) << x;
}

TEST(StretchGray, SmallSourcesAreRefusedFirst) {
  auto d = Gray(4, 4, 77);
  for (auto [w, h] : {std::pair{1, 5}, {5, 1}, {1, 1}}) {
    auto s = Gray(w, h, 0);
    try {
      StretchGray(s.get(), d.get(), BoxFilter, 0.5f, 1, nullptr, nullptr, -1);
      ADD_FAILURE() << "no error";
    } catch (const base::EAbort&) {
      ADD_FAILURE() << "an assertion instead";
    } catch (const base::Exception& e) {
      EXPECT_EQ(e.Message(), "Source bitmap too small");
    }
  }
  EXPECT_EQ(d->Row(0)[0], 77);
  // Before the format checks, too.
  auto rgb = CreateSysBitmap(1, 3, PixelFormatR8G8B8);
  EXPECT_THROW(StretchGray(rgb.get(), d.get(), BoxFilter, 0.5f, 1, nullptr, nullptr, -1), base::Exception);
  auto fine = Gray(3, 3, 0);
  EXPECT_THROW(StretchGray(fine.get(), rgb.get(), BoxFilter, 0.5f, 1, nullptr, nullptr, -1), base::EAbort);
  EXPECT_THROW(StretchGray(fine.get(), d.get(), BoxFilter, 0.5f, 0, nullptr, nullptr, -1), base::EAbort);
}

TEST(StretchGray, PollsAndStops) {
  auto white = Gray(4, 3, 255);
  {
    // One poll per list entry, per source row and per destination column.
    ScriptedPolls polls({});
    auto d = Gray(5, 6, 0);
    StretchGray(white.get(), d.get(), TriangleFilter, 1, 1, nullptr, nullptr, -1);
    EXPECT_EQ(TPollScript::Calls, 5 + 3 + 6 + 5);
  }
  {
    // A stop after the second horizontal entry leaves the other columns
    // without contributors; the passes still run.
    ScriptedPolls polls({2});
    auto d = Gray(4, 3, 7);
    StretchGray(white.get(), d.get(), BoxFilter, 0.5f, 1, nullptr, nullptr, -1);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(d->Row(1)[x], x < 2 ? 255 : 0) << x;
  }
  {
    // A stop after the first destination column leaves the rest untouched.
    ScriptedPolls polls({4 + 3 + 3 + 1});
    auto d = Gray(4, 3, 7);
    StretchGray(white.get(), d.get(), BoxFilter, 0.5f, 1, nullptr, nullptr, -1);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(d->Row(2)[x], x < 1 ? 255 : 7) << x;
  }
}

}  // namespace
}  // namespace zel::imaging
