// win32_native.h - conversions between the platform interface's plain types
// and the Win32 ones, shared by the files of the Win32 platform.
#ifndef ZEVR_WIN32_NATIVE_H
#define ZEVR_WIN32_NATIVE_H

#include <windows.h>

#include "platform/platform.h"

namespace zevr {
namespace platform {
namespace win32 {

// kInvalidHandle is all ones, the same bits as INVALID_HANDLE_VALUE.
inline HANDLE native(Handle handle) { return reinterpret_cast<HANDLE>(handle); }
inline Handle portable(HANDLE handle) { return reinterpret_cast<Handle>(handle); }

// A required pointer that is null fails the call with 87 before the system
// sees it: several of these functions would write through it.
inline bool refuse_null() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

}  // namespace win32
}  // namespace platform
}  // namespace zevr

// The records of zevrlink.h spell out the 32-bit Win32 layouts, so they are
// handed to the system as they are.
static_assert(sizeof(HANDLE) == sizeof(zevr::platform::Handle), "a handle is pointer-sized");
static_assert(sizeof(COMMTIMEOUTS) == sizeof(ZevrCommTimeouts), "COMMTIMEOUTS layout");
static_assert(sizeof(COMMPROP) == sizeof(ZevrCommProp), "COMMPROP layout");
static_assert(sizeof(COMMCONFIG) == sizeof(ZevrCommConfig), "COMMCONFIG layout");
static_assert(sizeof(DCB) == sizeof(ZevrDcb), "DCB layout");
static_assert(sizeof(COMSTAT) == sizeof(ZevrComStat), "COMSTAT layout");
static_assert(offsetof(COMMCONFIG, dcb) == offsetof(ZevrCommConfig, dcb), "COMMCONFIG layout");
static_assert(offsetof(COMMPROP, dwCurrentTxQueue) == offsetof(ZevrCommProp, currentTxQueue), "COMMPROP layout");

#endif  // ZEVR_WIN32_NATIVE_H
