// zevr_dll.cpp - loading ZEVRLINK.DLL and looking up its entries by name.
#include "zevr_dll.h"

#include <cstdio>

namespace {

ZevrDll loaded;

template <typename Entry>
void look_up(Entry& entry, const char* name) {
    entry = reinterpret_cast<Entry>(reinterpret_cast<uintptr_t>(GetProcAddress(loaded.module, name)));
}

}  // namespace

const char* const kZevrExportNames[14] = {
    "ZEVORCommOpen",       "ZEVORCommClose",       "ZEVORCommInfo",
    "ZEVORCommWriteCommand", "ZEVORCommWriteData", "ZEVORCommReadData",
    "ZEVORCommReadStatus", "ZEVORCommSendData",    "ZEVORCommReceiveData",
    "ZEVORCommSendControl", "ZEVORCommResetTransportChannel", "ZEVORCommGetConfig",
    "ZEVORCommSetConfig",  "DllMain",
};

bool ZevrDll::complete() const {
    return module && open && close && info && writeCommand && writeData && readData &&
           readStatus && sendData && receiveData && sendControl && resetTransportChannel &&
           getConfig && setConfig && dllMain;
}

bool load_zevr_dll() {
    // By file name only, as a program would: the system finds it beside the program.
    loaded.module = LoadLibraryA("ZEVRLINK.DLL");
    if (!loaded.module) {
        std::fprintf(stderr, "LoadLibraryA(ZEVRLINK.DLL) failed, error %lu\n", GetLastError());
        return false;
    }
    look_up(loaded.open, "ZEVORCommOpen");
    look_up(loaded.close, "ZEVORCommClose");
    look_up(loaded.info, "ZEVORCommInfo");
    look_up(loaded.writeCommand, "ZEVORCommWriteCommand");
    look_up(loaded.writeData, "ZEVORCommWriteData");
    look_up(loaded.readData, "ZEVORCommReadData");
    look_up(loaded.readStatus, "ZEVORCommReadStatus");
    look_up(loaded.sendData, "ZEVORCommSendData");
    look_up(loaded.receiveData, "ZEVORCommReceiveData");
    look_up(loaded.sendControl, "ZEVORCommSendControl");
    look_up(loaded.resetTransportChannel, "ZEVORCommResetTransportChannel");
    look_up(loaded.getConfig, "ZEVORCommGetConfig");
    look_up(loaded.setConfig, "ZEVORCommSetConfig");
    look_up(loaded.dllMain, "DllMain");
    return true;
}

void unload_zevr_dll() {
    if (loaded.module) FreeLibrary(loaded.module);
    loaded = ZevrDll();
}

const ZevrDll& zevr() { return loaded; }
