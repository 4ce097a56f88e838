// trace_calls.h - what a trace record says about each export: its number in
// the record and the meaning of the argument words it fills. Shared by the
// recorder in the library and the programs that show the records.
#ifndef ZEVR_TRACE_TRACE_CALLS_H
#define ZEVR_TRACE_TRACE_CALLS_H

#include <stdint.h>

namespace zevr {
namespace trace {

enum TraceCall : uint16_t {
    kCallOpen = 1,
    kCallClose,
    kCallInfo,
    kCallWriteCommand,
    kCallWriteData,
    kCallReadData,
    kCallReadStatus,
    kCallSendData,
    kCallReceiveData,
    kCallSendControl,
    kCallResetTransport,
    kCallGetConfig,
    kCallSetConfig,
    kCallEnd,
};

// Argument words of a record (TraceRecord::args).
constexpr uint32_t kArgLength = 0;   // byte count; the option byte of an open; the request of a control
constexpr uint32_t kArgAddress = 1;  // target address; the port address; the value of a serial control
constexpr uint32_t kArgUnit = 2;     // unit size of a framed transfer
constexpr uint32_t kArgRequest = 3;  // the serial request of a command write

struct CallDescription {
    const char* name;           // the export's name
    const char* args[4];        // the name of each argument word, null when unused
    bool takesChannel;
    uint8_t signedArgs;         // a bit for each word the export takes as an int32_t
};

constexpr uint8_t signed_word(uint32_t word) { return static_cast<uint8_t>(1u << word); }

// Indexed by TraceCall; entry 0 is no call.
constexpr CallDescription kCallDescriptions[kCallEnd] = {
    {"", {nullptr, nullptr, nullptr, nullptr}, false, 0},
    {"ZEVORCommOpen", {"options", nullptr, nullptr, nullptr}, false, 0},
    {"ZEVORCommClose", {nullptr, nullptr, nullptr, nullptr}, true, 0},
    {"ZEVORCommInfo", {"length", nullptr, nullptr, nullptr}, false, signed_word(kArgLength)},
    {"ZEVORCommWriteCommand", {"length", nullptr, nullptr, "request"}, true, signed_word(kArgRequest)},
    {"ZEVORCommWriteData", {"length", "port", nullptr, nullptr}, true, 0},
    {"ZEVORCommReadData", {"length", "port", nullptr, nullptr}, true, 0},
    {"ZEVORCommReadStatus", {"length", nullptr, nullptr, nullptr}, true, 0},
    {"ZEVORCommSendData", {"length", "address", "unit", nullptr}, true, 0},
    {"ZEVORCommReceiveData", {"length", "address", "unit", nullptr}, true, 0},
    {"ZEVORCommSendControl", {"request", "value", nullptr, nullptr}, true, signed_word(kArgLength)},
    {"ZEVORCommResetTransportChannel", {nullptr, nullptr, nullptr, nullptr}, true, 0},
    {"ZEVORCommGetConfig", {nullptr, nullptr, nullptr, nullptr}, true, 0},
    {"ZEVORCommSetConfig", {nullptr, nullptr, nullptr, nullptr}, true, 0},
};

}  // namespace trace
}  // namespace zevr

#endif
