// Speed curves: keys and intervals as keys come and go, and the text form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/qzExceptions.h"
#include "player/model/SpeedStorage.h"

namespace zel::player::model {
namespace {

std::vector<int32_t> Keys(const TSpeedStorage& s) {
  std::vector<int32_t> keys;
  for (int32_t i = 0; i < s.KeyCount(); ++i) keys.push_back(s.KeyTime(i));
  return keys;
}

// "from-to" for each interval.
std::vector<std::string> Spans(const TSpeedStorage& s) {
  std::vector<std::string> spans;
  for (int32_t i = 0; i < s.IntervalCount(); ++i)
    spans.push_back(std::to_string(s.GetInterval(i).FromKey) + "-" + std::to_string(s.GetInterval(i).ToKey));
  return spans;
}

base::TOwned<TSpeedStorage> FromText(const std::u16string& text) {
  auto s = base::MakeOwned<TSpeedStorage>(0);
  s->LoadFromString(text);
  return s;
}

TEST(SpeedCurveText, RoundTrip) {
  const std::u16string text = u"3;0;2000;5000;1;0;2;0.3;0.7;0;1;";
  auto owned = FromText(text);
  TSpeedStorage& s = *owned;
  EXPECT_EQ(Keys(s), (std::vector<int32_t>{0, 2000, 5000}));
  ASSERT_EQ(Spans(s), std::vector<std::string>{"0-2"});
  EXPECT_EQ(s.GetInterval(0).X, 0.3);
  EXPECT_EQ(s.GetInterval(0).Y, 0.7);
  EXPECT_EQ(s.SaveToString(), text);
}

TEST(SpeedCurveText, DefaultsAreOptionalAndWrittenAlways) {
  auto owned = FromText(u"2;0;100;1;0;1;0;1;");
  TSpeedStorage& s = *owned;
  EXPECT_EQ(s.DefaultX, 0);
  EXPECT_EQ(s.DefaultY, 1);
  EXPECT_EQ(s.SaveToString(), u"2;0;100;1;0;1;0;1;0;1;");
  s.LoadFromString(u"2;0;100;0;0.25;0.75;");
  EXPECT_EQ(s.DefaultX, 0.25);
  EXPECT_EQ(s.DefaultY, 0.75);
  // New intervals take the defaults.
  TSpeedStorage t(0);
  t.DefaultX = 0.2;
  t.DefaultY = 0.9;
  t.AddKey(500);
  EXPECT_EQ(t.GetInterval(0).X, 0.2);
  EXPECT_EQ(t.GetInterval(0).Y, 0.9);
}

TEST(SpeedCurveText, EmptyIntervalsDroppedOnlyBesideOtherKeys) {
  EXPECT_EQ(Spans(*FromText(u"2;0;100;2;1;1;0;1;0;1;0.5;0.5;")), std::vector<std::string>{"0-1"});
  EXPECT_EQ(Spans(*FromText(u"1;0;1;0;0;0.5;0.5;")), std::vector<std::string>{"0-0"});
}

TEST(SpeedCurveText, FailuresLeaveOneKeyAtZero) {
  const char16_t* bad[] = {
      u"",                                 // nothing
      u"3;0;2000;",                        // keys cut short
      u"x;",                               // not a number
      u"2;0;100;1;0;1;0.5",                // an interval without its last ";"
      u"10001;",                           // too many keys
      u"1;0;-1;",                          // a negative interval count
      u"1;0;10001;",                       // too many intervals
      u"2;0;100;1;0;1;0,5;0.5;",           // a comma for a point
      u"2;0;100;1;0;1;0.5;0.5;abc;1;",     // a default that does not read
  };
  for (const char16_t* text : bad) {
    auto s = FromText(text);
    EXPECT_EQ(Keys(*s), std::vector<int32_t>{0}) << std::string(text, text + std::char_traits<char16_t>::length(text));
    EXPECT_EQ(s->IntervalCount(), 0);
  }
}

TEST(SpeedCurveKeys, AddingKeys) {
  TSpeedStorage s(1000);
  int changes = 0;
  s.OnChange = {[](void* n, base::TObj*) { ++*static_cast<int*>(n); }, &changes};
  s.AddKey(3000);  // the second key makes the first interval
  EXPECT_EQ(Spans(s), std::vector<std::string>{"0-1"});
  s.AddKey(5000);  // at the end: the last interval grows to it
  EXPECT_EQ(Spans(s), std::vector<std::string>{"0-2"});
  s.AddKey(0);  // at the front: intervals from key 0 now start at the new key
  EXPECT_EQ(Spans(s), std::vector<std::string>{"0-3"});
  s.AddKey(3000);  // between, after the equal key: indexes from it on move up
  EXPECT_EQ(Keys(s), (std::vector<int32_t>{0, 1000, 3000, 3000, 5000}));
  EXPECT_EQ(Spans(s), std::vector<std::string>{"0-4"});
  EXPECT_EQ(changes, 4);

  auto owned = FromText(u"4;0;1000;2000;3000;2;0;1;0.5;0.5;2;3;0.5;0.5;");
  TSpeedStorage& t = *owned;
  t.AddKey(1500);
  EXPECT_EQ(Spans(t), (std::vector<std::string>{"0-1", "3-4"}));
}

struct RemoveCase {
  const char* What;
  std::u16string Text;
  int32_t Time;
  std::vector<int32_t> Keys;
  std::vector<std::string> Spans;
};

TEST(SpeedCurveKeys, RemovingKeys) {
  const RemoveCase cases[] = {
      // Only an interval ending at the key: it ends one key earlier.
      {"end of an interval", u"3;0;1000;2000;1;0;2;0.5;0.5;", 2000, {0, 1000}, {"0-1"}},
      // ... and goes when that leaves it empty.
      {"end of a one-key interval", u"2;0;1000;1;0;1;0.5;0.5;", 1000, {0}, {}},
      // Only an interval starting at it: the indexes past it move down.
      {"start of an interval", u"3;0;1000;2000;1;0;2;0.5;0.5;", 0, {1000, 2000}, {"0-1"}},
      {"start of a one-key interval", u"3;0;1000;2000;1;1;2;0.5;0.5;", 1000, {0, 2000}, {}},
      // Both: the ending interval reaches the starting one's end.
      {"between two intervals", u"3;0;1000;2000;2;0;1;0.2;0.8;1;2;0.5;0.5;", 1000, {0, 2000}, {"0-1"}},
      // Neither: the indexes move down.
      {"inside an interval", u"4;0;1000;2000;3000;1;0;3;0.5;0.5;", 2000, {0, 1000, 3000}, {"0-2"}},
      // The intervals after an ending one follow their keys down too.
      {"end with a later interval", u"5;0;1000;2000;3000;4000;2;0;2;0.5;0.5;3;4;0.5;0.5;", 2000,
       {0, 1000, 3000, 4000}, {"0-1", "2-3"}},
  };
  for (const RemoveCase& c : cases) {
    SCOPED_TRACE(c.What);
    auto owned = FromText(c.Text);
    TSpeedStorage& s = *owned;
    s.RemoveKey(c.Time);
    EXPECT_EQ(Keys(s), c.Keys);
    EXPECT_EQ(Spans(s), c.Spans);
  }
  auto both = FromText(u"3;0;1000;2000;2;0;1;0.2;0.8;1;2;0.5;0.5;");
  both->RemoveKey(1000);
  EXPECT_EQ(both->GetInterval(0).X, 0.2);
  EXPECT_EQ(both->GetInterval(0).Y, 0.8);
}

TEST(SpeedCurveKeys, RemovingWithOneKeyOrAMissingKey) {
  TSpeedStorage one(500);
  one.RemoveKey(500);
  one.RemoveKey(77);
  EXPECT_EQ(Keys(one), std::vector<int32_t>{500});
  TSpeedStorage two(0);
  two.AddKey(100);
  try {
    two.RemoveKey(50);
    FAIL() << "no assertion";
  } catch (const base::EAbort& e) {
    EXPECT_NE(e.Message().find("KeyPoint не найден"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(Keys(two), (std::vector<int32_t>{0, 100}));
}

TEST(SpeedCurveKeys, KeyTimesMustMatchTheCount) {
  TSpeedStorage s(0);
  s.AddKey(10);
  const int32_t times[] = {5, 15};
  s.SetKeyTimes(times, 2);
  EXPECT_EQ(Keys(s), (std::vector<int32_t>{5, 15}));
  EXPECT_THROW(s.SetKeyTimes(times, 1), base::EAbort);
}

}  // namespace
}  // namespace zel::player::model
