#pragma once
// A window's commands as a table: one row per value of the window's enumeration of commands,
// in the enumeration's order, so that a command's row is found by its number.

#include <array>
#include <cstddef>

namespace kv {

// True when the rows list every command once, in the order of the enumeration (a row names
// its command in `command`).
template <typename Row, std::size_t N>
constexpr bool inCommandOrder(const std::array<Row, N> &rows)
{
    for (std::size_t i = 0; i < N; ++i)
        if (static_cast<std::size_t>(rows[i].command) != i) return false;
    return true;
}

}  // namespace kv
