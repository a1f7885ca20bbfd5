/*
 * Turns runtime error numbers, OS error codes, fault records and failed assertions into C++
 * exceptions, and reports those that nobody catches. Fault codes and runtime numbers share an
 * index from 3 to 24, which picks the text in kRuntimeErrors and the class in MakeTableException.
 * AssertFail goes through a replaceable procedure and ends in an EAbort, which ShowException
 * passes over in silence. InitExceptions installs that procedure and the terminate handler,
 * AssertHookInit may then swap the procedure, and DoneExceptions undoes both. An uncaught
 * exception runs from OnTerminate through UnhandledExceptionHandler to exit code 1.
 */
#include "base/qzExceptions.h"

#include <cxxabi.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/kxUTF8.h"
#include "platform/kernel/Debug.h"
#include "platform/win/MessageBox.h"

namespace zel::base {

// The demangler allocates its result with malloc, hence std::free as the deleter. If it fails, the
// raw type name is used instead.
std::string ClassNameOf(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  std::string name = (status == 0 && demangled) ? demangled.get() : type.name();
  // Keep the last component of a qualified name; template arguments stay.
  size_t cut = std::string::npos;
  // Colons inside template arguments must not cut the name: "ns::TList<a::B>" gives "TList<a::B>",
  // not "B>".
  int depth = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '<') ++depth;
    else if (c == '>') --depth;
    else if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':') cut = i + 1;
  }
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

namespace {
constexpr int kFormatLimit = 2048;

std::string VFormat(const char* format, va_list args) {
  char buffer[kFormatLimit + 1];
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return std::string();
  // vsnprintf answers the length the whole text would have had, so n can exceed the buffer: 3000
  // is cut to 2048 here.
  return std::string(buffer, static_cast<size_t>(n < kFormatLimit ? n : kFormatLimit));
}
}  // namespace

std::string FormatBuf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = VFormat(format, args);
  va_end(args);
  return s;
}

// Returns the exception by value and leaves the throw to the caller. The object is a plain
// Exception, so a handler for a derived class does not catch it.
Exception Exception::CreateFmt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Exception e(VFormat(format, args));
  va_end(args);
  return e;
}

const std::string& TCommonException::Message() const {
  if (!FBuilt) {
    // Set before the build, so that a call to Message() made while building returns instead of
    // recursing. The text is built on demand because typeid(*this) in a base constructor would
    // name the base, not the class actually thrown.
    FBuilt = true;
    BuildMessage();
  }
  return FMessage;
}

void TCommonException::BuildMessage() const {
  FMessage = "Quenvar Exception: \"" + ClassNameOf(typeid(*this)) + "\"";
}

// ---- OS errors ----

std::string OSErrorMessage(uint32_t code) {
  char buffer[256];
  std::string text;
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  // This variant returns a pointer that need not point into buffer, so the result has to be taken
  // from the return value. The other variant returns a status and fills buffer.
  text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
#else
  if (strerror_r(static_cast<int>(code), buffer, sizeof buffer) == 0) text = buffer;
#endif
  // Cut first and trimmed afterwards, so a shortened text cannot end in a space, control character
  // or full stop either. The trim compares unsigned bytes, which keeps the bytes of UTF-8 letters
  // from passing for control characters.
  if (text.size() > 255) text.resize(255);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) < '!' || text.back() == '.')) text.pop_back();
  return text;
}

void RaiseOSError(uint32_t code) {
  // Zero means that no error code was left behind, so there is no system text to look up.
  if (code == 0) throw EOSError("A call to an OS function failed", 0);
  throw EOSError(FormatBuf("System Error.  Code: %d.\r\n%s", static_cast<int>(code), OSErrorMessage(code).c_str()),
                 code);
}

// errno is overwritten by later library calls, so call this directly after the call that failed.
void RaiseLastOSError() { RaiseOSError(static_cast<uint32_t>(errno)); }

// ---- runtime errors and faults ----

thread_local int InOutRes = 0;

namespace {

// Row n - 3 of the table below belongs to index n: index 11 is row 8, EAccessViolation. The order
// must agree with ExceptionKindOf and with the switch in MakeTableException; a row inserted in the
// middle would shift the texts after it.
struct TRuntimeEntry {
  const char* ClassName;
  const char* Message;
};

// Indexes 3 to 24.
const TRuntimeEntry kRuntimeErrors[] = {
    {"EDivByZero", "Division by zero"},
    {"ERangeError", "Range check error"},
    {"EIntOverflow", "Integer overflow"},
    {"EInvalidOp", "Invalid floating point operation"},
    {"EZeroDivide", "Floating point division by zero"},
    {"EOverflow", "Floating point overflow"},
    {"EUnderflow", "Floating point underflow"},
    {"EInvalidCast", "Invalid class typecast"},
    {"EAccessViolation", "Access violation"},
    {"EPrivilege", "Privileged instruction"},
    {"EControlC", "Control-C hit"},
    {"EStackOverflow", "Stack overflow"},
    {"EVariantError", "Invalid variant type conversion"},
    {"EVariantError", "Invalid variant operation"},
    {"EVariantError", "Variant method calls not supported"},
    {"EVariantError", "Error creating variant or safe array"},
    {"EVariantError", "Invalid argument"},
    {"EVariantError", "Variant or safe array index out of bounds"},
    {"EAssertionFailed", "Assertion failed"},
    {"EExternalException", "External exception %x"},
    {"EIntfCastError", "Interface not supported"},
    {"ESafecallException", "Exception in safecall method"},
};

// The class thrown has to be fixed at compile time, so each index needs its own case. The
// exception_ptr keeps the concrete class while letting the caller decide when to throw.
std::exception_ptr MakeTableException(int index, std::string message, const TExceptionRecord& record) {
  switch (index) {
    case 3: return std::make_exception_ptr(EDivByZero(message, record));
    case 4: return std::make_exception_ptr(ERangeError(message, record));
    case 5: return std::make_exception_ptr(EIntOverflow(message, record));
    case 6: return std::make_exception_ptr(EInvalidOp(message, record));
    case 7: return std::make_exception_ptr(EZeroDivide(message, record));
    case 8: return std::make_exception_ptr(EOverflow(message, record));
    case 9: return std::make_exception_ptr(EUnderflow(message, record));
    case 10: return std::make_exception_ptr(EInvalidCast(message));
    case 11: return std::make_exception_ptr(EAccessViolation(message, record));
    case 12: return std::make_exception_ptr(EPrivilege(message, record));
    case 13: return std::make_exception_ptr(EControlC(message, record));
    case 14: return std::make_exception_ptr(EStackOverflow(message, record));
    // Six indexes share one class; only the message tells them apart.
    case 15: case 16: case 17: case 18: case 19: case 20:
      return std::make_exception_ptr(EVariantError(message));
    case 21: return std::make_exception_ptr(EAssertionFailed(message));
    case 23: return std::make_exception_ptr(EIntfCastError(message));
    case 24: return std::make_exception_ptr(ESafecallException(message));
    // Index 22 has no case of its own and is made here.
    default: return std::make_exception_ptr(EExternalException(message, record));
  }
}

std::string IOErrorMessage(int code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    default: return FormatBuf("I/O error %d", code);
  }
}

// Filled by InitExceptions and emptied by DoneExceptions. Outside that span the two accessors fall
// back on a function-local static, so they always have an object to refer to; a reference taken
// inside the span must not be kept past DoneExceptions.
std::unique_ptr<EOutOfMemory> gOutOfMemory;
std::unique_ptr<EInvalidPointer> gInvalidPointer;

}  // namespace

// Answers only 3 to 9, 11 to 14 or 22, so subtracting 3 stays inside kRuntimeErrors. Several codes
// may share an index: 0xC000008D and 0xC0000093 both give 9, EUnderflow. An unknown code gives 22.
int ExceptionKindOf(uint32_t code) {
  switch (code) {
    case 0xC0000094: return 3;
    case 0xC000008C: return 4;
    case 0xC0000095: return 5;
    case 0xC000008F: case 0xC0000090: case 0xC0000092: return 6;
    case 0xC000008E: return 7;
    case 0xC0000091: return 8;
    case 0xC000008D: case 0xC0000093: return 9;
    case 0xC0000005: return 11;
    case 0xC0000096: return 12;
    case 0xC000013A: return 13;
    case 0xC00000FD: return 14;
    default: return 22;
  }
}

std::string ExceptionClassOf(const TExceptionRecord& record) {
  // Names the class without building an exception: 0xC0000005 gives index 11, row 8,
  // "EAccessViolation".
  return kRuntimeErrors[ExceptionKindOf(record.ExceptionCode) - 3].ClassName;
}

std::exception_ptr GetExceptionObject(const TExceptionRecord& record) {
  int index = ExceptionKindOf(record.ExceptionCode);
  // An access violation gets its text from the record, with the module added when the faulting
  // address lies in a known one. Any access kind other than 0 is worded as a write.
  if (index == 11) {
    std::string module;
    uintptr_t relative = 0;
    const char* access = record.AccessKind == 0 ? "Read" : "Write";
    std::string message;
    if (platform::ModuleOfAddress(record.ExceptionAddress, module, relative))
      message = FormatBuf("Access violation at address %p in module '%s'. %s of address %p", record.ExceptionAddress,
                          module.c_str(), access, record.AccessAddress);
    else
      message = FormatBuf("Access violation at address %p. %s of address %p", record.ExceptionAddress, access,
                          record.AccessAddress);
    return MakeTableException(11, message, record);
  }
  // The table text for 22 holds a %x, so the message is formatted with the code instead of being
  // taken from the row.
  if (index == 22)
    return MakeTableException(22, FormatBuf("External exception %x", record.ExceptionCode), record);
  return MakeTableException(index, kRuntimeErrors[index - 3].Message, record);
}

// Never returns: each path throws. Numbers outside 1 to 24, 0 included, are treated as I/O errors
// whose code waits in InOutRes.
void RuntimeErrorToException(int number, const void* address) {
  (void)address;  // C++ raises where it is called
  // The throw copies the shared instance, so handlers never hold the original.
  if (number == 1) throw OutOfMemoryInstance();
  if (number == 2) throw InvalidPointerInstance();
  if (number >= 3 && number <= 24) {
    TExceptionRecord record;
    record.ExceptionAddress = address;
    // Rethrowing from the pointer raises the concrete class, so a handler for EDivByZero catches
    // number 3.
    std::rethrow_exception(MakeTableException(number, kRuntimeErrors[number - 3].Message, record));
  }
  int code = InOutRes;
  // Cleared before the throw, or the next check on this thread would report the same error again.
  // The variable is thread-local, so other threads keep theirs.
  InOutRes = 0;
  throw EInOutError(IOErrorMessage(code), code);
}

void AbstractErrorHandler() { throw EAbstractError("Abstract Error"); }

const EOutOfMemory& OutOfMemoryInstance() {
  static const EOutOfMemory fallback;
  return gOutOfMemory ? *gOutOfMemory : fallback;
}
const EInvalidPointer& InvalidPointerInstance() {
  static const EInvalidPointer fallback;
  return gInvalidPointer ? *gInvalidPointer : fallback;
}

// ---- reporting ----

bool IsConsole = false;

// Answers the length written without the terminator. A text that is too long is cut, and a missing
// buffer or a size below 1 writes nothing.
int ExceptionErrorMessage(const std::exception* e, const void* address, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  std::string module;
  uintptr_t shown = reinterpret_cast<uintptr_t>(address);
  uintptr_t relative = 0;
  // Inside a known module the address is shown relative to that module; otherwise it is shown as
  // it is, next to the program's own name.
  if (address != nullptr && platform::ModuleOfAddress(address, module, relative)) {
    shown = relative;
  } else {
    module = std::string(platform::ProgramFileName());
  }
  size_t slash = module.find_last_of("/\\");
  if (slash != std::string::npos) module.erase(0, slash + 1);

  // typeid on a dereferenced null pointer would throw, so a missing exception is named "(nil)".
  const std::string className = e ? ClassNameOf(typeid(*e)) : std::string("(nil)");
  // Only the low 32 bits are printed, padded to eight digits: 0x1A2B appears as 00001A2B.
  std::string text = "Exception " + className + "  in module " + module + " at " +
                     FormatBuf("%08X", static_cast<unsigned>(shown & 0xFFFFFFFFu)) + ".";
  // Only classes derived from Exception add their message; another std::exception shows just its
  // class name. The cast also gives null for a null e.
  if (const auto* ex = dynamic_cast<const Exception*>(e)) text += "\r\n" + ex->Message() + ".\r\n";

  int n = static_cast<int>(text.size());
  // One byte is kept for the terminator, so a buffer of 1024 holds at most 1023 characters.
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, text.data(), static_cast<size_t>(n));
  buffer[n] = '\0';
  return n;
}

void ShowException(const std::exception* e, const void* address) {
  // The cast of a null pointer gives null, so a missing exception is still reported.
  if (dynamic_cast<const EAbort*>(e) != nullptr) return;
  char buffer[1024];
  int n = ExceptionErrorMessage(e, address, buffer, sizeof buffer);
  std::string_view text(buffer, static_cast<size_t>(n));
  // A console program writes to stderr and stops here, with neither debugger output nor a message
  // box.
  if (IsConsole) {
    std::string line(text);
    line += "\r\n";
    fwrite(line.data(), 1, line.size(), stderr);
    fflush(stderr);
    return;
  }
  DebugOutRawA(text);
  platform::ShowMessageBox(nullptr, text, "Application Error", platform::MB_OK | platform::MB_ICONERROR | platform::MB_TASKMODAL);
}

void UnhandledExceptionHandler(const std::exception* e, const void* address) {
  if (dynamic_cast<const EAbort*>(e) == nullptr) ShowException(e, address);
  // An EAbort ends the process with code 1 as well; it only skips the report.
  std::exit(1);
}

// Gets at the object by rethrowing it and catching it by reference. Null means either that nothing
// is being handled or that the object is no std::exception; OnTerminate tells the two apart with
// std::current_exception().
const std::exception* CurrentExceptObject() {
  // Only for use inside a handler: the object lives while it is being handled.
  std::exception_ptr p = std::current_exception();
  if (!p) return nullptr;
  try {
    std::rethrow_exception(p);
  } catch (const std::exception& e) {
    return &e;
  } catch (...) {
  }
  return nullptr;
}

const void* CurrentExceptAddr() { return nullptr; }

// ---- assertions ----

TAssertCallback AssertCallback = nullptr;

namespace {

// Null until InitExceptions runs, in which case AssertFail goes straight to AssertHandler.
// Accessed with atomic loads and stores, so it can be swapped while other threads assert.
TAssertErrorProc gAssertErrorProc = nullptr;

std::string AssertionText(const std::string& message, const char* file, int line) {
  return "Asseertion with message: '" + message + "' (" + std::string(file ? file : "") +
         ", line: " + std::to_string(line) + ")";
}

// Handles both kinds of slash: "src/base/a.cpp" gives "a.cpp". A null path comes back as null,
// which AssertionText prints as an empty name.
const char* BaseName(const char* path) {
  const char* last = path;
  for (const char* p = path; p && *p; ++p)
    if (*p == '/' || *p == '\\') last = p + 1;
  return last;
}

}  // namespace

// Logs and notifies, but returns the exception for the caller to throw. The debugger text goes out
// before the callback, so it is there even if the callback does not return.
EAbort CreateAssertionAbort(const std::string& message, const char* file, int line) {
  std::string text = AssertionText(message, file, line);
  DebugOutRawA(text);
  if (AssertCallback) AssertCallback(message, file, line);
  return EAbort(text);
}

// Shows a message box where CreateAssertionAbort would call AssertCallback; the callback is not
// told.
EAbort CreateAssertionAbortBox(const std::string& message, const char* file, int line) {
  std::string text = AssertionText(message, file, line);
  DebugOutRawA(text);
  platform::ShowMessageBox(nullptr, text, "", platform::MB_OK | platform::MB_ICONERROR);
  return EAbort(text);
}

void AssertHandler(const std::string& message, const char* file, int line) {
  throw CreateAssertionAbort(message, file, line);
}

void AssertErrorProcImpl(const std::string& message, const char* file, int line) {
  throw CreateAssertionAbortBox(message, file, line);
}

void AssertFail(const std::string& message, std::source_location where) {
  const char* file = BaseName(where.file_name());
  int line = static_cast<int>(where.line());
  TAssertErrorProc proc = __atomic_load_n(&gAssertErrorProc, __ATOMIC_ACQUIRE);
  if (proc) proc(message, file, line);
  // Reached when no procedure is set or when the procedure returns, so a failed assertion still
  // throws.
  AssertHandler(message, file, line);
}

// ---- debugger output ----

void DebugOutRawA(std::string_view utf8) { platform::OutputDebugText(utf8); }

void DebugOutRaw(const std::u16string& text) { platform::OutputDebugText(WideToUTF8(text)); }

std::u16string ThreadIdHex() {
  uint32_t id = platform::CurrentThreadId();
  char buf[16];
  // Ids up to 0xFFFF take four digits and larger ones eight: 0x1A2 gives $01A2, 0x12345 gives
  // $00012345.
  std::snprintf(buf, sizeof buf, id > 0xFFFF ? "$%08X" : "$%04X", id);
  return std::u16string(buf, buf + std::strlen(buf));
}

void DebugOutThread(const std::u16string& text) { DebugOutRaw(ThreadIdHex() + u" " + text); }

// ---- small 8-bit routines ----

int StrLenA(const char* s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

// The terminator comes on top of maxLen, so dest needs maxLen + 1 bytes. A null source gives an
// empty string.
char* StrLCopyA(char* dest, const char* source, int maxLen) {
  int i = 0;
  for (; i < maxLen && source && source[i] != '\0'; ++i) dest[i] = source[i];
  dest[i] = '\0';
  return dest;
}

const char* StrRScanA(const char* s, char c) {
  if (!s) return nullptr;
  const char* found = nullptr;
  for (; *s; ++s)
    if (*s == c) found = s;
  // The loop ends on the terminator, so a search for '\0' answers its position, as strrchr does.
  return c == '\0' ? s : found;
}

// ---- lifecycle ----

namespace {
std::terminate_handler gPreviousTerminate = nullptr;

[[noreturn]] void OnTerminate() {
  const std::exception* e = CurrentExceptObject();
  if (e == nullptr && std::current_exception()) {
    static const Exception unknown("Unknown exception");
    e = &unknown;
  }
  if (e != nullptr) UnhandledExceptionHandler(e, nullptr);
  // Reached only when terminate was called with no exception in flight, for there is nothing to
  // report then.
  std::abort();
}
}  // namespace

void InitExceptions() {
  if (!gOutOfMemory) gOutOfMemory = std::make_unique<EOutOfMemory>();
  if (!gInvalidPointer) gInvalidPointer = std::make_unique<EInvalidPointer>();
  __atomic_store_n(&gAssertErrorProc, &AssertErrorProcImpl, __ATOMIC_RELEASE);
  // The handler replaced here is kept, so that DoneExceptions can put it back.
  gPreviousTerminate = std::set_terminate(&OnTerminate);
}

void ExceptionsInit() { InitExceptions(); }

// Must follow InitExceptions, which would otherwise overwrite it. From here on failed assertions
// call AssertCallback instead of opening a message box.
void AssertHookInit() { __atomic_store_n(&gAssertErrorProc, &AssertHandler, __ATOMIC_RELEASE); }

void DoneExceptions() {
  std::set_terminate(gPreviousTerminate);
  gPreviousTerminate = nullptr;
  __atomic_store_n(&gAssertErrorProc, static_cast<TAssertErrorProc>(nullptr), __ATOMIC_RELEASE);
  // An exception still being handled at shutdown is reported here, and the report ends the
  // process, so the lines below are not reached in that case.
  if (std::current_exception()) {
    const std::exception* e = CurrentExceptObject();
    if (e) UnhandledExceptionHandler(e, nullptr);
  }
  gOutOfMemory.reset();
  gInvalidPointer.reset();
}

}  // namespace zel::base
