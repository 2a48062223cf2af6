/*
 * Charges a script run's allocations against a byte limit and, when enough has been charged since
 * the last count, walks every root value to measure what the run really holds. charge() adds to
 * pending_ and calls measure() only when held plus pending would pass the limit, or when pending
 * reaches the larger of 16 MiB and the last held total. measure() counts each array and each long
 * string once, through a set of seen data pointers, and uses value_heap_bytes for each value's own
 * heap data.
 */
#include "script/interp/memory_meter.h"

#include "script/interp/interpreter.h"

#include <QSet>
#include <algorithm>
#include <vector>

namespace tolvane::script {

namespace {

constexpr std::size_t kMinRecount = 16u << 20;   // never count again before this much was charged
constexpr qsizetype kSharedString = 512;         // longer strings are counted once however often shared
constexpr std::size_t kStringOverhead = 32;

}  // namespace

std::size_t value_heap_bytes(const Value& v)
{
    if (v.is_string()) {
        const qsizetype n = v.string_value().capacity();
        return n > 0 ? std::size_t(n) * sizeof(QChar) + kStringOverhead : 0;
    }
    if (v.is_array()) {
        const ValueArray& a = *v.array();
        return sizeof(ValueArray) + a.items.capacity() * sizeof(Value) +
               (a.lower.capacity() + a.count.capacity()) * sizeof(int);
    }
    return 0;
}

void MemoryMeter::charge(std::size_t bytes)
{
    if (!limit_) return;
    if (bytes > limit_) throw LimitFault(QStringLiteral("Out of script memory"));
    pending_ += bytes;
    // With held_ at 100 MiB, no count runs until 100 MiB more is charged, unless the limit would
    // be passed first.
    if (held_ + pending_ <= limit_ && pending_ < std::max(kMinRecount, held_)) return;
    held_ = measure();
    // The new allocation is not yet reachable from the roots, so it stays pending on top of the
    // fresh count.
    pending_ = bytes;
    if (held_ + bytes > limit_) {
        // Clears pending so the refused bytes stay out of later charges.
        pending_ = 0;
        throw LimitFault(QStringLiteral("Out of script memory"));
    }
}

void MemoryMeter::charge_value(const Value& v)
{
    if (!limit_) return;
    if (v.is_string()) {
        // Short strings are not charged here; measure counts each copy of one where it finds it.
        if (v.string_value().size() >= kSharedString) charge(value_heap_bytes(v));
    } else if (v.is_array()) {
        charge(value_heap_bytes(v));
    }
}

std::size_t MemoryMeter::measure() const
{
    std::size_t total = 0;
    QSet<const void*> seen;
    // An explicit stack: arrays may nest as deep as a script makes them.
    std::vector<const ValueArray*> pending;
    auto count = [&](const Value& v) {
        if (v.is_string()) {
            const QString& s = v.string_value();
            // Only long strings are deduplicated by data pointer; shorter ones count once per
            // occurrence, even when shared.
            if (s.size() >= kSharedString) {
                if (seen.contains(s.constData())) return;
                seen.insert(s.constData());
            }
            total += value_heap_bytes(v);
        } else if (v.is_array()) {
            const ValueArray* a = v.array().get();
            if (seen.contains(a)) return;
            seen.insert(a);
            total += value_heap_bytes(v);
            pending.push_back(a);
        }
    };
    roots_([&](const Value& v) {
        // Each root's own slot counts here; array elements' slots are already inside the array's
        // items capacity.
        total += sizeof(Value);
        count(v);
        while (!pending.empty()) {
            const ValueArray* a = pending.back();
            pending.pop_back();
            for (const Value& item : a->items) count(item);
        }
    });
    return total;
}

}  // namespace tolvane::script
