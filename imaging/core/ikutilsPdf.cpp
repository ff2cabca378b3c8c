/*
 * Turns a tree of PDF objects into PDF syntax on a stream. Containers write their children through
 * Write, which notes each child's offset before calling its WriteBody, so one call on the
 * outermost object emits the whole tree depth first. Dictionaries keep their entries in a vector,
 * so output follows insertion order, and a stream object refreshes its dictionary before writing
 * it.
 */
#include "imaging/core/ikutilsPdf.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "imaging/core/ikutilsStreams.h"
#include "platform/rtl/Format.h"

namespace imaging {

void TIKPDFRefObject::WriteBody(rtl::TStream& stream) {
  WriteText(stream, rtl::IntToStr(RefNumber) + " " + rtl::IntToStr(Generation) + " R");
}

void TIKPDFNumericObject::WriteBody(rtl::TStream& stream) {
  // Below 9e15 a double holds whole numbers exactly and the cast fits 64 bits. NaN and infinities
  // fail the first test and end up as 0.
  if (std::isfinite(Value) && Value == std::trunc(Value) && std::fabs(Value) < 9e15) {
    WriteText(stream, rtl::IntToStr(static_cast<int64_t>(Value)));
    return;
  }
  // PDF numbers have no exponent and always a point.
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", std::isfinite(Value) ? Value : 0.0);
  // Trailing zeros go, then a bare point: 1.5 prints as "1.500000" and leaves "1.5"; 0.0000001
  // prints as "0.000000" and leaves "0".
  String s = text;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  for (char& c : s)
    if (c == ',') c = '.';
  WriteText(stream, s);
}

void TIKPDFBooleanObject::WriteBody(rtl::TStream& stream) { WriteText(stream, Value ? "true" : "false"); }

void TIKPDFStringObject::WriteBody(rtl::TStream& stream) {
  // An unescaped parenthesis or backslash could change where the string ends or what it holds.
  // Other bytes, including those above 126, pass through unchanged.
  String out = "(";
  for (char c : Text) {
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\\': out += "\\\\"; break;
      default: out += c; break;
    }
  }
  WriteText(stream, out + ")");
}

void TIKPDFNameObject::WriteBody(rtl::TStream& stream) {
  String out = "/";
  for (char ch : Name) {
    const auto c = static_cast<uint8_t>(ch);
    // Outside "!" to "~", and the characters that would end the name or
    // start an escape, go as "#" and two hex digits.
    if (c < '!' || c > '~' || std::strchr("#/()<>[]{}%", c)) {
      // A space in "A B" gives "/A#20B".
      char hex[4];
      std::snprintf(hex, sizeof hex, "#%02X", c);
      out += hex;
    } else {
      out += ch;
    }
  }
  WriteText(stream, out);
}

void TIKPDFArrayObject::WriteBody(rtl::TStream& stream) {
  WriteText(stream, "[");
  for (const TIKPDFObjectPtr& item : Items) {
    item->Write(stream);
    WriteText(stream, " ");
  }
  WriteText(stream, "]");
}

TIKPDFDictionaryObject& TIKPDFDictionaryObject::Set(const String& key, TIKPDFObjectPtr value) {
  // A replaced value keeps its key's place in the output; the old object is destroyed, so pointers
  // from Find to it dangle.
  for (auto& item : Items)
    if (item.first == key) {
      item.second = std::move(value);
      return *this;
    }
  Items.emplace_back(key, std::move(value));
  return *this;
}

// An index past the end appends. Existing keys are not checked, and Find returns the first match.
void TIKPDFDictionaryObject::Insert(size_t index, const String& key, TIKPDFObjectPtr value) {
  Items.insert(Items.begin() + static_cast<std::ptrdiff_t>(std::min(index, Items.size())),
               std::make_pair(key, std::move(value)));
}

TIKPDFObject* TIKPDFDictionaryObject::Find(const String& key) const {
  for (const auto& item : Items)
    if (item.first == key) return item.second.get();
  return nullptr;
}

void TIKPDFDictionaryObject::WriteBody(rtl::TStream& stream) {
  WriteText(stream, "<< ");
  for (const auto& item : Items) {
    // Keys get the same "#" escaping as name values.
    TIKPDFNameObject(item.first).Write(stream);
    WriteText(stream, " ");
    item.second->Write(stream);
    WriteText(stream, "\n");
  }
  WriteText(stream, ">>");
}

TIKPDFStreamObject::TIKPDFStreamObject() { Dictionary.Set("Length", PdfNumber(0)); }

TIKPDFStreamObject::TIKPDFStreamObject(const void* data, int64_t length) : TIKPDFStreamObject() {
  const auto* p = static_cast<const uint8_t*>(data);
  // With a length of zero or less, the pointer is never read.
  if (length > 0) Data.assign(p, p + length);
}

void TIKPDFStreamObject::WriteBody(rtl::TStream& stream) {
  // Must precede the dictionary's write. The count covers Data alone, not the line breaks around
  // it.
  Dictionary.Set("Length", PdfNumber(static_cast<double>(Data.size())));
  Dictionary.Write(stream);
  WriteText(stream, "\nstream\n");
  if (!Data.empty()) stream.Write(Data.data(), static_cast<int64_t>(Data.size()));
  WriteText(stream, "\nendstream");
}

}  // namespace imaging
