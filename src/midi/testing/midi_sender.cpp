// A MIDI source for end-to-end tests and the trigger benchmark: a JACK MIDI
// output port named CLIENT:PORT that sends what it reads from standard input,
// one message per line as hex bytes ("90 3c 64"). Prints "ready" once the
// port exists; ends at the end of its input.
//   orb_midi_sender CLIENT PORT
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <RtMidi.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CLIENT PORT\n", argv[0]);
        return 2;
    }
    try {
        RtMidiOut out(RtMidi::UNIX_JACK, argv[1]);
        out.openVirtualPort(argv[2]);
        std::printf("ready\n");
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream in(line);
            std::vector<unsigned char> bytes;
            unsigned value = 0;
            while (in >> std::hex >> value) bytes.push_back(static_cast<unsigned char>(value));
            if (!bytes.empty()) out.sendMessage(&bytes);
            std::printf("sent\n");
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
