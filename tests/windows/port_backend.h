// port_backend.h - the simulated port behind a "tovparallel" channel, seen
// from the tests: the test driver's \\.\LPTGATE0 on every platform class but
// the oldest, the stand-in LPTHELP.DLL on that one.
//
// The program learns which one its run is for from its command line:
// "--expect-windows=win95" means the library, "--expect-windows=nt40" the
// driver on NT 4.0; without it, the driver on the Windows Wine reports by
// default. The fixture checks that Wine reports the version the run is for.
//
// The library is looked for where a program's LoadLibraryA finds it: the
// win95 run has none beside the program, so each test makes one of the
// folders "lpthelp" (the stand-in), "noentry" (the stand-in without its
// entry) or the program's own (no library) the current folder for its open.
#ifndef ZEVR_TESTS_WINDOWS_PORT_BACKEND_H
#define ZEVR_TESTS_WINDOWS_PORT_BACKEND_H

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lpthelp.h"
#include "zevr_dll.h"
#include "zevrsim_control.h"

// The Windows version this run is set up for: "", "win95" or "nt40".
inline std::string expected_windows() {
    const std::string line = GetCommandLineA();
    const std::string flag = "--expect-windows=";
    const size_t at = line.find(flag);
    if (at == std::string::npos) return "";
    const size_t from = at + flag.size();
    return line.substr(from, line.find_first_of(" \"", from) - from);
}

inline bool library_route_run() { return expected_windows() == "win95"; }

// Whether Wine reports what the run expects (any version when it expects none).
inline ::testing::AssertionResult windows_version_is_expected() {
    const std::string expected = expected_windows();
    if (expected.empty()) return ::testing::AssertionSuccess();
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) return ::testing::AssertionFailure() << "GetVersionExA failed";
    const DWORD platform = expected == "win95" ? VER_PLATFORM_WIN32_WINDOWS : VER_PLATFORM_WIN32_NT;
    if (version.dwPlatformId == platform && version.dwMajorVersion == 4 && version.dwMinorVersion == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "expected " << expected << ", Wine reports platform "
                                         << version.dwPlatformId << " version " << version.dwMajorVersion << "."
                                         << version.dwMinorVersion;
}

inline std::string program_folder() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder = path;
    return folder.substr(0, folder.find_last_of('\\'));
}

// Makes a folder under the program's the current one while it lives ("" for
// the program's own).
class InFolder {
public:
    explicit InFolder(const std::string& name) {
        GetCurrentDirectoryA(sizeof before_, before_);
        const std::string folder = program_folder() + (name.empty() ? "" : "\\" + name);
        ok_ = SetCurrentDirectoryA(folder.c_str()) != 0;
    }
    ~InFolder() { SetCurrentDirectoryA(before_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    bool ok() const { return ok_; }

private:
    char before_[MAX_PATH] = {};
    bool ok_ = false;
};

// One request as the port received it.
struct PortRequest {
    uint32_t code;
    uint32_t inputSize;
    std::vector<uint8_t> input;  // its first bytes, at most 32
};

class PortBackend {
public:
    virtual ~PortBackend() = default;
    // Requests since the backend was made, oldest first.
    virtual std::vector<PortRequest> requests() = 0;
    // The next request of `code` after `skip` of them: answered with `status`,
    // answered leaving the caller's status in place, or failed with `error`.
    virtual void answer_status(uint32_t code, uint32_t skip, uint32_t status) = 0;
    virtual void leave_status(uint32_t code, uint32_t skip) = 0;
    virtual void fail(uint32_t code, uint32_t skip, uint32_t error) = 0;
    virtual uint8_t io(uint16_t port) = 0;
    virtual void set_io(uint16_t port, uint8_t value) = 0;
    // The 21 bytes of settings the port keeps.
    virtual std::vector<uint8_t> settings() = 0;
};

inline PortRequest port_request(const uint8_t* input, uint32_t code, uint32_t inputSize) {
    const uint32_t kept = inputSize < ZEVRSIM_PORT_LOG_BYTES ? inputSize : ZEVRSIM_PORT_LOG_BYTES;
    return PortRequest{code, inputSize, std::vector<uint8_t>(input, input + kept)};
}

class DriverPort : public PortBackend {
public:
    explicit DriverPort(HANDLE control) : control_(control) { start_ = state().requests; }

    std::vector<PortRequest> requests() override {
        const ZevrsimPortState now = state();
        const uint32_t count = now.requests - start_;
        std::vector<PortRequest> seen;
        EXPECT_LE(count, now.logged) << "more requests than the driver logs";
        for (uint32_t i = count < now.logged ? count : now.logged; i-- > 0;) {
            const ZevrsimPortLogEntry& entry = now.log[i];
            seen.push_back(port_request(entry.input, entry.code, entry.inputSize));
        }
        return seen;
    }
    void answer_status(uint32_t code, uint32_t skip, uint32_t status) override {
        EXPECT_EQ(zevrsim_port_status(control_, code, skip, 1, status), 0u);
    }
    void leave_status(uint32_t code, uint32_t skip) override {
        EXPECT_EQ(zevrsim_port_leave_status(control_, code, skip, 1), 0u);
    }
    void fail(uint32_t code, uint32_t skip, uint32_t error) override {
        EXPECT_EQ(zevrsim_port_fail(control_, code, skip, 1, error), 0u);
    }
    uint8_t io(uint16_t port) override {
        uint8_t value = 0;
        EXPECT_EQ(zevrsim_read_io(control_, port, &value, 1), 0u);
        return value;
    }
    void set_io(uint16_t port, uint8_t value) override { EXPECT_EQ(zevrsim_write_io(control_, port, &value, 1), 0u); }
    std::vector<uint8_t> settings() override {
        const ZevrsimPortState now = state();
        return std::vector<uint8_t>(now.settings, now.settings + sizeof now.settings);
    }

private:
    ZevrsimPortState state() {
        ZevrsimPortState now = {};
        EXPECT_EQ(zevrsim_port_state(control_, &now), 0u);
        return now;
    }

    HANDLE control_;
    uint32_t start_ = 0;
};

// The port inside the LPTHELP.DLL that the library loaded for the channel.
class LibraryPort : public PortBackend {
public:
    LibraryPort() {
        HMODULE module = GetModuleHandleA("LPTHELP.DLL");
        if (!module) return;
        auto access =
            reinterpret_cast<SimPortAccessFn>(reinterpret_cast<uintptr_t>(GetProcAddress(module, "SimPortAccess")));
        addScript_ = reinterpret_cast<SimPortAddScriptFn>(
            reinterpret_cast<uintptr_t>(GetProcAddress(module, "SimPortAddScript")));
        recent_ =
            reinterpret_cast<SimPortRecentFn>(reinterpret_cast<uintptr_t>(GetProcAddress(module, "SimPortRecent")));
        port_ = access ? access() : nullptr;
        if (port_) start_ = port_->requests;
    }
    bool found() const { return port_ && addScript_ && recent_; }
    const SimPort& port() const { return *port_; }

    std::vector<PortRequest> requests() override {
        std::vector<PortRequest> seen;
        const uint32_t count = port_->requests - start_;
        EXPECT_LE(count, uint32_t{SIM_PORT_LOG_SIZE}) << "more requests than the library logs";
        for (uint32_t i = count < SIM_PORT_LOG_SIZE ? count : SIM_PORT_LOG_SIZE; i-- > 0;) {
            const SimPortLogEntry* entry = recent_(i);
            if (!entry) break;
            seen.push_back(port_request(entry->input, entry->code, entry->inputSize));
        }
        return seen;
    }
    void answer_status(uint32_t code, uint32_t skip, uint32_t status) override { add({code, skip, 1, 0, status}); }
    void leave_status(uint32_t code, uint32_t skip) override { add({code, skip, 1, 0, SIM_PORT_LEAVE_STATUS}); }
    void fail(uint32_t code, uint32_t skip, uint32_t error) override { add({code, skip, 1, error, 0}); }
    uint8_t io(uint16_t port) override { return port_->io[port]; }
    void set_io(uint16_t port, uint8_t value) override { port_->io[port] = value; }
    std::vector<uint8_t> settings() override {
        return std::vector<uint8_t>(port_->settings, port_->settings + sizeof port_->settings);
    }

private:
    void add(const SimPortScript& script) { EXPECT_NE(addScript_(&script), 0) << "no free script slot"; }

    SimPort* port_ = nullptr;
    SimPortAddScriptFn addScript_ = nullptr;
    SimPortRecentFn recent_ = nullptr;
    uint32_t start_ = 0;
};

#endif
