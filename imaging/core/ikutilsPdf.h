#pragma once
// A small PDF object model that writes itself as PDF syntax: references,
// numbers, booleans, strings, names, arrays, dictionaries and streams.
// Containers own their elements; objects that stand on their own (numbered
// in a document) are reached from others through references.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "imaging/core/ikdefs.h"
#include "platform/rtl/Streams.h"

namespace imaging {

class TIKPDFObject {
public:
  virtual ~TIKPDFObject() = default;
  // Records the offset and writes the object's syntax.
  void Write(rtl::TStream& stream) {
    Offset = stream.Position();
    WriteBody(stream);
  }
  // 0 until registered in a document.
  int32_t Number = 0;
  // Where the object was last written.
  int64_t Offset = 0;

protected:
  virtual void WriteBody(rtl::TStream& stream) = 0;
};
using TIKPDFObjectPtr = std::unique_ptr<TIKPDFObject>;

class TIKPDFRefObject : public TIKPDFObject {
public:
  explicit TIKPDFRefObject(int32_t number, int32_t generation = 0) : RefNumber(number), Generation(generation) {}
  int32_t RefNumber, Generation;

protected:
  void WriteBody(rtl::TStream& stream) override;
};

class TIKPDFNumericObject : public TIKPDFObject {
public:
  explicit TIKPDFNumericObject(double value) : Value(value) {}
  double Value;

protected:
  void WriteBody(rtl::TStream& stream) override;
};

class TIKPDFBooleanObject : public TIKPDFObject {
public:
  explicit TIKPDFBooleanObject(bool value) : Value(value) {}
  bool Value;

protected:
  void WriteBody(rtl::TStream& stream) override;
};

class TIKPDFStringObject : public TIKPDFObject {
public:
  explicit TIKPDFStringObject(String text) : Text(std::move(text)) {}
  String Text;

protected:
  void WriteBody(rtl::TStream& stream) override;
};

class TIKPDFNameObject : public TIKPDFObject {
public:
  explicit TIKPDFNameObject(String name) : Name(std::move(name)) {}
  String Name;

protected:
  void WriteBody(rtl::TStream& stream) override;
};

class TIKPDFArrayObject : public TIKPDFObject {
public:
  TIKPDFArrayObject& Add(TIKPDFObjectPtr item) {
    Items.push_back(std::move(item));
    return *this;
  }
  std::vector<TIKPDFObjectPtr> Items;

protected:
  void WriteBody(rtl::TStream& stream) override;
};

class TIKPDFDictionaryObject : public TIKPDFObject {
public:
  // Replaces the value of a key it holds, else appends the pair.
  TIKPDFDictionaryObject& Set(const String& key, TIKPDFObjectPtr value);
  // Puts the pair at `index` (0: first).
  void Insert(size_t index, const String& key, TIKPDFObjectPtr value);
  TIKPDFObject* Find(const String& key) const;
  std::vector<std::pair<String, TIKPDFObjectPtr>> Items;

protected:
  void WriteBody(rtl::TStream& stream) override;
};

class TIKPDFStreamObject : public TIKPDFObject {
public:
  // Made with the entry "Length" 0, which writing replaces by the data's
  // length.
  TIKPDFStreamObject();
  TIKPDFStreamObject(const void* data, int64_t length);
  std::vector<uint8_t> Data;
  TIKPDFDictionaryObject Dictionary;

protected:
  void WriteBody(rtl::TStream& stream) override;
};

// Shorthands for building dictionaries.
inline TIKPDFObjectPtr PdfName(const String& name) { return std::make_unique<TIKPDFNameObject>(name); }
inline TIKPDFObjectPtr PdfNumber(double value) { return std::make_unique<TIKPDFNumericObject>(value); }
inline TIKPDFObjectPtr PdfRef(int32_t number) { return std::make_unique<TIKPDFRefObject>(number); }

}  // namespace imaging
