/*
 * Counts events apart from answers, so that the bound applies to events alone.
 */
#include "shell/window_queue.h"

namespace orb::shell {

WindowQueue::Pushed WindowQueue::push_event(std::string text) {
    if (events_ >= max_events_) {
        bool first = !dropping_;
        dropping_ = true;
        return first ? Pushed::dropped_first : Pushed::dropped;
    }
    ++events_;
    items_.push_back({std::move(text), true});
    return Pushed::queued;
}

void WindowQueue::pop_front() {
    // Only an event that leaves makes room under the bound, so only then does the next drop count
    // as a first one again.
    if (items_.front().event) {
        --events_;
        dropping_ = false;
    }
    items_.pop_front();
}

std::deque<WindowQueue::Item> WindowQueue::take() {
    std::deque<Item> out;
    out.swap(items_);
    events_ = 0;
    dropping_ = false;
    return out;
}

}  // namespace orb::shell
