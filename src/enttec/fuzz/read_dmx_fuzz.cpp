// libFuzzer target for the driver's reader: read_dmx runs over whatever
// bytes the input holds, as if they arrived from the interface. The first
// input byte, when not zero, makes every k-th read time out (without using
// up a byte), so partly read messages get abandoned at every possible point.
//
// Checked on every packet: it is at most 513 values long, and the bytes the
// call used end with exactly 7E 05 <N> <status> <start code> <values> E7.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "enttec/enttec.h"

namespace {

using orb::enttec::EnttecDevice;
using orb::enttec::Port;

class ScriptedPort final : public Port {
public:
    ScriptedPort(const uint8_t* data, size_t size, size_t time_out_every, size_t* position)
        : data_(data), size_(size), every_(time_out_every), pos_(position) {}

    std::optional<uint8_t> read_byte() override {
        if (every_ && ++reads_ % every_ == 0) return std::nullopt;
        if (*pos_ >= size_) return std::nullopt;
        return data_[(*pos_)++];
    }
    orb::Result<void> write_all(std::span<const uint8_t>) override { return {}; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t every_;
    size_t* pos_;
    size_t reads_ = 0;
};

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t every = data[0];
    const uint8_t* wire = data + 1;
    const size_t wire_size = size - 1;
    size_t pos = 0;
    EnttecDevice device(std::make_unique<ScriptedPort>(wire, wire_size, every, &pos));

    size_t idle_calls = 0;
    while (idle_calls < 2) {
        const size_t before = pos;
        auto packet = device.read_dmx();
        idle_calls = pos == before ? idle_calls + 1 : 0;
        if (!packet) continue;

        const size_t m = packet->size();
        check(m <= 513);
        check(pos >= 6 && wire[pos - 1] == 0xE7);
        if (m > 0) {
            check(pos >= m + 7);
            const uint8_t* frame = wire + pos - (m + 7);
            check(frame[0] == 0x7E && frame[1] == 0x05);
            check(static_cast<size_t>(frame[2] | (frame[3] << 8)) == m + 2);
            check(std::equal(packet->begin(), packet->end(), frame + 6));
        } else {
            // N = 1 or 2: status (and start code) only.
            auto framed = [&](size_t n) {
                if (pos < n + 5) return false;
                const uint8_t* frame = wire + pos - (n + 5);
                return frame[0] == 0x7E && frame[1] == 0x05 && frame[2] == n && frame[3] == 0;
            };
            check(framed(1) || framed(2));
        }
    }
    return 0;
}
