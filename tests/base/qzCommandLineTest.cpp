/*
 * Exercises how a command line becomes a list of raw tokens and a store of switches with their
 * parameters. Text is split at white space and loses its quotes, while the process's own arguments
 * are captured first and then taken one by one as they stand. A token that starts with a minus
 * names a switch, stored in lower case, and the tokens after it are its parameters until the next
 * switch. Tokens before the first switch go under the empty name. CommandLineInit refills shared
 * globals, so the fixture puts the process's arguments back after each of its tests.
 */
#include "base/qzCommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/FileAPI.h"
#include "base/kxUTF8.h"

namespace zel::base {
namespace {

std::vector<std::u16string> Texts(TStringList& list) {
  std::vector<std::u16string> out;
  for (int32_t i = 0; i < list.Count(); ++i) out.push_back(list.TextAt(i));
  return out;
}

// Every switch as "name=p1|p2", sorted by name.
std::vector<std::u16string> Switches(const TCommandsStorage& store) {
  std::vector<std::u16string> out;
  // Bucket order depends on the hash, hence the sort at the end. A bucket without items may be
  // null.
  for (int32_t b = 0; b < store.BucketCount(); ++b) {
    THashItem* bucket = store.BucketAt(b);
    for (TKeyItem* item = bucket ? bucket->FirstItem() : nullptr; item != nullptr; item = item->Next()) {
      auto* command = static_cast<TCommand*>(item);
      std::u16string text = command->Key() + u"=";
      // A switch without parameters ends in a bare "=".
      for (int32_t i = 0; i < command->Count(); ++i) text += (i ? u"|" : u"") + command->Items(i)->Text();
      out.push_back(text);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The member initializers create both objects before the constructor body fills them.
struct TParsed {
  TOwned<TStringList> Tokens = MakeOwned<TStringList>();
  TOwned<TCommandsStorage> Store = MakeOwned<TCommandsStorage>(251);
  explicit TParsed(const std::u16string& text) { ParseCommandLine(text, *Tokens, *Store); }
};

TEST(CommandLine, SwitchRulesOnTexts) {
  struct Case {
    std::u16string Text;
    std::vector<std::u16string> Tokens;
    std::vector<std::u16string> Switches;
  };
  // A repeated switch gathers its parameters under one name, so "-slide 2 -slide 5" gives
  // slide=2|5. In the case of zel, a quote and -log, the open quote takes in the blank, so the
  // token starts with a space and is no switch.
  const Case cases[] = {
      {u"zel.exe -FileName \"/home/me/My Show.zel\" -slide 3",
       {u"zel.exe", u"-FileName", u"/home/me/My Show.zel", u"-slide", u"3"},
       {u"=zel.exe", u"filename=/home/me/My Show.zel", u"slide=3"}},
      {u"zel -log", {u"zel", u"-log"}, {u"=zel", u"log="}},
      {u"zel -slide 2 -slide 5", {u"zel", u"-slide", u"2", u"-slide", u"5"}, {u"=zel", u"slide=2|5"}},
      // The quotes go before the test for the minus sign.
      {u"zel \"-display\" 2", {u"zel", u"-display", u"2"}, {u"=zel", u"display=2"}},
      {u"a\"b c\"d", {u"ab cd"}, {u"=ab cd"}},
      // "/s" is no switch: a parameter of the switch before it, and a raw token.
      {u"zel /s", {u"zel", u"/s"}, {u"=zel|/s"}},
      {u"zel -time 10 /S", {u"zel", u"-time", u"10", u"/S"}, {u"=zel", u"time=10|/S"}},
      {u"zel\t-resize\t\t1\r\n-cover", {u"zel", u"-resize", u"1", u"-cover"}, {u"=zel", u"cover=", u"resize=1"}},
      // A lone quote is an empty token: listed, never filed.
      {u"zel \" -log", {u"zel", u" -log"}, {u"=zel| -log"}},
      {u"zel \"\" -log", {u"zel", u"", u"-log"}, {u"=zel", u"log="}},
      {u"zel \"", {u"zel", u""}, {u"=zel"}},
      // A text ending inside quotes makes the rest one token.
      {u"zel \"a b -x", {u"zel", u"a b -x"}, {u"=zel|a b -x"}},
      {u"  zel  ", {u"zel"}, {u"=zel"}},
      {u"", {}, {}},
      {u"-DeskTopAlign -x", {u"-DeskTopAlign", u"-x"}, {u"desktopalign=", u"x="}},
  };
  for (const Case& c : cases) {
    TParsed p(c.Text);
    EXPECT_EQ(Texts(*p.Tokens), c.Tokens) << WideToUTF8(c.Text);
    EXPECT_EQ(Switches(*p.Store), c.Switches) << WideToUTF8(c.Text);
  }
}

TEST(CommandLine, ReadingSwitches) {
  TParsed p(u"zel -Slide 2 -slide x -Display $10 -log");
  TCommand* slide = p.Store->Find(u"slide");
  ASSERT_NE(slide, nullptr);
  EXPECT_EQ(slide->Count(), 2);
  EXPECT_EQ(slide->Items(0)->Text(), u"2");
  EXPECT_EQ(slide->Items(0)->AsInteger(-1), 2);
  // "x" is not a number, so the default passed in comes back; "$10" below is read as hexadecimal
  // 16.
  EXPECT_EQ(slide->Items(1)->AsInteger(-1), -1);
  EXPECT_EQ(slide->Items(2), nullptr);
  EXPECT_EQ(slide->Items(-1), nullptr);
  EXPECT_EQ(p.Store->Find(u"display")->Items(0)->AsInteger(0), 16);

  // Names are compared exactly: callers pass them lower-cased.
  EXPECT_TRUE(p.Store->Exists(u"log"));
  EXPECT_FALSE(p.Store->Exists(u"Log"));
  TKeyItem* found = nullptr;
  EXPECT_FALSE(p.Store->TryFind(u"filename", found));
  EXPECT_EQ(found, nullptr);
  EXPECT_TRUE(p.Store->TryFind(u"log", found));
  EXPECT_EQ(static_cast<TCommand*>(found)->Count(), 0);
  // Starts as true, so the false below proves that the call wrote it.
  bool isNew = true;
  EXPECT_EQ(p.Store->FindOrAddEx(u"log", isNew), found);
  EXPECT_FALSE(isNew);
  EXPECT_NE(p.Store->FindOrAddEx(u"new", isNew), nullptr);
  EXPECT_TRUE(isNew);
  EXPECT_TRUE(p.Store->Exists(u"new"));
  EXPECT_TRUE(p.Store->Delete(u"slide"));  // a switch goes with its parameters
  EXPECT_EQ(p.Store->Find(u"slide"), nullptr);
}

TEST(CommandLine, UnquoteTokenTakesItsRange) {
  EXPECT_EQ(UnquoteToken(u"a\"b\"c", 1, 5), u"abc");
  // The start is one-based and the length includes the quotes: three characters from the second
  // are "b" in its quotes, which leaves b.
  EXPECT_EQ(UnquoteToken(u"a\"b\"c", 2, 3), u"b");
  EXPECT_EQ(UnquoteToken(u"abc", 2, 100), u"bc");
  EXPECT_EQ(UnquoteToken(u"abc", 4, 1), u"");
  EXPECT_EQ(UnquoteToken(u"\"", 1, 1), u"");
}

TEST(CommandLine, JoinedArgumentsReadBackAsTheSameTokens) {
  const std::vector<std::u16string> args = {u"/opt/zel player/zel", u"-filename", u"/a b/c.zel", u"", u"x\ty", u"/s"};
  const std::u16string text = JoinCommandLine(args);
  // Only arguments that are empty or hold white space gain quotes; the others are joined bare.
  EXPECT_EQ(text, u"\"/opt/zel player/zel\" -filename \"/a b/c.zel\" \"\" \"x\ty\" /s");
  auto tokens = MakeOwned<TStringList>();
  TokenizeCommandLine(text, *tokens);
  EXPECT_EQ(Texts(*tokens), args);
  EXPECT_EQ(JoinCommandLine({}), u"");

  // The one argument that does not read back: a quote has no escape. The
  // joined text is for the log only.
  const std::vector<std::u16string> quoted = {u"zel", u"say \"hi\"", u"a\"b", u"C:\\dir\\"};
  tokens->Clear();
  // In a"b one quote stays open, so the blank after it no longer separates and the path joins the
  // same token.
  TokenizeCommandLine(JoinCommandLine(quoted), *tokens);
  // An odd quote even joins the next argument.
  EXPECT_EQ(Texts(*tokens), (std::vector<std::u16string>{u"zel", u"say hi", u"ab C:\\dir\\"}));
}

// Runs CommandLineInit on arguments of its own and puts the process's back.
class ProcessCommandLine : public ::testing::Test {
 protected:
  void TearDown() override {
    std::vector<std::string> utf8;
    // All strings are stored before any c_str is taken, because a growing vector may move them and
    // leave earlier pointers dangling.
    for (const std::u16string& a : FSaved) utf8.push_back(WideToUTF8(a));
    std::vector<const char*> argv;
    for (const std::string& a : utf8) argv.push_back(a.c_str());
    CaptureCommandLine(int(argv.size()), argv.data());
    CommandLineInit();
  }
  void Use(std::vector<const char*> argv) {
    // Capturing comes first, since CommandLineInit works from the captured arguments.
    CaptureCommandLine(int(argv.size()), argv.data());
    CommandLineInit();
  }
  // Filled when the fixture object is built, thus before a test body can replace the captured
  // arguments.
  std::vector<std::u16string> FSaved = CapturedArguments();
};

TEST_F(ProcessCommandLine, TheTestMainCapturedItsArguments) {
  // Holds only if the program's main captured its arguments before running the tests. These checks
  // are fatal because the pointers are used right after.
  ASSERT_FALSE(FSaved.empty());
  ASSERT_NE(CommandTokens, nullptr);
  ASSERT_NE(CommandsStorage, nullptr);
  EXPECT_EQ(Texts(*CommandTokens), FSaved);
  TCommand* unnamed = CommandsStorage->Find(u"");
  ASSERT_NE(unnamed, nullptr);
  EXPECT_EQ(unnamed->Items(0)->Text(), FSaved[0]);
  EXPECT_EQ(CommandLineText, JoinCommandLine(FSaved));
  EXPECT_EQ(FileAPI().GetCommandLine(), CommandLineText);
  EXPECT_EQ(CommandLineExeName, FileAPI().GetModuleFileName(nullptr));
}

TEST_F(ProcessCommandLine, EachArgumentIsOneTokenAsItStands) {
  // Quotes inside an argument are ordinary characters here, so "-display" with its quotes does not
  // start with a minus and becomes a parameter of startup. The byte 0xFF is not valid UTF-8 and
  // turns into U+FFFD. The empty argument is listed as a token but not filed.
  Use({"/usr/bin/zel", "-FileName", "/home/me/My Show.zel", "/S", "", "-startup", "\"-display\"", "2",
       "bad\xFF"});
  EXPECT_EQ(Texts(*CommandTokens),
            (std::vector<std::u16string>{u"/usr/bin/zel", u"-FileName", u"/home/me/My Show.zel", u"/S", u"",
                                         u"-startup", u"\"-display\"", u"2", u"bad\uFFFD"}));
  // A raw-token check is an exact match.
  EXPECT_GE(CommandTokens->IndexOf(u"/S"), 0);
  EXPECT_LT(CommandTokens->IndexOf(u"/s"), 0);
  EXPECT_EQ(Switches(*CommandsStorage),
            (std::vector<std::u16string>{u"=/usr/bin/zel", u"filename=/home/me/My Show.zel|/S",
                                         u"startup=\"-display\"|2|bad\uFFFD"}));
  const std::u16string text =
      u"/usr/bin/zel -FileName \"/home/me/My Show.zel\" /S \"\" -startup \"-display\" 2 bad\uFFFD";
  EXPECT_EQ(CommandLineText, text);
  EXPECT_EQ(FileAPI().GetCommandLine(), text);

  // Without arguments even the unnamed switch is gone, so a second init replaces the old contents
  // instead of adding to them.
  Use({});
  EXPECT_EQ(CommandTokens->Count(), 0);
  EXPECT_EQ(CommandsStorage->Find(u""), nullptr);
  EXPECT_EQ(CommandLineText, u"");
}

// Several threads read one store at once; lookups of changing keys would
// rewrite a lookup cache, which ThreadSanitizer reports as a race.
TEST(ThreadsCommandStore, ReadsFromSeveralThreadsAtOnce) {
  std::u16string text = u"zel";
  constexpr int kSwitches = 40;
  // Switch s0 gets 0, s1 gets 3, s2 gets 6, so each thread can work out the value it should find.
  for (int i = 0; i < kSwitches; ++i) text += u" -s" + IntToStrW(i) + u" " + IntToStrW(i * 3);
  TParsed p(text);
  TCommandsStorage* store = p.Store.get();
  // The same store seen as its base type, so that lookups through both types run side by side.
  THashList* asHashList = store;

  // Threads only count mismatches; the one check follows after the join.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int n = 0; n < 3000; ++n) {
        // 7 and 40 share no factor, so 40 steps visit every switch, and t shifts the threads
        // against each other.
        const int i = (n * 7 + t) % kSwitches;
        const std::u16string name = u"s" + IntToStrW(i);
        TKeyItem* item = nullptr;
        bool isNew = true;
        switch (n % 4) {
          case 0: item = store->Find(name); break;
          case 1: asHashList->TryFind(name, item); break;
          // For a name already present this is a pure lookup, so isNew must turn false; adding an
          // item here would change the store under the other readers.
          case 2: item = asHashList->FindOrAddEx(name, isNew); break;
          case 3:
            if (!asHashList->Exists(name) || asHashList->Exists(u"S" + IntToStrW(i))) wrong.fetch_add(1);
            item = store->Find(name);
            break;
        }
        auto* command = static_cast<TCommand*>(item);
        // The null test stands first, because the later ones go through the pointer.
        if (command == nullptr || command->Count() != 1 || command->Items(0)->AsInteger(-1) != i * 3)
          wrong.fetch_add(1);
        if ((n % 4 == 2 && isNew) || asHashList->Exists(u"missing")) wrong.fetch_add(1);
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // 40 switches plus the unnamed one for "zel" make 41, so no lookup has added an item.
  EXPECT_EQ(Switches(*store).size(), size_t(kSwitches + 1));
}

}  // namespace
}  // namespace zel::base
