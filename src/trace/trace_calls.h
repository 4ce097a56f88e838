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
};

// Indexed by TraceCall; entry 0 is no call.
constexpr CallDescription kCallDescriptions[kCallEnd] = {
    {"", {nullptr, nullptr, nullptr, nullptr}, false},
    {"ZEVORCommOpen", {"options", nullptr, nullptr, nullptr}, false},
    {"ZEVORCommClose", {nullptr, nullptr, nullptr, nullptr}, true},
    {"ZEVORCommInfo", {"length", nullptr, nullptr, nullptr}, false},
    {"ZEVORCommWriteCommand", {"length", nullptr, nullptr, "request"}, true},
    {"ZEVORCommWriteData", {"length", "port", nullptr, nullptr}, true},
    {"ZEVORCommReadData", {"length", "port", nullptr, nullptr}, true},
    {"ZEVORCommReadStatus", {"length", nullptr, nullptr, nullptr}, true},
    {"ZEVORCommSendData", {"length", "address", "unit", nullptr}, true},
    {"ZEVORCommReceiveData", {"length", "address", "unit", nullptr}, true},
    {"ZEVORCommSendControl", {"request", "value", nullptr, nullptr}, true},
    {"ZEVORCommResetTransportChannel", {nullptr, nullptr, nullptr, nullptr}, true},
    {"ZEVORCommGetConfig", {nullptr, nullptr, nullptr, nullptr}, true},
    {"ZEVORCommSetConfig", {nullptr, nullptr, nullptr, nullptr}, true},
};

}  // namespace trace
}  // namespace zevr

#endif
