#pragma once
// Exception classes, the assertion convention and the report of unhandled errors.
//
// A broken contract is an assertion: it raises the silent EAbort with a message
// naming the source file and line, writes it to the debugger output and never
// shows anything after start-up. Other errors raise classes of their own.
#include <cstdint>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace zel::base {

// Class name of an object without namespaces ("EStreamReadError").
std::string ClassNameOf(const std::type_info& type);

class Exception : public std::exception {
 public:
  Exception() = default;
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  ~Exception() override = default;

  // printf-style: %d, %s, %x and %p, at most 2048 characters.
  static Exception CreateFmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

  virtual const std::string& Message() const { return FMessage; }
  void SetMessage(std::string message) { FMessage = std::move(message); }
  const char* what() const noexcept override { return Message().c_str(); }
  std::string ClassName() const { return ClassNameOf(typeid(*this)); }

 protected:
  mutable std::string FMessage;
};

// The silent exception: raised by assertions, never shown.
class EAbort : public Exception {
 public:
  using Exception::Exception;
};

// Base of the program's own errors. Without a message, the message names the
// class: "Quenvar Exception: \"EStreamReadError\"". It is built on first use, when
// the object's real class is known.
class TCommonException : public Exception {
 public:
  TCommonException() : FBuilt(false) {}
  explicit TCommonException(std::string message) : Exception(std::move(message)), FBuilt(true) {}
  const std::string& Message() const override;

 protected:
  virtual void BuildMessage() const;

 private:
  mutable bool FBuilt;
};

class EHeapException : public Exception {
 public:
  using Exception::Exception;
};
class EOutOfMemory : public EHeapException {
 public:
  EOutOfMemory() : EHeapException("Out of memory") {}
};
class EInvalidPointer : public EHeapException {
 public:
  EInvalidPointer() : EHeapException("Invalid pointer operation") {}
};

class EInOutError : public Exception {
 public:
  EInOutError(std::string message, int code) : Exception(std::move(message)), ErrorCode(code) {}
  int ErrorCode;
};

class EOSError : public Exception {
 public:
  EOSError(std::string message, uint32_t code) : Exception(std::move(message)), ErrorCode(code) {}
  uint32_t ErrorCode;
};

// What the system reports of a fault: its code and, for access violations,
// the kind of access (0 read, 1 write) and the address accessed.
struct TExceptionRecord {
  uint32_t ExceptionCode = 0;
  const void* ExceptionAddress = nullptr;
  uint32_t AccessKind = 0;
  const void* AccessAddress = nullptr;
};

class EExternal : public Exception {
 public:
  EExternal() = default;
  EExternal(std::string message, const TExceptionRecord& record) : Exception(std::move(message)), Record(record) {}
  TExceptionRecord Record;
};

#define ZEL_EXCEPTION_CLASS(Name, Base) \
  class Name : public Base {            \
   public:                              \
    using Base::Base;                   \
  };

ZEL_EXCEPTION_CLASS(EExternalException, EExternal)
ZEL_EXCEPTION_CLASS(EAccessViolation, EExternal)
ZEL_EXCEPTION_CLASS(EPrivilege, EExternal)
ZEL_EXCEPTION_CLASS(EStackOverflow, EExternal)
ZEL_EXCEPTION_CLASS(EControlC, EExternal)
ZEL_EXCEPTION_CLASS(EIntError, EExternal)
ZEL_EXCEPTION_CLASS(EDivByZero, EIntError)
ZEL_EXCEPTION_CLASS(ERangeError, EIntError)
ZEL_EXCEPTION_CLASS(EIntOverflow, EIntError)
ZEL_EXCEPTION_CLASS(EMathError, EExternal)
ZEL_EXCEPTION_CLASS(EInvalidOp, EMathError)
ZEL_EXCEPTION_CLASS(EZeroDivide, EMathError)
ZEL_EXCEPTION_CLASS(EOverflow, EMathError)
ZEL_EXCEPTION_CLASS(EUnderflow, EMathError)
ZEL_EXCEPTION_CLASS(EInvalidCast, Exception)
ZEL_EXCEPTION_CLASS(EVariantError, Exception)
ZEL_EXCEPTION_CLASS(EAssertionFailed, Exception)
ZEL_EXCEPTION_CLASS(EAbstractError, Exception)
ZEL_EXCEPTION_CLASS(EIntfCastError, Exception)
ZEL_EXCEPTION_CLASS(ESafecallException, Exception)

// Families of later units, declared here so every unit raises the same classes.
ZEL_EXCEPTION_CLASS(EThreadError, TCommonException)
ZEL_EXCEPTION_CLASS(EMutexTakeOwnershipError, EThreadError)
ZEL_EXCEPTION_CLASS(EStreamError, TCommonException)
ZEL_EXCEPTION_CLASS(EStreamReadError, EStreamError)
ZEL_EXCEPTION_CLASS(EStreamWriteError, EStreamError)
ZEL_EXCEPTION_CLASS(EStreamSeekError, EStreamError)
ZEL_EXCEPTION_CLASS(EConvertError, TCommonException)

class EFileError : public Exception {
 public:
  EFileError(std::string message, uint32_t code) : Exception(std::move(message)), ErrorCode(code) {}
  uint32_t ErrorCode;
};
ZEL_EXCEPTION_CLASS(EFileOpenError, EFileError)
ZEL_EXCEPTION_CLASS(EFileSeekError, EFileError)
ZEL_EXCEPTION_CLASS(EFileReadError, EFileError)
ZEL_EXCEPTION_CLASS(EFileWriteError, EFileError)
ZEL_EXCEPTION_CLASS(EFileAccessError, EFileError)

// ---- formatting and OS errors ----

// printf-style expansion into at most 2048 characters.
std::string FormatBuf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The system's text for an OS error code, without trailing blanks, controls and points.
std::string OSErrorMessage(uint32_t code);
// Raises EOSError for the last OS error (errno).
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseOSError(uint32_t code);

// ---- runtime errors and faults ----

// The I/O result that a failed runtime I/O call left behind (thread's own).
extern thread_local int InOutRes;

// Table index of an OS fault code; 22 for unknown codes.
int ExceptionKindOf(uint32_t code);
// Name of the class for the table entry ExceptionKindOf picks.
std::string ExceptionClassOf(const TExceptionRecord& record);
// The exception object for a fault record.
std::exception_ptr GetExceptionObject(const TExceptionRecord& record);
// Raises the exception of a runtime error number.
[[noreturn]] void RuntimeErrorToException(int number, const void* address);
[[noreturn]] void AbstractErrorHandler();

// The preallocated heap exceptions (made by InitExceptions).
const EOutOfMemory& OutOfMemoryInstance();
const EInvalidPointer& InvalidPointerInstance();

// ---- reporting ----

// Report text of an exception into the caller's buffer; returns the characters copied.
int ExceptionErrorMessage(const std::exception* e, const void* address, char* buffer, int size);
// Reports an exception to the user; EAbort stays silent.
void ShowException(const std::exception* e, const void* address);
// ShowException unless silent, then ends the process with exit code 1.
[[noreturn]] void UnhandledExceptionHandler(const std::exception* e, const void* address);
// The exception being handled, or nullptr outside a handler.
const std::exception* CurrentExceptObject();
const void* CurrentExceptAddr();

// Console processes report on standard error instead of a message box.
extern bool IsConsole;

// ---- assertions ----

using TAssertCallback = void (*)(const std::string& message, const char* file, int line);
// Called by the assertion handler after the debugger output; no one sets it by default.
extern TAssertCallback AssertCallback;

// Builds the assertion's EAbort: writes the text to the debugger output, then
// calls AssertCallback.
EAbort CreateAssertionAbort(const std::string& message, const char* file, int line);
// The same, also shown in a message box; used until AssertHookInit.
EAbort CreateAssertionAbortBox(const std::string& message, const char* file, int line);

using TAssertErrorProc = void (*)(const std::string& message, const char* file, int line);
[[noreturn]] void AssertHandler(const std::string& message, const char* file, int line);
[[noreturn]] void AssertErrorProcImpl(const std::string& message, const char* file, int line);

// Fails the contract: raises through the installed assertion handler.
[[noreturn]] void AssertFail(const std::string& message = "Assertion failure",
                             std::source_location where = std::source_location::current());

// The assertion check. Build costly messages only on failure (use AssertFail).
inline void Assert(bool condition, std::source_location where = std::source_location::current()) {
  if (!condition) AssertFail("Assertion failure", where);
}
inline void Assert(bool condition, const char* message,
                   std::source_location where = std::source_location::current()) {
  if (!condition) AssertFail(message, where);
}
inline void Assert(bool condition, const std::string& message,
                   std::source_location where = std::source_location::current()) {
  if (!condition) AssertFail(message, where);
}

// ---- debugger output ----

void DebugOutRaw(const std::u16string& text);
void DebugOutRawA(std::string_view utf8);
std::u16string ThreadIdHex();
void DebugOutThread(const std::u16string& text);

// ---- small 8-bit routines ----
int StrLenA(const char* s);
char* StrLCopyA(char* dest, const char* source, int maxLen);
const char* StrRScanA(const char* s, char c);

// ---- lifecycle ----
void ExceptionsInit();  // silent class EAbort, then InitExceptions
void InitExceptions();
void DoneExceptions();
void AssertHookInit();  // after the log: AssertHandler for the rest of the run

}  // namespace zel::base
