#pragma once
// The ini text format: each line of a text becomes one item of a document.
// Lines are kept verbatim (a line of blanks becomes an empty line); sections
// start at "[name]" headers, objects open at an "object" line and close at
// their "end" line. Malformed lines never stop a load: they become text lines
// or are dropped with an error code.
#include <cstdint>
#include <functional>
#include <string>

#include "base/kxIniStorage.h"
#include "base/kxLists.h"
#include "base/kxTextReader.h"
#include "base/qzExceptions.h"

namespace zel::base {

// Error codes of the parser.
enum : int32_t {
  ieEndOutsideObject = 0,  // "end" while no object is the current collection; the line is dropped
  ieObjectsLeftOpen = 1,   // objects still open when the text ends; reported once
  ieUnknownLine = 2,       // an unknown word; the line is dropped
  ieNestingTooDeep = 3,    // an object line past IniMaxNesting levels; the parse stops
};

// Objects nest at most this deep, so that freeing, writing and copying a
// document from any file stays within the stack.
inline constexpr int32_t IniMaxNesting = 256;

// Stops a parse: its code goes to the error callback and the parse fails.
class EIniParseError : public TCommonException {
 public:
  explicit EIniParseError(int32_t code) : ErrorCode(code) {}
  EIniParseError(std::string message, int32_t code) : TCommonException(std::move(message)), ErrorCode(code) {}
  int32_t ErrorCode;
};

// An object opened by a word that the extra-object callback accepted.
class TIniExtraObject : public TIniObject {
 public:
  TIniExtraObject(std::u16string header, int32_t nameStart, int32_t nameLength, int32_t valueStart,
                  std::u16string keyword)
      : TIniObject(std::move(header), nameStart, nameLength, valueStart), FKeyword(std::move(keyword)) {}
  // Lower-cased.
  const std::u16string& Keyword() const { return FKeyword; }

 private:
  std::u16string FKeyword;
};

class TIniParser : public TTextParser {
 public:
  using TErrorEvent = std::function<void(TIniParser* parser, int32_t code)>;
  // Asked with a lower-cased word that is neither "object" nor "end": does it
  // open an object? May raise EIniParseError to stop the parse.
  using TExtraObjectEvent = std::function<bool(const std::u16string& word)>;

  // On a stream it does not own; the reader is chosen by its byte-order mark.
  explicit TIniParser(TStream* stream);
  void Dispose() override;

  // Every line into the document. False when an EIniParseError stopped the
  // parse; other exceptions pass to the caller.
  bool Parse(TIniStorage* document);
  // Classifies the current line and adds its item.
  void ParseLine();
  // Calls the error callback when one is set.
  void Error(int32_t code);

  // 1-based position of the current line's first non-blank character.
  int32_t Column() const { return FColumn; }

  TErrorEvent OnError;
  TExtraObjectEvent OnExtraObject;

 private:
  void ParseSection(int p);
  void ParseIdent(int p);
  void OpenObject(int wordEnd, const std::u16string& keyword, bool extra);
  void CloseObject();
  // Objects around the current collection, itself included.
  int32_t CurrentDepth() const;

  TIniStorage* FDocument = nullptr;
  TIniCollection* FCurrent = nullptr;
  TOwned<TList> FStack;  // open collections, not owned
  int32_t FColumn = 1;
};

}  // namespace zel::base
