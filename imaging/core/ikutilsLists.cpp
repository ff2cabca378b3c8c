/*
 * Stores equally sized items back to back in a byte vector, adds range settings for lists of
 * doubles and integers, and measures how far a point lies from a line or segment. Changes of
 * length go through SetCount or Delete, which keep count_ in step with the bytes and set the
 * change bit.
 */
#include "imaging/core/ikutilsLists.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace imaging {

// A negative count is taken as 0, and added items start as zero bytes. Unlike Clear, SetCount(0)
// leaves the change bit set.
void TIKList::SetCount(int32_t count) {
  count = std::max(count, 0);
  items_.resize(static_cast<size_t>(count) * static_cast<size_t>(itemSize_));
  if (count == 0) items_.shrink_to_fit();
  count_ = count;
  changed_ |= 1;
}

void TIKList::Delete(int32_t index) {
  if (index < 0 || index >= count_) return;
  const auto at = items_.begin() + static_cast<int64_t>(index) * itemSize_;
  items_.erase(at, at + itemSize_);
  --count_;
  changed_ |= 1;
}

void TIKList::Clear() {
  items_.clear();
  items_.shrink_to_fit();
  count_ = 0;
  changed_ = 0;
}

void TIKList::Assign(const TIKList* source) {
  if (!source || source == this) return;
  items_ = source->items_;
  count_ = source->count_;
  itemSize_ = source->itemSize_;
  changed_ = source->changed_;
}

// The item must not lie inside this list: SetCount can move the storage before the bytes are
// copied.
int32_t TIKList::Add(const void* item) {
  SetCount(count_ + 1);
  std::memcpy(ItemAddress(count_ - 1), item, static_cast<size_t>(itemSize_));
  return count_ - 1;
}

// The item size is set again because Assign may have replaced it with the source's.
void TIKDoubleList::Clear() {
  TIKList::Clear();
  SetItemSize(sizeof(double));
  RangeMin = RangeMax = RangeStep = CurrentValue = 0;
}

void TIKDoubleList::Assign(const TIKList* source) {
  TIKList::Assign(source);
  // The cast yields null for a null source or another list type, and the range fields then keep
  // their values.
  if (const auto* list = dynamic_cast<const TIKDoubleList*>(source)) {
    RangeMin = list->RangeMin;
    RangeMax = list->RangeMax;
    RangeStep = list->RangeStep;
    CurrentValue = list->CurrentValue;
  }
}

void TIKIntegerList::Clear() {
  TIKList::Clear();
  SetItemSize(sizeof(int32_t));
  RangeMin = RangeMax = RangeStep = CurrentValue = 0;
}

void TIKIntegerList::Assign(const TIKList* source) {
  TIKList::Assign(source);
  if (const auto* list = dynamic_cast<const TIKIntegerList*>(source)) {
    RangeMin = list->RangeMin;
    RangeMax = list->RangeMax;
    RangeStep = list->RangeStep;
    CurrentValue = list->CurrentValue;
  }
}

// Divides the cross product by the line's length: for (0,5) and the line (0,0)-(10,0) that is 50 /
// 10 = 5. The two line points must differ, or the divisor is 0.
double DistanceToLine(int32_t px, int32_t py, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // In 64 bits: far points must give their distance, not an overflow.
  const int64_t numerator =
      std::llabs(int64_t{px} * (int64_t{y1} - y2) + (int64_t{x2} - x1) * py + int64_t{x1} * y2 - int64_t{x2} * y1);
  const double dy = static_cast<double>(int64_t{y1} - y2);
  const double dx = static_cast<double>(int64_t{x2} - x1);
  return static_cast<double>(numerator) / std::sqrt(dy * dy + dx * dx);
}

double DistanceToSegment(int32_t px, int32_t py, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  constexpr double kFar = 1000000;
  constexpr int64_t kLimit = 45000;
  const auto distance = [](int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    const double dx = static_cast<double>(ax - bx), dy = static_cast<double>(ay - by);
    return std::sqrt(dx * dx + dy * dy);
  };
  const double d1 = distance(px, py, x1, y1);
  // A segment of no length would make the division for t one by zero.
  if (x1 == x2 && y1 == y2) return d1;
  const double sx = static_cast<double>(int64_t{x2} - x1), sy = static_cast<double>(int64_t{y2} - y1);
  // t is the projection's place along the segment, 0 at the first end and 1 at the second. For
  // (13,4) and (0,0)-(10,0) it is 1.3, so the distance is taken to (10,0) and is 5.
  const double t = (sy * (static_cast<double>(py) - y1) + (static_cast<double>(px) - x1) * sx) / (sx * sx + sy * sy);
  if (t > 1) {
    if (std::llabs(int64_t{px} - x2) <= kLimit && std::llabs(int64_t{py} - y2) <= kLimit)
      return distance(px, py, x2, y2);
    return kFar;
  }
  if (t >= 0) return DistanceToLine(px, py, x1, y1, x2, y2);
  if (std::llabs(int64_t{x1} - px) <= kLimit && std::llabs(int64_t{y1} - py) <= kLimit) return d1;
  return kFar;
}

bool DetectMmx() {
#if defined(__x86_64__) || defined(__i386__)
  // This builtin exists only for x86 targets, hence the fixed answer for others.
  return __builtin_cpu_supports("mmx");
#else
  return false;
#endif
}

}  // namespace imaging
