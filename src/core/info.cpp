// info.cpp - ZEVORCommInfo: the identification text.
#include <string.h>

#include "core/shared_state.h"
#include "trace/trace_hook.h"
#include "zevrlink.h"

using namespace zevr::core;

namespace {

int32_t info(char* buffer, int32_t* length) {
    if (!buffer || !length) return ZEVR_ERR_NULL_POINTER;
    const SharedState& state = shared();
    // The text is kept terminated inside its 40 bytes, whoever wrote it.
    int32_t needed = 1;
    while (needed < static_cast<int32_t>(kIdentificationSize) && state.identification[needed - 1] != '\0') ++needed;
    int32_t count = needed;
    if (needed <= *length) {
        *length = needed;
    } else {
        count = *length;
    }
    if (count > 0) memcpy(buffer, state.identification, static_cast<size_t>(count));
    return ZEVR_OK;
}

void describe_info(zevr::trace::CallFacts& facts, char* /*buffer*/, int32_t* length) {
    // The count is the call's own only when it succeeded.
    if (facts.result() == ZEVR_OK) facts.arg(zevr::trace::kArgLength, static_cast<uint32_t>(*length));
}

}  // namespace

extern "C" int32_t ZEVR_CALL ZEVORCommInfo(char* buffer, int32_t* length) {
    return zevr::trace::traced<zevr::trace::kCallInfo, info, describe_info>(buffer, length);
}
