/*
 * Turns the command line into a show path, and that path into an opened locator or a message.
 * ShowPathFromCommandLine yields both the path and the project-mode flag; LocateShow then tries
 * one project file, or up to two container candidates. The command-line globals must be filled
 * first, because a null one simply reads as no parameters.
 */
#include "player/source/ZelShowEntry.h"

#include "base/FileUtils.h"
#include "base/kxUTF8.h"
#include "base/qzCommandLine.h"
#include "base/qzStringUtils.h"
#include "player/source/kxZelSource2.h"

namespace zel::player {

using namespace zel::base;

namespace {

std::u16string FirstParam(const char16_t* name) {
  if (CommandsStorage == nullptr) return u"";
  TCommand* command = CommandsStorage->Find(name);
  if (command == nullptr || command->Count() == 0) return u"";
  return command->Items(0)->Text();
}

std::u16string Quoted(const std::u16string& text) { return u"\"" + text + u"\""; }

// The locator with its source made.
TOwned<TZelShowLocator> WithSource(TOwned<TZelShowLocator> locator) {
  // Called for its effect. An EZelSourceError thrown here goes straight up to LocateShow, so a
  // first container that opens but is refused by its source ends the search without the second
  // being tried.
  if (locator) locator->GetSource();
  return locator;
}

TOwned<TZelShowLocator> Locate(const std::u16string& path, bool exeMode, std::u16string& message) {
  if (!exeMode) {
    TOwned<TZelShowLocator> locator = OpenProjectFile(path);
    if (!locator) {
      message = std::u16string(kErrCantLoadProject) + u"\r" + Quoted(path);
      return nullptr;
    }
    return WithSource(std::move(locator));
  }

  const std::u16string first = FindBundleShowFile(path);
  std::u16string firstError;
  TOwned<TZelShowLocator> locator = OpenExecutableShow(first, firstError);
  if (locator) return WithSource(std::move(locator));

  // The extension is changed on the path as given, not on the file found inside a bundle:
  // "/a/Show.app" leads to "/a/Show.VqShow" beside the bundle.
  const std::u16string second = FindBundleShowFile(ChangeFileExt(path, u".VqShow"));
  std::u16string secondError;
  locator = OpenExecutableShow(second, secondError);
  if (locator) return WithSource(std::move(locator));

  // The first container's own reason is the one that tells what went wrong.
  std::u16string reason = !firstError.empty() ? firstError : secondError;
  if (reason.empty()) reason = kErrCantLoadShow;
  message = reason + u"\r" + Quoted(first) + u" or " + Quoted(second);
  return nullptr;
}

}  // namespace

bool HasRawParam(const std::u16string& token) {
  if (CommandTokens == nullptr) return false;
  for (int32_t i = 0; i < CommandTokens->Count(); ++i)
    if (CommandTokens->TextAt(i) == token) return true;
  return false;
}

std::u16string ShowPathFromCommandLine(bool& projectMode) {
  std::u16string path = FirstParam(u"filename");
  projectMode = !path.empty();
  if (!projectMode) path = FirstParam(u"exename");
  if (path.empty()) return ExePath;
  std::u16string full;
  CombineRelativePath(ExeFolder, path, full);
  return full;
}

std::u16string FindBundleShowFile(const std::u16string& path) {
  std::u16string exe, project;
  GetReplacementPair(exe, project);
  // With a replacement pair in force, its executable is returned before the bundle test, so even
  // one ending in ".app" is not redirected.
  if (!project.empty() && LowerCaseW(exe) == LowerCaseW(path)) return path;
  if (ExtractFileExt(path) != u".app") return path;
  const std::u16string candidate =
      CombinePath(CombinePath(CombinePath(path, u"Contents"), u"Resources"), u"slideshow.dat");
  return FileExists(candidate) ? candidate : path;
}

TOwned<TZelShowLocator> LocateShow(const std::u16string& path, bool exeMode, std::u16string& message) {
  message.clear();
  try {
    // Only EZelSourceError becomes a message; other exceptions pass through to the caller.
    return Locate(path, exeMode, message);
  } catch (const EZelSourceError& e) {
    message = UTF8ToWide(e.Message());
    return nullptr;
  }
}

}  // namespace zel::player
