// library_win32.cpp - ZEVRLINK.DLL loaded when a command first needs it: the
// exports this program calls are defined here and go to the DLL's own,
// found by name with the public header's types.
#include <windows.h>

#include <stdio.h>

#include "library.h"
#include "load_failure_win32.h"
#include "win32_text.h"
#include "zevrlink.h"

namespace {

struct Entries {
    PFN_ZEVORCommOpen open;
    PFN_ZEVORCommClose close;
    PFN_ZEVORCommInfo info;
    PFN_ZEVORCommWriteCommand writeCommand;
    PFN_ZEVORCommWriteData writeData;
    PFN_ZEVORCommReadData readData;
    PFN_ZEVORCommReadStatus readStatus;
    PFN_ZEVORCommSendData sendData;
    PFN_ZEVORCommReceiveData receiveData;
    PFN_ZEVORCommSendControl sendControl;
    PFN_ZEVORCommResetTransportChannel resetTransport;
    PFN_ZEVORCommGetConfig getConfig;
    PFN_ZEVORCommSetConfig setConfig;
};

Entries g_entries;
bool g_loaded = false;

template <typename Entry>
bool find(HMODULE dll, const char* name, Entry* entry, std::string* missing) {
    *entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    if (!*entry && missing->empty()) *missing = name;
    return *entry != nullptr;
}

// main loads the library before a command that calls it; this is the
// fallback should a call come first.
const Entries& entries() {
    std::string reason;
    if (!cli::load_library(&reason)) {
        fprintf(stderr, "zevrlink: %s\n", reason.c_str());
        ExitProcess(1);
    }
    return g_entries;
}

}  // namespace

namespace cli {

bool load_library(std::string* reason) {
    if (g_loaded) return true;
    // The search a program's import of the DLL makes: beside the program first.
    HMODULE dll = LoadLibraryW(L"ZEVRLINK.DLL");
    if (!dll) {
        *reason = load_failure_text(GetLastError());
        return false;
    }
    Entries found = {};
    std::string missing;
    find(dll, "ZEVORCommOpen", &found.open, &missing);
    find(dll, "ZEVORCommClose", &found.close, &missing);
    find(dll, "ZEVORCommInfo", &found.info, &missing);
    find(dll, "ZEVORCommWriteCommand", &found.writeCommand, &missing);
    find(dll, "ZEVORCommWriteData", &found.writeData, &missing);
    find(dll, "ZEVORCommReadData", &found.readData, &missing);
    find(dll, "ZEVORCommReadStatus", &found.readStatus, &missing);
    find(dll, "ZEVORCommSendData", &found.sendData, &missing);
    find(dll, "ZEVORCommReceiveData", &found.receiveData, &missing);
    find(dll, "ZEVORCommSendControl", &found.sendControl, &missing);
    find(dll, "ZEVORCommResetTransportChannel", &found.resetTransport, &missing);
    find(dll, "ZEVORCommGetConfig", &found.getConfig, &missing);
    find(dll, "ZEVORCommSetConfig", &found.setConfig, &missing);
    if (!missing.empty()) {
        wchar_t path[MAX_PATH];
        const DWORD length = GetModuleFileNameW(dll, path, MAX_PATH);
        *reason = (length > 0 && length < MAX_PATH ? from_wide(path, length) : std::string("ZEVRLINK.DLL")) +
                  " has no " + missing + ": it is no ZEVRLINK.DLL this program can use";
        FreeLibrary(dll);
        return false;
    }
    g_entries = found;
    g_loaded = true;
    return true;
}

}  // namespace cli

extern "C" int32_t ZEVR_CALL ZEVORCommOpen(const char* name, const uint8_t* options, uint32_t* errorOut) {
    return entries().open(name, options, errorOut);
}

extern "C" int32_t ZEVR_CALL ZEVORCommClose(int32_t channel, void* reserved, uint32_t* errorOut) {
    return entries().close(channel, reserved, errorOut);
}

extern "C" int32_t ZEVR_CALL ZEVORCommInfo(char* buffer, int32_t* length) { return entries().info(buffer, length); }

extern "C" int32_t ZEVR_CALL ZEVORCommWriteCommand(int32_t channel, const int32_t* request, void* buffer,
                                                   uint32_t length, uint32_t* errorOut) {
    return entries().writeCommand(channel, request, buffer, length, errorOut);
}

extern "C" int32_t ZEVR_CALL ZEVORCommWriteData(int32_t channel, const uint16_t* portAddress, const void* buffer,
                                                uint32_t length, uint32_t* errorOut) {
    return entries().writeData(channel, portAddress, buffer, length, errorOut);
}

extern "C" int32_t ZEVR_CALL ZEVORCommReadData(int32_t channel, const uint16_t* portAddress, void* buffer,
                                               uint32_t length, uint32_t* errorOut) {
    return entries().readData(channel, portAddress, buffer, length, errorOut);
}

extern "C" int32_t ZEVR_CALL ZEVORCommReadStatus(int32_t channel, void* reserved, void* buffer, uint32_t length,
                                                 uint32_t* errorOut) {
    return entries().readStatus(channel, reserved, buffer, length, errorOut);
}

extern "C" int32_t ZEVR_CALL ZEVORCommSendData(int32_t channel, void* reserved, const void* buffer, uint32_t length,
                                               uint32_t address, uint32_t unitSize, void* status,
                                               int32_t* statusLength, uint32_t* errorOut) {
    return entries().sendData(channel, reserved, buffer, length, address, unitSize, status, statusLength, errorOut);
}

extern "C" int32_t ZEVR_CALL ZEVORCommReceiveData(int32_t channel, void* reserved, void* buffer, uint32_t length,
                                                  uint32_t address, uint32_t unitSize, void* status,
                                                  int32_t* statusLength, uint32_t* errorOut) {
    return entries().receiveData(channel, reserved, buffer, length, address, unitSize, status, statusLength,
                                 errorOut);
}

extern "C" int32_t ZEVR_CALL ZEVORCommSendControl(int32_t channel, int32_t request, const uint32_t* value,
                                                  void* reserved, void* reply, int32_t* replyLength,
                                                  uint32_t* errorOut) {
    return entries().sendControl(channel, request, value, reserved, reply, replyLength, errorOut);
}

extern "C" int32_t ZEVR_CALL ZEVORCommResetTransportChannel(int32_t channel, void* reserved, uint32_t* errorOut) {
    return entries().resetTransport(channel, reserved, errorOut);
}

extern "C" int32_t ZEVR_CALL ZEVORCommGetConfig(int32_t channel, void* reserved, void* config, void* reserved2,
                                                uint32_t* errorOut) {
    return entries().getConfig(channel, reserved, config, reserved2, errorOut);
}

extern "C" int32_t ZEVR_CALL ZEVORCommSetConfig(int32_t channel, void* reserved, void* config, void* reserved2,
                                                uint32_t* errorOut) {
    return entries().setConfig(channel, reserved, config, reserved2, errorOut);
}
