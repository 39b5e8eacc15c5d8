#pragma once
// The ids of devices that more than one module names: discovery lists them,
// the patch stores them, and the DMX module opens what they name.

namespace orb {

// A USB serial DMX interface: "serial-" and the port's path ("serial-/dev/ttyUSB0").
inline constexpr const char* kSerialIdPrefix = "serial-";
// The network DMX outputs and sources.
inline constexpr const char* kArtNetId = "artnet";
inline constexpr const char* kSacnId = "sacn";

}  // namespace orb
