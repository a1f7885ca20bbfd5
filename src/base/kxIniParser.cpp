/*
 * Turns a text into a tree of items, one line at a time. Parse feeds lines to ParseLine, which
 * picks an item type from the first non-blank character or word and appends the item to FCurrent,
 * the collection now being filled. A section header replaces FCurrent. An object line pushes the
 * old FCurrent on FStack and its "end" line pops it. The stack holds pointers only, since each
 * item belongs to the collection it was added to.
 */
#include "base/kxIniParser.h"

#include "base/qzStringUtils.h"

namespace zel::base {

TIniParser::TIniParser(TStream* stream) : TTextParser(stream), FStack(MakeOwned<TList>()) {}

void TIniParser::Dispose() {
  FStack.reset();
  TTextParser::Dispose();
}

void TIniParser::Error(int32_t code) {
  if (OnError) OnError(this, code);
}

bool TIniParser::Parse(TIniStorage* document) {
  FDocument = document;
  FCurrent = document;
  FStack->Clear();
  try {
    if (!Start()) return true;
    do {
      ParseLine();
    } while (ReadLine());
  } catch (const EIniParseError& e) {
    Error(e.ErrorCode);
    return false;
  }
  // Reached after a normal end of text only, so a parse stopped by an exception reports its own
  // code and not this one too.
  if (FStack->Count() > 0) Error(ieObjectsLeftOpen);
  return true;
}

void TIniParser::ParseLine() {
  const int len = LineLength();
  const int p = SkipWhile(1, len, IsTabOrSpace);
  FColumn = p;
  SetCurrentPos(p);
  if (p > len) {
    (new TIniEmptyLine)->SetOwner(FCurrent);
    return;
  }
  switch (FLine[size_t(p - 1)]) {
    case u';': (new TIniComment(FLine, p))->SetOwner(FCurrent); return;
    case u'=': (new TIniTextLine(FLine))->SetOwner(FCurrent); return;
    case u'[': ParseSection(p); return;
    default: break;
  }

  const int wordEnd = FindCharWhere(p, len, IsTabOrSpace);  // one past the word
  // In "a=1" the "=" lies inside the word; in "a = 1" it is the next non-blank after it. Both are
  // tested before the keywords, so "end=5" is an ident and closes nothing.
  const bool equalsInWord = FindCharOf(p + 1, wordEnd - 1, u"=") < wordEnd;
  const int next = SkipWhile(wordEnd, len, IsTabOrSpace);
  if (equalsInWord || (next <= len && FLine[size_t(next - 1)] == u'=')) {
    ParseIdent(p);
    return;
  }

  const std::u16string word = LowerCaseW(std::u16string_view(FLine).substr(size_t(p - 1), size_t(wordEnd - p)));
  if (word == u"object") {
    OpenObject(wordEnd, word, false);
  } else if (word == u"end") {
    CloseObject();
  } else if (OnExtraObject && OnExtraObject(word)) {
    OpenObject(wordEnd, word, true);
  } else {
    Error(ieUnknownLine);
  }
}

void TIniParser::ParseSection(int p) {
  const int len = LineLength();
  // For "[ Main ]" q is 3, close is 8 and the name is 4 long. The search for "]" starts one past
  // q, so a name has at least one character and "[]" stays a text line.
  const int q = SkipWhile(p + 1, len, IsTabOrSpace);
  const int close = q <= len ? FindCharOf(q + 1, len, u"]") : len + 1;
  if (close > len) {
    (new TIniTextLine(FLine))->SetOwner(FCurrent);
    return;
  }
  const int nameEnd = SkipWhileBack(q, close - 1, IsTabOrSpace);
  TIniSection* section = new TIniSection(FLine, q, nameEnd - q + 1);
  section->SetOwner(FDocument);
  // Open objects stay on the stack: only their "end" lines are now out of place.
  FCurrent = section;
}

void TIniParser::ParseIdent(int p) {
  const int len = LineLength();
  // The first "=" splits the line, so later ones belong to the value. "a=" gives a value start of
  // 3, one past the end, which means empty.
  const int e = FindCharOf(p, len, u"=");
  const int nameEnd = SkipWhileBack(p, e - 1, IsTabOrSpace);
  const int valueStart = SkipWhile(e + 1, len, IsTabOrSpace);
  (new TIniIdent(FLine, p, nameEnd - p + 1, valueStart))->SetOwner(FCurrent);
}

int32_t TIniParser::CurrentDepth() const {
  int32_t depth = 0;
  // Counts through the owners and not FStack, because a section header leaves unclosed objects on
  // the stack while the nesting starts again at zero.
  for (TIniCollection* c = FCurrent; dynamic_cast<TIniObject*>(c) != nullptr; c = c->Owner()) ++depth;
  return depth;
}

void TIniParser::OpenObject(int wordEnd, const std::u16string& keyword, bool extra) {
  if (CurrentDepth() >= IniMaxNesting) throw EIniParseError(ieNestingTooDeep);
  const int len = LineLength();
  const int t = SkipWhile(wordEnd, len, IsTabOrSpace);
  // The last colon splits name from value: "object Foo: T" gives name start 8, length 3, value
  // start 13. Without a colon the name is empty and the rest of the line is the value.
  const int colon = FindLastCharOf(t, len, u":");
  int nameLength = 0, valueStart = t;
  if (colon >= t) {
    nameLength = SkipWhileBack(t, colon - 1, IsTabOrSpace) - t + 1;
    valueStart = SkipWhile(colon + 1, len, IsTabOrSpace);
  }
  TIniObject* obj = extra ? new TIniExtraObject(FLine, t, nameLength, valueStart, keyword)
                          : new TIniObject(FLine, t, nameLength, valueStart);
  obj->SetOwner(FCurrent);
  // A stack that cannot grow any more is past every sane nesting too.
  if (FStack->Add(FCurrent) < 0) throw EIniParseError(ieNestingTooDeep);
  FCurrent = obj;
}

void TIniParser::CloseObject() {
  // The "end" line is stored inside the object before FCurrent goes back to the outer collection,
  // so writing the object's items also writes its closing line.
  if (dynamic_cast<TIniObject*>(FCurrent) == nullptr || FStack->Count() == 0) {
    Error(ieEndOutsideObject);
    return;
  }
  (new TIniTextLine(FLine))->SetOwner(FCurrent);
  FCurrent = static_cast<TIniCollection*>(FStack->Extract(FStack->Count() - 1));
}

}  // namespace zel::base
