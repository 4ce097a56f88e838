// export_entries.h - the exports of a loaded ZEVRLINK.DLL as a table of
// function pointers, one member for each row of exports.h, and their look-up
// by name: for the programs that load the DLL rather than link it. Outside
// the library's namespace, as the tests name their loaded DLL zevr().
#ifndef ZEVR_EXPORT_ENTRIES_H
#define ZEVR_EXPORT_ENTRIES_H

#include "exports.h"
#include "zevrlink.h"

struct ZevrExportEntries {
#define ZEVR_ENTRY_MEMBER(Name, result, member, parameters, arguments) PFN_ZEVORComm##Name member = nullptr;
    ZEVR_EXPORTS(ZEVR_ENTRY_MEMBER)
#undef ZEVR_ENTRY_MEMBER
};

// Fills every entry with find(name), which gives the named export's address
// or null; the name of the first export it did not find, null when none.
template <typename Find>
const char* zevr_find_entries(Find find, ZevrExportEntries* entries) {
    const char* missing = nullptr;
#define ZEVR_FIND_ENTRY(Name, result, member, parameters, arguments)                  \
    entries->member = reinterpret_cast<PFN_ZEVORComm##Name>(find("ZEVORComm" #Name)); \
    if (!entries->member && !missing) missing = "ZEVORComm" #Name;
    ZEVR_EXPORTS(ZEVR_FIND_ENTRY)
#undef ZEVR_FIND_ENTRY
    return missing;
}

#endif
