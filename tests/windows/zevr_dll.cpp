// zevr_dll.cpp - loading ZEVRLINK.DLL and looking up its entries by name.
#include "zevr_dll.h"

#include <cstdio>

namespace {

// The one table behind this file's functions: load_zevr_dll() fills it and zevr() hands it out
// read-only. Until then its members are null and complete() is false.
ZevrDll loaded;

void* look_up(const char* name) { return reinterpret_cast<void*>(GetProcAddress(loaded.module, name)); }

}  // namespace

bool ZevrDll::complete() const {
#define ZEVR_ENTRY_FOUND(Name, result, member, parameters, arguments) &&member
    return module && dllMain ZEVR_EXPORTS(ZEVR_ENTRY_FOUND);
#undef ZEVR_ENTRY_FOUND
}

bool load_zevr_dll() {
    // By file name only, as a program would: the system finds it beside the program.
    loaded.module = LoadLibraryA("ZEVRLINK.DLL");
    if (!loaded.module) {
        std::fprintf(stderr, "LoadLibraryA(ZEVRLINK.DLL) failed, error %lu\n", GetLastError());
        return false;
    }
    zevr_find_entries(look_up, &loaded);
    loaded.dllMain = reinterpret_cast<decltype(loaded.dllMain)>(look_up("DllMain"));
    return true;
}

void unload_zevr_dll() {
    if (loaded.module) FreeLibrary(loaded.module);
    loaded = ZevrDll();
}

const ZevrDll& zevr() { return loaded; }
