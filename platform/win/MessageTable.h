#pragma once
// Message tables: a window procedure written as one named handler per
// message, listed in a table the procedure looks its message up in. The
// handler's shape is the procedure's own (a plain function for a window
// class or the default procedure, a member function for a control's
// message method), so one lookup serves them all.
#include <cstddef>

#include "platform/win/Types.h"

namespace win {

// One entry of a message table.
template <class Handler>
struct MessageEntry {
  UINT msg;
  Handler handle;
};

// Whether no message has two entries (the second would never be reached).
template <class Entry, std::size_t N>
constexpr bool DistinctMessages(const Entry (&table)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = i + 1; j < N; ++j)
      if (table[i].msg == table[j].msg) return false;
  return true;
}

// The entry of `msg` in `table`, or null when it has none.
template <class Entry, std::size_t N>
constexpr const Entry* FindMessageEntry(const Entry (&table)[N], UINT msg) {
  for (const Entry& entry : table)
    if (entry.msg == msg) return &entry;
  return nullptr;
}

}  // namespace win
