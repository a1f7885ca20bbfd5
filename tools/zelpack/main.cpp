// zelpack: packs a project folder into a show container, lists one, or
// extracts one entry, reading containers with the player's own reader.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/FileStream.h"
#include "base/Units.h"
#include "base/kxIniFile.h"
#include "base/kxStrings.h"
#include "base/kxUTF8.h"
#include "base/qzCommandLine.h"
#include "base/qzExceptions.h"
#include "player/source/kxZelUnpack.h"
#include "zelpack/ZelPacker.h"

namespace {

using namespace zel;

const char* const kUsage =
    "usage: zelpack pack FOLDER OUT [--long] [--method stored|deflate|cipher] [--append-to EXE]\n"
    "       zelpack list FILE\n"
    "       zelpack extract FILE NAME OUT\n";

// Bad arguments give status 2, which sets them apart from the 1 of a failed command.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// A method without a name is shown as its number, so a listing does not stop at an entry it cannot
// name.
std::string MethodName(uint8_t method) {
  switch (method) {
    case player::kMethodStored: return "stored";
    case player::kMethodDeflate: return "deflate";
    case player::kMethodCipher: return "cipher";
    default: return std::to_string(method);
  }
}

// The reader's own text for a container that did not open.
int ReportNotOpen(const player::TZelUnpack& unpack) {
  const std::string text = base::WideToUTF8(unpack.ErrorText());
  std::fprintf(stderr, "zelpack: %s\n", text.empty() ? "no show container" : text.c_str());
  return 1;
}

// Only bad arguments are reported through the result. Failures of the packing arrive as exceptions
// and are turned into a status by main.
int Pack(const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage();
  zelpack::TPackOptions options;
  // The first two arguments are always FOLDER and OUT, so options must follow them. An option that
  // lacks its value fails the test for a next argument and ends in the usage text.
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--long") {
      options.LongForm = true;
    } else if (args[i] == "--method" && i + 1 < args.size()) {
      const std::string& m = args[++i];
      if (m == "stored")
        options.Method = zelpack::TPackMethod::Stored;
      else if (m == "deflate")
        options.Method = zelpack::TPackMethod::Deflate;
      else if (m == "cipher")
        options.Method = zelpack::TPackMethod::Cipher;
      else
        return Usage();
    } else if (args[i] == "--append-to" && i + 1 < args.size()) {
      options.AppendTo = base::UTF8ToWide(args[++i]);
    } else {
      return Usage();
    }
  }
  zelpack::PackFolder(base::UTF8ToWide(args[0]), base::UTF8ToWide(args[1]), options);
  return 0;
}

int List(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  auto owned = base::MakeOwned<player::TZelUnpack>(base::UTF8ToWide(args[0]));
  player::TZelUnpack& unpack = *owned;
  if (!unpack.IsOpen()) return ReportNotOpen(unpack);
  std::printf("version: %s\n", base::WideToUTF8(unpack.Version()).c_str());
  auto names = base::MakeOwned<base::TStringList>();
  // The structure has one section per entry, so the section names serve as the list of entries, in
  // the spelling used there.
  unpack.Structure()->Ini()->ReadSections(names.get());
  for (int32_t i = 0; i < names->Count(); ++i) {
    const std::u16string name = names->Get(i);
    // This section holds the container's own values, such as its version, and is no entry.
    if (name == u"$protection$") continue;
    int64_t position = 0, size = 0;
    uint8_t method = 0;
    // A section that does not lead to an entry is still listed, with dashes, so that each line
    // keeps its four tab-separated columns.
    if (unpack.FindEntry(name, position, size, method))
      std::printf("%lld\t%lld\t%s\t%s\n", static_cast<long long>(position), static_cast<long long>(size),
                  MethodName(method).c_str(), base::WideToUTF8(name).c_str());
    else
      std::printf("-\t-\t-\t%s\n", base::WideToUTF8(name).c_str());
  }
  return 0;
}

// Writes one entry's unpacked content to OUT. The three values filled by FindEntry are used only
// after it has returned true.
int Extract(const std::vector<std::string>& args) {
  if (args.size() != 3) return Usage();
  auto owned = base::MakeOwned<player::TZelUnpack>(base::UTF8ToWide(args[0]));
  player::TZelUnpack& unpack = *owned;
  if (!unpack.IsOpen()) return ReportNotOpen(unpack);
  const std::u16string name = base::UTF8ToWide(args[1]);
  int64_t position = 0, size = 0;
  uint8_t method = 0;
  if (!unpack.FindEntry(name, position, size, method)) {
    std::fprintf(stderr, "zelpack: no entry %s\n", args[1].c_str());
    return 1;
  }
  base::TFileStream* file = unpack.OpenContainerFile();
  if (file == nullptr) {
    std::fprintf(stderr, "zelpack: %s cannot be opened again\n", args[0].c_str());
    return 1;
  }
  // Size comes before position here, the other way round from FindEntry. Both are 64-bit integers,
  // so the compiler would not notice a swap.
  base::TOwned<base::TStream> entry(
      player::OpenEntryStream(file, method, true, unpack.KeyText(), size, position));
  if (!base::SaveStreamToFile(entry.get(), base::UTF8ToWide(args[2]))) {
    std::fprintf(stderr, "zelpack: %s cannot be written\n", args[2].c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  base::CaptureCommandLine(argc, argv);  // before any other start-up code
  base::IsConsole = true;
  // Tested before the units are started, so this return has nothing to shut down. It also makes
  // sure that argv + 2 below is not past the end; with a command alone the list is empty.
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  base::InitUnits();
  int status = 1;
  // Exceptions are caught here so that the units are shut down after a failure too. The handler
  // for files that do not open comes first, because handlers are tried in order and the general
  // one would take its exceptions.
  try {
    if (command == "pack")
      status = Pack(args);
    else if (command == "list")
      status = List(args);
    else if (command == "extract")
      status = Extract(args);
    else
      status = Usage();
  } catch (const base::EFileOpenError& e) {
    // Its message is the file's name.
    std::fprintf(stderr, "zelpack: cannot open %s\n", e.what());
    status = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelpack: %s\n", e.what());
    status = 1;
  }
  // Reached from every command, whether it succeeded, failed or was unknown.
  base::DoneUnits();
  return status;
}
