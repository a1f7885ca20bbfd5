#pragma once
// Replaces the macros of a show text ("<%SlideIndex%>", "<%MainImg.Exif.Date%>",
// ...) with facts about the slide and its main picture, asking a value
// callback for the base values and deriving the file-name parts and the date
// and time from them.
#include <string>

#include "base/SysObj.h"

namespace zel::player::model {

class TMTParser;
using TMacroValueProc = std::u16string (*)(void* data, TMTParser* parser, const std::u16string& macro);

class TMTParser : public base::TObj {
 public:
  // Letter case is ignored; each occurrence asks once; replacements are not
  // expanded again; an empty result becomes a blank.
  std::u16string Expand(const std::u16string& text);

  TMacroValueProc OnValue = nullptr;
  void* ValueData = nullptr;

 private:
  template <class TDerive>
  void Replace(std::u16string& text, std::u16string& lower, const std::u16string& macro, const std::u16string& base,
               TDerive derive);
};

}  // namespace zel::player::model
