// What waits to go to one window, in order: events and, in browser mode,
// answers. Shared by the desktop and browser mode. Events beyond the bound are
// dropped and answers never are, so a window that stops reading loses events,
// not memory. Not thread-safe: its owner locks or keeps it on one thread.
#pragma once
#ifndef ORB_MODULE_SHELL
#error "shell/window_queue.h is internal to the shell module"
#endif

#include <cstddef>
#include <deque>
#include <string>

namespace orb::shell {

inline constexpr std::size_t kMaxQueuedEvents = 20000;  // per window

class WindowQueue {
public:
    struct Item {
        std::string text;
        bool event = true;
    };
    enum class Pushed { queued, dropped_first, dropped };

    explicit WindowQueue(std::size_t max_events = kMaxQueuedEvents) : max_events_(max_events) {}

    // `dropped_first` for the first event dropped since events last left the
    // queue, so the owner can say so once.
    Pushed push_event(std::string text);
    void push_answer(std::string text) { items_.push_back({std::move(text), false}); }

    bool empty() const { return items_.empty(); }
    const Item& front() const { return items_.front(); }
    void pop_front();
    // Everything queued, in order; the queue is left empty.
    std::deque<Item> take();
    void clear() { take(); }

private:
    std::size_t max_events_;
    std::size_t events_ = 0;
    bool dropping_ = false;
    std::deque<Item> items_;
};

}  // namespace orb::shell
