// Fault injection on the stand-in (faults.cpp): faults that fire once, n
// times or always after skipping, limited to a code or a path; what a failed
// call moves; and every call made to fail.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "device_paths.h"
#include "standin_fixture.h"

namespace zevr {
namespace standin_test {
namespace {

TEST_F(StandIn, FaultsFailOnceNTimesOrAlwaysAfterSkipping) {
    si::add_usb_tool(kUsbToolPath, 16);
    struct Case {
        uint32_t count;
        uint32_t skip;
        const char* pattern;  // per call: o = opens, x = fails
    };
    for (const Case& c : {Case{1, 0, "xooooo"}, Case{3, 0, "xxxooo"}, Case{si::kAlways, 0, "xxxxxx"},
                          Case{2, 2, "ooxxoo"}, Case{si::kAlways, 4, "ooooxx"}}) {
        si::clear_faults();
        int id = si::fail(Call::CreateFile, 1234, c.count, c.skip);
        std::string got;
        for (size_t i = 0; i < strlen(c.pattern); ++i) {
            pf::Handle h = open_path(kUsbToolPath);
            got += h == pf::kInvalidHandle ? 'x' : 'o';
            if (h == pf::kInvalidHandle) {
                EXPECT_EQ(pf::last_error(), 1234u);
            } else {
                pf::close_handle(h);
            }
        }
        EXPECT_EQ(got, c.pattern) << "count " << c.count << " skip " << c.skip;
        EXPECT_EQ(si::fault_fired(id), static_cast<uint32_t>(std::count(got.begin(), got.end(), 'x')));
    }
}

TEST_F(StandIn, FaultsCanBeLimitedToOneCodeOrOnePath) {
    si::add_usb_tool(kUsbToolPath, 16);
    si::add_usb_tool(kSecondUsbToolPath, 16);
    pf::Handle a = open_path(kUsbToolPath);
    pf::Handle b = open_path(kSecondUsbToolPath);
    uint32_t selector = 7, returned = 0;
    uint8_t status[8];

    si::fail(Call::DeviceIoControl, 31, si::kAlways, 0, si::kIoctlPipeRead, kSecondUsbToolPath);
    EXPECT_TRUE(pf::device_io_control(a, si::kIoctlPipeRead, &selector, 4, status, 8, &returned));
    EXPECT_TRUE(pf::device_io_control(b, si::kIoctlResetTransport, nullptr, 0, nullptr, 0, &returned));
    EXPECT_FALSE(pf::device_io_control(b, si::kIoctlPipeRead, &selector, 4, status, 8, &returned));
    EXPECT_EQ(pf::last_error(), 31u);

    si::fail(Call::CreateFile, 2, 1, 0, 0, kUsbToolPath);
    EXPECT_NE(open_path(kSecondUsbToolPath), pf::kInvalidHandle);
    EXPECT_EQ(open_path(kUsbToolPath), pf::kInvalidHandle);
}

TEST_F(StandIn, InjectedFailuresMoveNothingButCloseAndFreeStillRelease) {
    si::SerialLine* line = si::add_serial_port("COM1");
    SimTool* tool = si::add_usb_tool(kUsbToolPath, 16);
    pf::Handle com = open_path("COM1", 0);
    pf::Handle usb = open_path(kUsbToolPath);
    const uint8_t bytes[] = {1, 2, 3};
    si::peer_send(line, bytes, 3);

    si::fail(Call::ReadFile, 1117);
    si::fail(Call::WriteFile, 1117);
    si::fail(Call::DeviceIoControl, 1117);
    si::fail(Call::PurgeComm, 1117);
    uint8_t buffer[3] = {};
    uint32_t done = 0, selector = 0;
    EXPECT_FALSE(pf::read_file(com, buffer, 3, &done));
    EXPECT_FALSE(pf::write_file(com, bytes, 3, &done));
    EXPECT_FALSE(pf::device_io_control(usb, si::kIoctlPipeWrite, &selector, 4, const_cast<uint8_t*>(bytes), 3, &done));
    EXPECT_FALSE(pf::purge_comm(com, 0x8));
    EXPECT_EQ(si::peer_queued(line), 3u);
    EXPECT_TRUE(si::peer_received(line).empty());
    EXPECT_EQ(tool->loopbackCount, 0u);
    EXPECT_TRUE(si::purges(line).empty());

    si::fail(Call::CloseHandle, 1117);
    EXPECT_FALSE(pf::close_handle(com));
    EXPECT_EQ(pf::last_error(), 1117u);
    EXPECT_EQ(si::open_count("COM1"), 0u);
    EXPECT_FALSE(pf::close_handle(com));
    EXPECT_EQ(pf::last_error(), si::kErrorInvalidHandle);
    EXPECT_NE(open_path("COM1", 0), pf::kInvalidHandle);

    si::add_port_library(true);
    pf::Handle module = pf::load_library("LPTHELP.DLL");
    si::fail(Call::FreeLibrary, 1117);
    EXPECT_FALSE(pf::free_library(module));
    EXPECT_EQ(si::open_count("LPTHELP.DLL"), 0u);
}

TEST_F(StandIn, EveryCallCanBeMadeToFail) {
    si::add_serial_port("COM1");
    si::add_port_library(true);
    pf::Handle com = open_path("COM1", 0);
    pf::Handle module = pf::load_library("LPTHELP.DLL");
    pf::PortEntry entry = pf::get_port_entry(module, "QXW95DevIoControl");
    ASSERT_NE(entry, nullptr);
    uint8_t byte = 0;
    uint32_t count = 0;
    ZevrComStat status;
    ZevrCommTimeouts timeouts = {};
    ZevrCommProp properties;
    ZevrCommConfig config = {};
    uint32_t size = 52;
    uint32_t id, major, minor;
    void* keptView = nullptr;
    constexpr uint32_t kDeadId = 0x7FFF4321u;

    struct Attempt {
        Call call;
        std::function<bool()> run;
    };
    const std::vector<Attempt> attempts = {
        {Call::CreateFile, [] { return open_path("COM1", 0) != pf::kInvalidHandle; }},
        {Call::ReadFile, [&] { return pf::read_file(com, &byte, 1, &count); }},
        {Call::WriteFile, [&] { return pf::write_file(com, &byte, 1, &count); }},
        {Call::DeviceIoControl, [&] { return pf::device_io_control(com, 1, nullptr, 0, nullptr, 0, &count); }},
        {Call::EscapeCommFunction, [&] { return pf::escape_comm_function(com, 5); }},
        {Call::PurgeComm, [&] { return pf::purge_comm(com, 8); }},
        {Call::ClearCommError, [&] { return pf::clear_comm_error(com, &count, &status); }},
        {Call::GetCommTimeouts, [&] { return pf::get_comm_timeouts(com, &timeouts); }},
        {Call::SetCommTimeouts, [&] { return pf::set_comm_timeouts(com, &timeouts); }},
        {Call::GetCommProperties, [&] { return pf::get_comm_properties(com, &properties); }},
        {Call::GetCommConfig,
         [&] {
             size = 52;
             return pf::get_comm_config(com, &config, &size);
         }},
        {Call::SetCommConfig, [&] { return pf::set_comm_config(com, &config, 52); }},
        {Call::LoadLibrary, [] { return pf::load_library("LPTHELP.DLL") != 0; }},
        {Call::GetProcAddress, [&] { return pf::get_port_entry(module, "QXW95DevIoControl") != nullptr; }},
        {Call::GetVersion, [&] { return pf::get_version(&id, &major, &minor); }},
        {Call::PortEntry, [&] { return entry(SIM_PORT_CLAIM, nullptr, 0, nullptr, 0, &count) != 0; }},
        {Call::MapSharedRegion, [] { return pf::map_shared_region(kRegion, 64) != nullptr; }},
        // A failed look at a process cannot tell it dead, so it answers alive.
        {Call::ProcessAlive, [] { return !pf::process_alive(kDeadId, 0); }},
        // A failed unmap keeps the view; it is given up after the loop.
        {Call::UnmapSharedRegion,
         [&] {
             keptView = pf::map_shared_region(kRegion, 64);
             pf::unmap_shared_region(keptView, 64);
             return !si::record_entry(si::record_count() - 1).injected;
         }},
        {Call::FreeLibrary, [&] { return pf::free_library(module); }},
        {Call::CloseHandle, [&] { return pf::close_handle(com); }},
    };
    si::mark_process_alive(kDeadId, 0, false);
    for (const Attempt& a : attempts) {
        int fault = si::fail(a.call, 4000 + static_cast<uint32_t>(a.call));
        EXPECT_FALSE(a.run()) << si::call_name(a.call);
        EXPECT_EQ(pf::last_error(), 4000 + static_cast<uint32_t>(a.call)) << si::call_name(a.call);
        EXPECT_EQ(si::fault_fired(fault), 1u) << si::call_name(a.call);
        long at = si::record_find(a.call, si::record_count() - 1);
        ASSERT_GE(at, 0) << si::call_name(a.call);
        EXPECT_TRUE(si::record_entry(static_cast<size_t>(at)).injected);
    }
    pf::unmap_shared_region(keptView, 64);
    EXPECT_TRUE(si::record_entry(si::record_count() - 1).ok);
    // Every faultable call of the list has its attempt; the others refuse a fault.
    size_t faultable = 0;
    for (size_t i = 0; i < static_cast<size_t>(Call::Count); ++i) {
        Call call = static_cast<Call>(i);
        if (!si::faultable(call)) {
            EXPECT_EQ(si::fail(call, 1), -1) << si::call_name(call);
            continue;
        }
        ++faultable;
        bool attempted =
            std::any_of(attempts.begin(), attempts.end(), [call](const Attempt& a) { return a.call == call; });
        EXPECT_TRUE(attempted) << si::call_name(call);
    }
    EXPECT_EQ(attempts.size(), faultable);
}

}  // namespace
}  // namespace standin_test
}  // namespace zevr
