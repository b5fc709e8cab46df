// The type-driven part of the parameter serializer: picks the encoding for a
// type kind and walks structs and arrays. The per-type steps are left to a
// concrete form (TROStreamSerializer).
#ifndef ORVA_WIRE_RO_SERIALIZER_H_
#define ORVA_WIRE_RO_SERIALIZER_H_

#include <string>
#include <string_view>

#include "platform/vocabulary/reader_limits.h"
#include "platform/vocabulary/variant.h"
#include "wire/ro_types.h"

namespace orva::wire {

class TROSerializer {
 public:
  explicit TROSerializer(const platform::ReaderLimits& limits = {}) : limits_(limits) {}
  virtual ~TROSerializer() = default;
  TROSerializer(const TROSerializer&) = delete;
  TROSerializer& operator=(const TROSerializer&) = delete;

  // value points at storage of the kind given by type (see ro_types.h).
  void Write(std::string_view name, const TTypeInfo& type, const void* value, int index = -1);
  void Read(std::string_view name, const TTypeInfo& type, void* value, int index = -1);

  // obj may be null (no object). declared is the class the value is declared as.
  void WriteObject(std::string_view name, const TROClassInfo& declared, const TROObject* obj,
                   int index = -1);
  // Fills ref: a new object when the stream holds one, else empty.
  void ReadObject(std::string_view name, const TROClassInfo& declared, TROObjectSlot& ref,
                  int index = -1);
  // Reads the published fields of an existing error (no lead-in).
  void ReadErrorFields(std::string_view name, TROObject& error);

  // What it reads at most; a message hands on its own (TROBinMessage).
  const platform::ReaderLimits& limits() const { return limits_; }
  void SetLimits(const platform::ReaderLimits& limits) { limits_ = limits; }

  // Typed forms for a value of C++ type T (plain types and TROPtr<S>).
  template <class T>
  void WriteValue(std::string_view name, const T& v) {
    Write(name, TypeInfoOf<T>(), detail::SlotAddress(const_cast<T&>(v)));
  }
  template <class T>
  void ReadValue(std::string_view name, T& v) {
    Read(name, TypeInfoOf<T>(), detail::SlotAddress(v));
  }

 protected:
  // False selects the wire's name order for properties.
  virtual bool DeclarationOrder() const { return false; }
  virtual std::string ArrayElementName() const { return "item"; }

  virtual void WriteInteger(std::string_view name, TOrdType ord, const void* value) = 0;
  virtual void WriteInt64(std::string_view name, int64_t value) = 0;
  virtual void WriteEnumerated(std::string_view name, const TTypeInfo& type, const void* value) = 0;
  virtual void WriteString(std::string_view name, const std::string& value) = 0;
  virtual void WriteWideString(std::string_view name, const std::u16string& value) = 0;
  virtual void WriteDateTime(std::string_view name, double value) = 0;
  virtual void WriteDouble(std::string_view name, TFloatType flt, const void* value) = 0;
  virtual void WriteVariant(std::string_view name, const Variant& value) = 0;
  // Writes the lead-in; answers whether the object's content follows.
  virtual bool BeginWriteObject(std::string_view name, const TROClassInfo& declared,
                                const TROObject* obj) = 0;
  virtual void EndWriteObject(std::string_view, const TROClassInfo&, const TROObject*) {}
  // The array walk; concrete forms add their own content after it.
  virtual void CustomWriteObject(std::string_view name, const TROObject& obj);

  virtual void ReadInteger(std::string_view name, TOrdType ord, void* value) = 0;
  virtual int64_t ReadInt64(std::string_view name) = 0;
  virtual void ReadEnumerated(std::string_view name, const TTypeInfo& type, void* value) = 0;
  virtual void ReadString(std::string_view name, std::string& value) = 0;
  virtual void ReadWideString(std::string_view name, std::u16string& value) = 0;
  virtual double ReadDateTime(std::string_view name) = 0;
  virtual void ReadDouble(std::string_view name, TFloatType flt, void* value) = 0;
  virtual Variant ReadVariant(std::string_view name) = 0;
  // Reads the lead-in and fills ref; answers whether content follows.
  virtual bool BeginReadObject(std::string_view name, const TROClassInfo& declared,
                               TROObjectSlot& ref) = 0;
  virtual void EndReadObject(std::string_view, const TROClassInfo&, TROObject&) {}
  virtual void CustomReadObject(std::string_view name, TROObject& obj);

  // Nesting of objects being read, limited against hostile input.
  int read_depth() const { return read_depth_; }

 private:
  void WriteProperties(const TROObject& obj);
  void ReadProperties(TROObject& obj);

  platform::ReaderLimits limits_;
  int read_depth_ = 0;
};

// "Type \"%s\" not supported".
[[noreturn]] void TypeNotSupported(std::string_view name);

}  // namespace orva::wire

#endif  // ORVA_WIRE_RO_SERIALIZER_H_
