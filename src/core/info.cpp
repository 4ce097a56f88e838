// info.cpp - ZEVORCommInfo: the identification text.
#include <string.h>

#include "core/shared_state.h"
#include "trace/trace_hook.h"
#include "zevrlink.h"

using namespace zevr::core;

namespace {

int32_t info(char* buffer, int32_t* length) {
    if (!buffer || !length) return ZEVR_ERR_NULL_POINTER;
    // Any process may write the region: the text is taken once, and ends
    // within its 40 bytes, with a terminator of our own where it had none.
    char text[kIdentificationSize];
    memcpy(text, shared().identification, sizeof(text));
    text[kIdentificationSize - 1] = '\0';
    const int32_t needed = static_cast<int32_t>(strlen(text)) + 1;
    int32_t count = needed;
    if (needed <= *length) {
        *length = needed;
    } else {
        count = *length;
    }
    if (count > 0) memcpy(buffer, text, static_cast<size_t>(count));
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
