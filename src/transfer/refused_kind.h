// refused_kind.h - what a framed transfer, a control request or a transport
// reset answers on a channel whose kind has no branch of its own.
#ifndef ZEVR_TRANSFER_REFUSED_KIND_H
#define ZEVR_TRANSFER_REFUSED_KIND_H

#include <stdint.h>

#include "core/channel_kind.h"
#include "zevrlink.h"

namespace zevr {
namespace transfer {

inline int32_t refused_kind(int32_t kind) {
    if (kind == core::kUsbReserved) return ZEVR_ERR_NOT_OFFERED;  // open and close only
    if (kind == core::kNoSuchChannel) return ZEVR_ERR_CHANNEL;
    return ZEVR_ERR_NAME_OR_KIND;
}

}  // namespace transfer
}  // namespace zevr

#endif
