// connection_name.h - from a connection name to a channel kind and device path.
#ifndef ZEVR_CORE_CONNECTION_NAME_H
#define ZEVR_CORE_CONNECTION_NAME_H

#include <stddef.h>
#include <stdint.h>

#include "core/shared_state.h"

namespace zevr {
namespace core {

struct ConnectionTarget {
    int32_t kind;
    bool claimPort;        // the port driver must be claimed once opened
    bool loadPortLibrary;  // open by loading the port access library
    char devicePath[kDevicePathSize];
};

// Finds the first keyword that occurs in name and formats its device path.
// False when no keyword occurs or no usable unit number follows it.
bool resolve_connection_name(const char* name, int32_t platformKind, ConnectionTarget* target);

// Reads a signed decimal as "%d" does: leading white space, an optional sign,
// digits. False when there are no digits or the value does not fit 32 bits.
bool parse_unit_number(const char* text, int32_t* value);

// True when path, read from anywhere (the region above all), is a device
// path that a USB pipe name formats: its prefix and a unit number exactly as
// "%d" writes it, within kDevicePathSize bytes.
bool is_usb_pipe_path(const char* path);

// Formats prefix followed by value in decimal into out (always terminated).
void format_device_path(char* out, size_t size, const char* prefix, int32_t value);

}  // namespace core
}  // namespace zevr

#endif
