// result_codes.h - internal spelling of the public result codes and the
// error-out helpers every export uses.
#ifndef ZEVR_CORE_RESULT_CODES_H
#define ZEVR_CORE_RESULT_CODES_H

#include <stdint.h>

#include "zevrlink.h"

namespace zevr {
namespace core {

inline void clear_error_out(uint32_t* errorOut) {
    if (errorOut) *errorOut = 0;
}

inline void set_error_out(uint32_t* errorOut, uint32_t value) {
    if (errorOut) *errorOut = value;
}

// A required pointer was null: the error-out value names the channel.
inline int32_t missing_pointer(int32_t channel, uint32_t* errorOut) {
    set_error_out(errorOut, static_cast<uint32_t>(channel));
    return ZEVR_ERR_NULL_POINTER;
}

}  // namespace core
}  // namespace zevr

#endif
