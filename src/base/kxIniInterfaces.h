#pragma once
// The interfaces of an ini section, of a nested object, and of what a
// document writes itself to. Not reference counted, as every interface of a TObj.
#include <string>

namespace zel::base {

class IIniObject;

class IIniSection {
 public:
  virtual std::u16string GetName() = 0;
  virtual std::u16string ReadString(const std::u16string& ident, const std::u16string& defaultValue) = 0;
  virtual void WriteString(const std::u16string& ident, const std::u16string& value) = 0;
  // The first nested object, or none.
  virtual IIniObject* GetFirstObject() = 0;

 protected:
  ~IIniSection() = default;
};

class IIniObject : public IIniSection {
 public:
  virtual std::u16string GetValue() = 0;
  virtual void SetValue(const std::u16string& value) = 0;
  // The next object beside this one, or none.
  virtual IIniObject* GetNextObject() = 0;

 protected:
  ~IIniObject() = default;
};

class ILineWriter {
 public:
  virtual void NewLine() = 0;
  virtual void WriteLine(const std::u16string& text) = 0;

 protected:
  ~ILineWriter() = default;
};

}  // namespace zel::base
