#pragma once
// Keeps the memory one script run holds within a total. Allocations that may
// be large (arrays, long strings) are charged before or right after they are
// made; when the charges since the last count reach the limit, or grow as
// large as what was held at that count, the meter counts again what the run
// really holds (its variables, walked from the roots it is given) and ends the
// run when that plus the new allocation is over the limit. Counting again
// only after as much was allocated as was held keeps the cost of the counts
// proportional to what the run allocates.

#include "core/value.h"

#include <cstddef>
#include <functional>

namespace tolvane::script {

class MemoryMeter {
public:
    // Calls `visit` once for every root value of the run.
    using Roots = std::function<void(const std::function<void(const Value&)>& visit)>;

    MemoryMeter(std::size_t limit_bytes, Roots roots) : limit_(limit_bytes), roots_(std::move(roots)) {}

    std::size_t limit() const { return limit_; }
    // Before (or right after) allocating about `bytes`; throws LimitFault
    // "Out of script memory" when the run would hold more than the limit.
    void charge(std::size_t bytes);
    // Charges what a new value holds beyond its own slot: a long string's
    // characters, an array's elements.
    void charge_value(const Value& v);
    // What the roots hold now, shared data counted once.
    std::size_t measure() const;

    // Bytes one array element takes.
    static constexpr std::size_t kElementBytes = sizeof(Value);

private:
    std::size_t limit_;  // 0: no limit
    Roots roots_;
    std::size_t held_ = 0;     // at the last count
    std::size_t pending_ = 0;  // charged since
};

// Bytes of a value's own heap data, not counting nested arrays' elements.
std::size_t value_heap_bytes(const Value& v);

}  // namespace tolvane::script
