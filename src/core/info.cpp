// info.cpp - ZEVORCommInfo: the identification text.
#include <string.h>

#include "core/shared_state.h"
#include "zevrlink.h"

using namespace zevr::core;

extern "C" int32_t ZEVR_CALL ZEVORCommInfo(char* buffer, int32_t* length) {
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
