// zevr_dll.h - ZEVRLINK.DLL as a program sees it: loaded by file name, every
// entry looked up by its exported name.
#ifndef ZEVR_TESTS_WINDOWS_ZEVR_DLL_H
#define ZEVR_TESTS_WINDOWS_ZEVR_DLL_H

#include <windows.h>

#include <gtest/gtest.h>

#include "export_entries.h"

// The exports, and DllMain.
struct ZevrDll : ZevrExportEntries {
    HMODULE module = nullptr;
    BOOL(WINAPI* dllMain)(HINSTANCE, DWORD, LPVOID) = nullptr;

    // True when the DLL loaded and every entry was found.
    bool complete() const;
};

// Loads ZEVRLINK.DLL from the program's folder; false (and the reason on
// stderr) when the file does not load.
bool load_zevr_dll();
// Lets go of it: its detach runs, and the shared region goes with the last
// process that has it loaded. load_zevr_dll() loads it again.
void unload_zevr_dll();
const ZevrDll& zevr();

// The exported names, in no particular order.
#define ZEVR_EXPORT_NAME(Name, result, member, parameters, arguments) "ZEVORComm" #Name,
inline constexpr const char* kZevrExportNames[] = {ZEVR_EXPORTS(ZEVR_EXPORT_NAME) "DllMain"};
#undef ZEVR_EXPORT_NAME

// Base of every test that calls into the DLL.
class ZevrTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(zevr().complete()) << "ZEVRLINK.DLL lacks entries"; }
};

// An open channel of this process, closed when the test ends however it ends.
struct Channel {
    explicit Channel(const char* name) { number = zevr().open(name, nullptr, &error); }
    ~Channel() {
        if (number >= 0) zevr().close(number, nullptr, nullptr);
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    // Closes now; the close's result.
    int32_t close() {
        int32_t result = zevr().close(number, nullptr, &error);
        number = -1;
        return result;
    }

    int32_t number = -1;
    uint32_t error = 0;
};

#endif
