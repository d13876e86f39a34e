// A lock-free ring between one producing and one consuming thread, of fixed size: the audio
// thread hands events to the main thread on it without allocating, locking or waiting.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Holds up to `capacity` items (a power of two). A push onto a full ring drops the new item and
// counts it; the items already waiting keep their order. One thread pushes, one other pops.
template <typename Item, uint32_t capacity> class EventRing {
    static_assert(capacity >= 2 && (capacity & (capacity - 1)) == 0);

public:
    // The producing thread; real-time safe. False, and counted, when the ring is full.
    bool push(const Item& item) {
        const uint32_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == capacity) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        items_[tail & (capacity - 1)] = item;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    // The consuming thread. False when nothing waits.
    bool pop(Item& item) {
        const uint32_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        item = items_[head & (capacity - 1)];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    // Items dropped because the ring was full; any thread.
    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    std::array<Item, capacity> items_{};
    std::atomic<uint32_t> head_{0}; // the next item to pop; written by the consumer
    std::atomic<uint32_t> tail_{0}; // the next free place; written by the producer
    std::atomic<uint64_t> dropped_{0};
};
