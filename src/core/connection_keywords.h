// connection_keywords.h - the keywords of connection names: the kind each
// opens and how its unit number becomes a device path. The library resolves
// names by it; the tool names kinds, probes units and writes its help by it.
#ifndef ZEVR_CORE_CONNECTION_KEYWORDS_H
#define ZEVR_CORE_CONNECTION_KEYWORDS_H

#include "core/channel_kind.h"

namespace zevr {
namespace core {

// How the number after a keyword makes the device's unit.
enum class UnitRule {
    kPlain,    // the unit is the number
    kPlusOne,  // the unit is the number plus one (serial-0 is COM1)
    kNone,     // the keyword takes no number
};

struct ConnectionKeyword {
    const char* text;
    int32_t kind;
    UnitRule unit;
    const char* pathPrefix;  // the device path before the unit; for serial names, below unit 10
};

// Tested in this order; the first that occurs anywhere in the name decides.
// The unit number is read right after the keyword's own length.
constexpr ConnectionKeyword kConnectionKeywords[] = {
    {"serial-", kSerial, UnitRule::kPlusOne, "COM"},
    {"tovusb-", kUsbPipe, UnitRule::kPlain, "\\\\.\\usbqa-"},
    {"rixusb-", kUsbPipe, UnitRule::kPlain, "\\\\.\\usbqa-"},
    {"kalmusb-", kUsbPipe, UnitRule::kPlain, "\\\\.\\usbqb-"},
    {"nepusb-", kUsbPipe, UnitRule::kPlain, "\\\\.\\usbqc-"},
    {"tovparallel", kPortDriver, UnitRule::kNone, nullptr},
    {"parallel-", kLptFile, UnitRule::kPlusOne, "LPT"},
    {"wexusb-", kUsbReserved, UnitRule::kPlain, "\\\\.\\usbqd-"},
};

}  // namespace core
}  // namespace zevr

#endif
