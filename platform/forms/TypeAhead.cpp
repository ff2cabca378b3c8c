#include "platform/forms/TypeAhead.h"

#include "platform/rtl/Clock.h"
#include "platform/rtl/StringUtils.h"
#include "platform/win/Metrics.h"

namespace forms {

uint32_t TTypeAhead::Timeout() { return 2 * win::GetDoubleClickTime(); }

int TTypeAhead::Type(const String& typed, int current, int count, const std::function<String(int)>& textOf) {
  const uint32_t now = rtl::GetTickCount();
  if (prefix_.empty() || now - last_ > Timeout()) prefix_.clear();
  last_ = now;
  prefix_ += typed;
  if (count <= 0 || typed.empty()) return -1;
  const int from = current < 0 ? -1 : current;
  auto find = [&](const String& prefix, int start) {
    for (int k = 0; k < count; ++k) {
      const int i = ((start + k) % count + count) % count;
      if (rtl::StartsText(prefix, textOf(i))) return i;
    }
    return -1;
  };
  if (prefix_.size() == typed.size()) return find(prefix_, from + 1);
  if (const int i = find(prefix_, from < 0 ? 0 : from); i >= 0) return i;
  // "ccc" named no row: the same letter typed again steps to the next row
  // it begins.
  for (size_t at = 0; at < prefix_.size(); at += typed.size())
    if (prefix_.compare(at, typed.size(), typed) != 0) return -1;
  return find(typed, from + 1);
}

}  // namespace forms
