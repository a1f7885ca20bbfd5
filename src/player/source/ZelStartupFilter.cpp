/*
 * Swaps the stream of one registered project name for an in-memory project built from that
 * project's start window. StartupProjectFilter parses the stream, copies the needed sections into
 * a new project, overrides the main settings there and serialises the result. The given stream is
 * freed only after all of that has succeeded, so the failure exits after parsing can rewind it and
 * hand it back. The registered name is shared between threads under NameLock.
 */
#include "player/source/ZelStartupFilter.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "base/Streams.h"
#include "base/kxIniFile.h"
#include "base/kxIniStorage.h"
#include "base/kxIniUtils.h"
#include "base/qzStringUtils.h"
#include "base/qzTypes.h"

namespace zel::player {

using namespace zel::base;

namespace {

std::mutex NameLock;
std::u16string StartupName;

// A new section of that name holding copies of the source's items.
void CopySection(TIniStorage& target, const std::u16string& name, TIniSection* source) {
  TIniSection* section = target.GetSection(name);
  for (TCommonIniItem* item = source->First(); item != nullptr; item = item->Next()) item->Clone(section);
}

// The number of a "dialog_<n>_" name written as FindSection would look it up
// (decimal, no leading zeros); 0 for any other name.
int32_t CustomDialogNumber(const std::u16string& lowerName) {
  static const std::u16string prefix = u"dialog_";
  // The shortest name that counts has one digit and the closing underscore, hence prefix size plus
  // 2. "dialog_12_" leaves the digits "12" and gives 12; "dialog_012_" and "dialog__" give 0.
  if (lowerName.size() < prefix.size() + 2 || lowerName.compare(0, prefix.size(), prefix) != 0 ||
      lowerName.back() != u'_')
    return 0;
  const std::u16string digits = lowerName.substr(prefix.size(), lowerName.size() - prefix.size() - 1);
  // Nine digits reach at most 999999999, so the sum below cannot overflow int32_t.
  if (digits.empty() || digits.size() > 9 || digits[0] == u'0') return 0;
  int32_t n = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return 0;
    n = n * 10 + (c - u'0');
  }
  return n;
}

}  // namespace

void SetStartupProjectName(const std::u16string& name) {
  std::lock_guard<std::mutex> guard(NameLock);
  StartupName = name;
}

std::u16string StartupProjectName() {
  // The copy is made under the lock, so the caller can compare it afterwards without holding
  // anything.
  std::lock_guard<std::mutex> guard(NameLock);
  return StartupName;
}

void StartupProjectFilter(const std::u16string& fileName, TStream*& stream) {
  if (stream == nullptr) return;
  const std::u16string name = StartupProjectName();
  if (name.empty() || fileName != name) return;

  // The stream need not be at 0 when it arrives; the exits below restore this position, since
  // parsing has moved it.
  const int64_t start = stream->GetPosition();
  auto project = MakeOwned<TIniFile>();
  bool parsed = false;
  try {
    parsed = project->LoadFromStream(stream);
  } catch (const Exception&) {
    parsed = false;
  }
  TIniSection* main = project->FindSection(u"main");
  TIniSection* startup = project->FindSection(u"dialog_startup");
  TIniSection* fileMap = project->FindSection(u"FileMap");
  if (!parsed || main == nullptr || startup == nullptr || fileMap == nullptr) {
    stream->SetPosition(start);
    return;
  }

  auto result = MakeOwned<TIniFile>();
  CopySection(*result, u"main", main);
  // The start window takes the place of the first slide; "opt_slidescount" is set to 1 below, so
  // it is the only one.
  CopySection(*result, u"slide1", startup);
  CopySection(*result, u"FileMap", fileMap);

  const std::u16string width = IntToStrW(IniReadInteger(main, u"opt_startupwidth", 640));
  const std::u16string height = IntToStrW(IniReadInteger(main, u"opt_startupheight", 480));
  const std::u16string caption = main->ReadString(u"stw_caption", u"Startup Window");
  const bool lockF1 = IniReadBool(main, u"opt_lockf1", true);
  const std::pair<const char16_t*, std::u16string> values[] = {
      {u"opt_fcp", u"0"},
      {u"opt_repeat", u"stop"},
      {u"opt_scr_full", u"0"},
      {u"opt_scr_fullfixedsize", u"0"},
      {u"opt_scr_width", width},
      {u"opt_scr_height", height},
      {u"opt_scr_caption", caption},
      {u"opt_hidecursor", u"0"},
      {u"opt_synch_count", u"0"},
      {u"opt_synchpos1", u"1000"},
      {u"opt_synch_pointscount", u"1"},
      {u"opt_slidescount", u"1"},
      {u"opt_fx_enable", u"0"},
      {u"opt_fx_neweffectscount", u"0"},
      {u"opt_runapponexit", u"0"},
      {u"opt_runapponexitiflastslide", u"1"},
      {u"opt_runapponexitfn", u""},
      {u"opt_usepass", u"0"},
      {u"opt_logo", u"0"},
      {u"opt_lockf1", lockF1 ? u"1" : u"0"},
  };
  // Written after "main" was copied, so these values win over the show's own settings, while
  // settings not listed keep the show's value.
  for (const auto& [ident, value] : values) result->WriteString(u"main", ident, value);

  if (TIniSection* help = project->FindSection(u"dialog_help")) CopySection(*result, u"dialog_help", help);

  // The start window plays no music.
  TIniSection* newMain = result->FindSection(u"main");
  for (TIniObject* object = newMain->FirstObject(); object != nullptr; object = newMain->NextObject(object)) {
    if (LowerCaseW(object->GetValue()) == u"music") {
      // The loop must end here: the object is gone, and NextObject would need it to go on. Only
      // the first match is removed.
      TObj::Free(object);
      break;
    }
  }

  // The custom dialogs 1 .. "opt_customdialogscount", found among the
  // sections that exist, so a huge count costs nothing.
  const int32_t dialogs = IniReadInteger(main, u"opt_customdialogscount", 0);
  std::vector<std::pair<int32_t, TIniSection*>> custom;
  for (TCommonIniItem* item = project->First(); item != nullptr; item = item->Next()) {
    auto* section = dynamic_cast<TIniSection*>(item);
    // Where a section name occurs more than once, only its first section is taken, so no dialog is
    // copied twice.
    if (section == nullptr || section->FirstOfName() != section) continue;
    const int32_t n = CustomDialogNumber(section->LowerName());
    if (n >= 1 && n <= dialogs) custom.emplace_back(n, section);
  }
  // Puts the dialogs in number order whatever their order in the project, so 2 comes before 10.
  std::sort(custom.begin(), custom.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [n, section] : custom) CopySection(*result, u"dialog_" + IntToStrW(n) + u"_", section);

  auto memory = MakeOwned<TMemoryStream>();
  if (!result->SaveToStream(memory.get())) {
    stream->SetPosition(start);
    return;
  }
  memory->SetPosition(0);
  // From here the caller's reference owns the new stream; the old pointer must not be used again.
  TObj::Free(stream);
  stream = memory.release();
}

}  // namespace zel::player
