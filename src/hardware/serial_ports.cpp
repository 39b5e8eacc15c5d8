// The serial ports as libserialport lists them. Only enumeration lives here:
// the DMX driver opens ports with termios itself.
#include <libserialport.h>

#include "hardware/hardware.h"
#include "logging/logger.h"

namespace orb::hardware {

namespace {

constexpr const char* kTarget = "orbelune_design::hardware";

SerialTransport transport_of(sp_transport t) {
    switch (t) {
    case SP_TRANSPORT_NATIVE: return SerialTransport::native;
    case SP_TRANSPORT_USB: return SerialTransport::usb;
    case SP_TRANSPORT_BLUETOOTH: return SerialTransport::bluetooth;
    }
    // Reached for a value outside the three cases. Such a port is not offered, since
    // build_device_list() keeps only USB ones.
    return SerialTransport::unknown;
}

}  // namespace

std::vector<SerialPortInfo> list_serial_ports() {
    std::vector<SerialPortInfo> out;
    sp_port** ports = nullptr;
    if (sp_list_ports(&ports) != SP_OK) {
        // The library allocates this text, so it is released below once the log message holds a
        // copy.
        char* text = sp_last_error_message();
        ORB_LOG_WARN(kTarget, std::string("Serial ports could not be listed: ") + (text ? text : "unknown failure"));
        sp_free_error_message(text);
        return out;
    }
    // The array ends with a null pointer; there is no separate count.
    for (sp_port** p = ports; *p; ++p) {
        const char* name = sp_get_port_name(*p);
        if (!name) continue;
        out.push_back({name, transport_of(sp_get_port_transport(*p))});
    }
    // Must come after the loop: the names belong to the ports, and out holds its own string
    // copies.
    sp_free_port_list(ports);
    return out;
}

}  // namespace orb::hardware
