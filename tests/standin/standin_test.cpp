// The host stand-in platform: the simulated kernel the library's host tests
// run on. These tests pin what the library tests rely on: device paths and
// error values, the serial line, the USB and port routes, fault injection,
// the record, the shared region across processes and process identity.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device_paths.h"
#include "null_pointer_cases.h"
#include "platform/platform.h"
#include "platform/start_tag.h"
#include "standin/stand_in.h"

namespace zevr {
namespace {

namespace pf = platform;
namespace si = standin;
using si::Call;
using zevr_test::kSecondUsbToolPath;
using zevr_test::kUsbToolPath;

// The library's name for the region; the tests' own names override what it stands for.
constexpr const char kRegion[] = "StandInTest";
// The access and disposition values that the opens in these tests pass. The record test reads them
// back from a create_file entry, so open_path and that test have to use the same constants.
constexpr uint32_t kReadWrite = 0xC0000000u;
constexpr uint32_t kOpenExisting = 3;

// Opens with a share mode of 3 unless told otherwise, which lets a USB tool be opened several
// times. Serial ports are mostly opened with 0 instead, the mode in which the first opener keeps
// every later one out.
pf::Handle open_path(const char* path, uint32_t shareMode = 3) {
    return pf::create_file(path, kReadWrite, shareMode, kOpenExisting, 0x80);
}

// Each test starts from an empty simulated kernel and registers the devices it needs, and
// resetting again afterwards keeps its handles and faults out of the next test. A fixture built on
// this one must run this SetUp before it registers anything, because the reset would otherwise
// undo its work.
class StandIn : public ::testing::Test {
protected:
    void SetUp() override { si::reset(); }
    void TearDown() override { si::reset(); }
};

// ---- paths, handles, error values ------------------------------------------------

TEST_F(StandIn, OpensOnlyRegisteredPathsByteForByte) {
    si::add_serial_port("COM1");
    si::add_serial_port("\\\\.\\COM10");
    si::add_usb_tool(kUsbToolPath, 64);
    si::add_reserved_usb("\\\\.\\usbqd-3");
    si::add_port_driver();
    si::add_lpt("LPT1");

    std::vector<pf::Handle> handles;
    // One path of each kind of device, all opened with share mode 0. That works because each path
    // is opened only once here.
    for (const char* path : {"COM1", "\\\\.\\COM10", kUsbToolPath, "\\\\.\\usbqd-3",
                             "\\\\.\\LPTGATE0", "LPT1"}) {
        pf::Handle handle = open_path(path, 0);
        EXPECT_NE(handle, pf::kInvalidHandle) << path;
        // Zero is ruled out as well as kInvalidHandle, since the closing test below treats 0 as a
        // handle that no open ever gives out.
        EXPECT_NE(handle, 0u) << path;
        handles.push_back(handle);
    }
    // All six handles are still open at this point, so comparing each pair, 15 in all, shows that
    // no two open devices share a handle value.
    for (size_t i = 0; i < handles.size(); ++i) {
        for (size_t j = i + 1; j < handles.size(); ++j) EXPECT_NE(handles[i], handles[j]);
    }

    // Another spelling of a registered device is another path.
    for (const char* path : {"COM10", "com1", "\\\\.\\COM1", "\\\\.\\USBQA-0", "\\\\.\\usbqa-1",
                             "COM-2", "LPT2", ""}) {
        EXPECT_EQ(open_path(path), pf::kInvalidHandle) << path;
        EXPECT_EQ(pf::last_error(), si::kErrorFileNotFound) << path;
    }
}

// A handle value is good only between its open and its first close. Afterwards it gets the same
// answer as a number that was never given out, for reading as well as for closing.
TEST_F(StandIn, ClosingAnUnknownOrClosedHandleFailsWithInvalidHandle) {
    si::add_usb_tool(kUsbToolPath, 64);
    pf::Handle handle = open_path(kUsbToolPath);
    ASSERT_NE(handle, pf::kInvalidHandle);
    EXPECT_EQ(si::open_count(kUsbToolPath), 1u);
    EXPECT_TRUE(pf::close_handle(handle));
    EXPECT_EQ(si::open_count(kUsbToolPath), 0u);

    // The first value in the list is the handle closed just above. Nothing has been opened since,
    // so its number cannot have passed to another device and the second close must fail.
    for (pf::Handle bad : {handle, pf::Handle{0}, pf::Handle{12345}, pf::kInvalidHandle}) {
        EXPECT_FALSE(pf::close_handle(bad));
        EXPECT_EQ(pf::last_error(), si::kErrorInvalidHandle);
    }
    // Starts at 7 so that the 0 expected below can only come from read_file, which sets the count
    // even when it refuses the handle.
    uint32_t done = 7;
    uint8_t byte = 0;
    EXPECT_FALSE(pf::read_file(handle, &byte, 1, &done));
    EXPECT_EQ(pf::last_error(), si::kErrorInvalidHandle);
    EXPECT_EQ(done, 0u);
}

TEST_F(StandIn, SerialPortOpenedWithoutSharingRefusesASecondOpener) {
    si::SerialLine* com1 = si::add_serial_port("COM1");
    pf::Handle first = open_path("COM1", 0);
    ASSERT_NE(first, pf::kInvalidHandle);
    // The second opener is refused with share mode 0 and with 3 alike: it is the mode of the
    // opener already there that decides. Each error value is read straight after its call, before
    // another call can replace it.
    EXPECT_EQ(open_path("COM1", 0), pf::kInvalidHandle);
    EXPECT_EQ(pf::last_error(), si::kErrorAccessDenied);
    EXPECT_EQ(open_path("COM1", 3), pf::kInvalidHandle);
    EXPECT_EQ(pf::last_error(), si::kErrorAccessDenied);
    ASSERT_TRUE(pf::close_handle(first));

    pf::Handle again = open_path("COM1", 0);
    EXPECT_NE(again, pf::kInvalidHandle);
    ASSERT_TRUE(pf::close_handle(again));

    // This makes the port busy without any handle in this process. The handle from the reopen was
    // closed first, so the refusal below can only come from the other program's hold.
    si::hold_by_other_program(com1, true);
    EXPECT_EQ(open_path("COM1", 0), pf::kInvalidHandle);
    EXPECT_EQ(pf::last_error(), si::kErrorAccessDenied);
    si::hold_by_other_program(com1, false);
    EXPECT_NE(open_path("COM1", 0), pf::kInvalidHandle);

    // Devices opened shared take more openers.
    si::add_usb_tool(kUsbToolPath, 16);
    EXPECT_NE(open_path(kUsbToolPath), pf::kInvalidHandle);
    EXPECT_NE(open_path(kUsbToolPath), pf::kInvalidHandle);
    EXPECT_EQ(si::open_count(kUsbToolPath), 2u);
}

// The line is first given a state in which a side effect would show: one queued byte, nothing
// received and known timeouts. After all the refused calls that state must be unchanged, so the
// pointer check has to come before any work on the device.
TEST_F(StandIn, RequiredPointersThatAreNullFailWith87AndTouchNothing) {
    si::SerialLine* line = si::add_serial_port("COM1");
    si::peer_send(line, "q", 1);
    // Five different values, so a call that overwrote or swapped even one field would show in the
    // comparison at the end.
    const ZevrCommTimeouts timeouts = {1, 2, 3, 4, 5};
    const pf::Handle com = open_path("COM1", 0);
    ASSERT_TRUE(pf::set_comm_timeouts(com, &timeouts));
    // The same answer on a COM port, a handle never opened and none: the
    // handle is not looked at.
    for (pf::Handle handle : {com, pf::Handle{0x7FF0}, pf::kInvalidHandle}) {
        // Built anew for each handle and compared below with an untouched one, so a value written
        // by a refused call is noticed and is not carried into the next handle's round.
        zevr_test::NullPointerTargets targets;
        for (const zevr_test::NullPointerCase& c : zevr_test::null_pointer_cases(&targets)) {
            SCOPED_TRACE(c.what);
            EXPECT_FALSE(c.call(handle));
            EXPECT_EQ(pf::last_error(), zevr_test::kErrorInvalidParameter);
        }
        const zevr_test::NullPointerTargets untouched;
        EXPECT_EQ(targets.byte, untouched.byte);
        EXPECT_EQ(targets.count, untouched.count);
    }
    EXPECT_EQ(si::peer_queued(line), 1u);
    EXPECT_TRUE(si::peer_received(line).empty());
    const ZevrCommTimeouts kept = si::line_timeouts(line);
    EXPECT_EQ(memcmp(&timeouts, &kept, sizeof(timeouts)), 0);
}

// Loading and looking up the entry fail separately: a missing file gives 0 and kErrorModNotFound,
// while a library without the entry loads but gives a null entry and kErrorProcNotFound. Both
// names are compared with their letter case, as the lower-case attempts show.
TEST_F(StandIn, PortLibraryLoadsByItsFileAndOffersOnlyItsEntry) {
    EXPECT_EQ(pf::load_library("LPTHELP.DLL"), 0u);
    EXPECT_EQ(pf::last_error(), si::kErrorModNotFound);

    si::add_port_library(false);
    pf::Handle module = pf::load_library("LPTHELP.DLL");
    ASSERT_NE(module, 0u);
    EXPECT_EQ(pf::get_port_entry(module, "QXW95DevIoControl"), nullptr);
    EXPECT_EQ(pf::last_error(), si::kErrorProcNotFound);
    EXPECT_TRUE(pf::free_library(module));

    // Registering once more with true gives the library its entry. The module from the first round
    // has been freed by now, and the handle used from here on comes from a new load.
    si::add_port_library(true);
    module = pf::load_library("LPTHELP.DLL");
    ASSERT_NE(module, 0u);
    EXPECT_NE(pf::get_port_entry(module, "QXW95DevIoControl"), nullptr);
    EXPECT_EQ(pf::get_port_entry(module, "qxw95deviocontrol"), nullptr);
    EXPECT_EQ(pf::last_error(), si::kErrorProcNotFound);
    EXPECT_EQ(pf::load_library("lpthelp.dll"), 0u);
    EXPECT_EQ(pf::last_error(), si::kErrorModNotFound);

    EXPECT_TRUE(pf::free_library(module));
    // A load is paid back by one free; the second free finds the module closed and fails like a
    // second close_handle.
    EXPECT_FALSE(pf::free_library(module));
    EXPECT_EQ(pf::last_error(), si::kErrorInvalidHandle);
}

// ---- the serial line ----------------------------------------------------------------

class StandInSerial : public StandIn {
protected:
    // Gives each test a COM1 with a 256 byte buffer, opened without sharing. The byte counts in
    // the tests below are chosen around that 256. If the open fails, the fatal assertion keeps the
    // test body from running with a bad handle.
    void SetUp() override {
        StandIn::SetUp();
        line = si::add_serial_port("COM1", 256);
        handle = open_path("COM1", 0);
        ASSERT_NE(handle, pf::kInvalidHandle);
    }
    si::SerialLine* line = nullptr;
    pf::Handle handle = pf::kInvalidHandle;
};

// A read returns at once with what is there, and having less than asked for, or nothing, is still
// success. Callers must therefore go by the count: of five queued bytes the first read takes 3,
// and the next asks for 8 and gets the remaining 2.
TEST_F(StandInSerial, ReadsTakeWhatThePeerQueuedAndNeverWait) {
    uint8_t buffer[8] = {};
    uint32_t done = 99;
    EXPECT_TRUE(pf::read_file(handle, buffer, sizeof(buffer), &done));
    EXPECT_EQ(done, 0u);  // a read that timed out

    const uint8_t sent[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(si::peer_send(line, sent, sizeof(sent)), sizeof(sent));
    EXPECT_TRUE(pf::read_file(handle, buffer, 3, &done));
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(pf::read_file(handle, buffer, sizeof(buffer), &done));
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(buffer[1], 5);
    EXPECT_EQ(si::peer_queued(line), 0u);

    // The queue is bounded by the line's buffer.
    std::vector<uint8_t> flood(300, 0x55);
    // The queue is empty at this point, so 256 of the 300 bytes fit. peer_send returns how many it
    // accepted and leaves out the other 44.
    EXPECT_EQ(si::peer_send(line, flood.data(), flood.size()), 256u);
}

TEST_F(StandInSerial, WritesReachThePeerAndCanBeShort) {
    const uint8_t data[] = {'a', 'b', 'c', 'd'};
    uint32_t done = 0;
    EXPECT_TRUE(pf::write_file(handle, data, 4, &done));
    EXPECT_EQ(done, 4u);
    // Cuts the next write to one byte. The call still returns true and only the count tells, so a
    // caller that ignores the count loses data. The write after it goes through whole again.
    si::short_writes(line, 1, 1);
    EXPECT_TRUE(pf::write_file(handle, data, 4, &done));
    EXPECT_EQ(done, 1u);
    EXPECT_TRUE(pf::write_file(handle, data + 2, 2, &done));
    EXPECT_EQ(done, 2u);
    // The first write gives abcd and the short one only a. The test then goes on from data + 2, so
    // the missing b shows that the cut-off bytes were really not delivered.
    EXPECT_EQ(si::peer_received(line), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'a', 'c', 'd'}));
    EXPECT_TRUE(pf::write_file(handle, data, 0, &done));
    EXPECT_EQ(done, 0u);
}

TEST_F(StandInSerial, ClearCommErrorReportsAndClearsPendingErrors) {
    const uint8_t two[] = {9, 9};
    si::peer_send(line, two, 2);
    si::raise_line_errors(line, 0x8);  // CE_FRAME
    // The 77 here and the 0xEE fill below are values the call would not give, so each field
    // checked afterwards must have been written by clear_comm_error.
    uint32_t errors = 77;
    ZevrComStat status;
    memset(&status, 0xEE, sizeof(status));
    EXPECT_TRUE(pf::clear_comm_error(handle, &errors, &status));
    EXPECT_EQ(errors, 0x8u);
    // The two bytes are only counted, not taken; reading them out remains the job of read_file.
    EXPECT_EQ(status.inQueue, 2u);
    EXPECT_EQ(status.flags, 0u);
    EXPECT_EQ(status.outQueue, 0u);
    EXPECT_TRUE(pf::clear_comm_error(handle, &errors, &status));
    EXPECT_EQ(errors, 0u);
    // The flags may be left out.
    si::raise_line_errors(line, 0x2);
    // Passing no place for the errors still clears them: the 0x2 raised just above is gone when
    // the next call asks for it.
    EXPECT_TRUE(pf::clear_comm_error(handle, nullptr, &status));
    EXPECT_TRUE(pf::clear_comm_error(handle, &errors, &status));
    EXPECT_EQ(errors, 0u);
}

// Both kinds of request are kept in lists in the order they were made, and only when they were
// accepted. The refused escape 0 and the refused purge 0x10 are therefore absent from the lists
// checked at the end.
TEST_F(StandInSerial, EscapesAndPurgesAreKeptAndRxClearDropsInput) {
    const uint8_t three[] = {1, 2, 3};
    si::peer_send(line, three, 3);
    EXPECT_TRUE(pf::escape_comm_function(handle, 5));  // SETDTR
    EXPECT_FALSE(pf::escape_comm_function(handle, 0));
    EXPECT_EQ(pf::last_error(), si::kErrorInvalidParameter);
    EXPECT_TRUE(pf::purge_comm(handle, 0x4));  // TX clear keeps the input
    EXPECT_EQ(si::peer_queued(line), 3u);
    EXPECT_TRUE(pf::purge_comm(handle, 0x8));
    EXPECT_EQ(si::peer_queued(line), 0u);
    EXPECT_FALSE(pf::purge_comm(handle, 0x10));
    EXPECT_EQ(si::escapes(line), (std::vector<uint32_t>{5}));
    EXPECT_EQ(si::purges(line), (std::vector<uint32_t>{0x4, 0x8}));
}

// Settings go in through the platform calls and are read back both through the platform and
// straight from the line, so a setter and getter that merely agree with each other would not be
// enough.
TEST_F(StandInSerial, SettingsAreStoredAndConfigNeedsRoomFor52Bytes) {
    ZevrCommTimeouts timeouts = {1, 2, 3, 4, 5};
    EXPECT_TRUE(pf::set_comm_timeouts(handle, &timeouts));
    ZevrCommTimeouts now = si::line_timeouts(line);
    EXPECT_EQ(memcmp(&now, &timeouts, sizeof(now)), 0);
    ZevrCommTimeouts read = {};
    EXPECT_TRUE(pf::get_comm_timeouts(handle, &read));
    EXPECT_EQ(memcmp(&read, &timeouts, sizeof(read)), 0);

    ZevrCommProp properties;
    EXPECT_TRUE(pf::get_comm_properties(handle, &properties));
    EXPECT_EQ(properties.packetLength, 64);

    ZevrCommConfig config;
    // The size is both input and output: it brings the room the caller has and takes back the size
    // reported. One byte below 52 is refused, and the value must be set again before each call
    // because the call overwrites it.
    uint32_t size = 51;
    EXPECT_FALSE(pf::get_comm_config(handle, &config, &size));
    EXPECT_EQ(pf::last_error(), si::kErrorInsufficientBuffer);
    size = 52;
    EXPECT_TRUE(pf::get_comm_config(handle, &config, &size));
    EXPECT_EQ(size, 52u);
    EXPECT_EQ(config.size, 52u);
    EXPECT_EQ(config.dcb.dcbLength, 28u);

    // The structure was filled by the successful get above, so changing one field and setting it
    // back leaves the rest of the configuration as it was.
    config.dcb.baudRate = 115200;
    EXPECT_TRUE(pf::set_comm_config(handle, &config, 52));
    EXPECT_EQ(si::line_config(line).dcb.baudRate, 115200u);
    // Changes only the size given back, here 40. The structure is still filled, as the baud rate
    // below shows, which lets a test play a device that reports an odd size.
    si::set_reported_config_size(line, 40);
    size = 52;
    EXPECT_TRUE(pf::get_comm_config(handle, &config, &size));
    EXPECT_EQ(size, 40u);
    EXPECT_EQ(config.dcb.baudRate, 115200u);

    // A device that is not a COM port has no line.
    si::add_usb_tool(kUsbToolPath, 16);
    pf::Handle usb = open_path(kUsbToolPath);
    // The handle is open and valid, so the answer is kErrorInvalidFunction and not
    // kErrorInvalidHandle: the device is known but does not do this.
    EXPECT_FALSE(pf::get_comm_timeouts(usb, &read));
    EXPECT_EQ(pf::last_error(), si::kErrorInvalidFunction);
}

// ---- the USB tool route ----------------------------------------------------------

TEST_F(StandInSerial, RingsKeepOrderAcrossTheirEnd) {
    // 256 bytes each way: offsets that wrap the ring, and more than it holds.
    std::vector<uint8_t> bytes(600);
    // Since 7 is odd, any 256 bytes in a row are all different, so a byte lost, repeated or moved
    // at the ring's end cannot go unseen.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    uint8_t out[256];
    uint32_t done = 0;
    EXPECT_EQ(si::peer_send(line, bytes.data(), 200), 200u);
    EXPECT_TRUE(pf::read_file(handle, out, 150, &done));
    EXPECT_EQ(si::peer_send(line, bytes.data() + 200, 250), 206u);  // 50 left + 206 = full
    EXPECT_TRUE(pf::read_file(handle, out, sizeof(out), &done));
    ASSERT_EQ(done, 256u);
    // The first 150 bytes were read before, so this read starts at byte 150: 50 left over from the
    // first batch, then the 206 accepted from the second, ending at byte 405.
    EXPECT_TRUE(std::equal(out, out + 256, bytes.begin() + 150));

    // In this direction a full ring behaves differently: the write takes everything and the oldest
    // bytes give way. After 100 + 200 bytes the newest 256 remain, bytes 44 to 299; after 600 in
    // one write, bytes 344 to 599.
    EXPECT_TRUE(pf::write_file(handle, bytes.data(), 100, &done));
    EXPECT_TRUE(pf::write_file(handle, bytes.data() + 100, 200, &done));  // wraps, drops the oldest 44
    EXPECT_EQ(si::peer_received(line), std::vector<uint8_t>(bytes.begin() + 44, bytes.begin() + 300));
    EXPECT_TRUE(pf::write_file(handle, bytes.data(), 600, &done));  // longer than the ring
    EXPECT_EQ(si::peer_received(line), std::vector<uint8_t>(bytes.begin() + 344, bytes.end()));
}

class StandInUsb : public StandIn {
protected:
    void SetUp() override {
        StandIn::SetUp();
        // The last argument is the tool's address unit: with 2, address 3 in a command block means
        // byte 6 of the tool's memory.
        tool = si::add_usb_tool(kUsbToolPath, 32, 2);
        handle = open_path(kUsbToolPath);
        ASSERT_NE(handle, pf::kInvalidHandle);
    }
    // The selector travels as the 4 byte input buffer and the payload in the output buffer, for
    // writing as well as for reading. The direction comes from the control code alone.
    bool pipe(uint32_t code, uint32_t selector, void* bytes, uint32_t size, uint32_t* returned) {
        return pf::device_io_control(handle, code, &selector, 4, bytes, size, returned);
    }
    SimTool* tool = nullptr;
    pf::Handle handle = pf::kInvalidHandle;
};

// A send takes three steps in a fixed order: the 18 byte block, then the data it announces, then
// the status. Block and data use the same pipe and selector, so the tool tells them apart by what
// it received before.
TEST_F(StandInUsb, SendBlockGoesThroughTheWritePipeAndAnswersOnTheStatusPipe) {
    // Command block: send, sequence 0xC1, 4 bytes to address 3 (byte 6).
    uint8_t block[18] = {1, 0xC1, 4, 0, 0, 0, 3, 0, 0, 0, 0xF5, 1, 0, 0, 0, 0, 0, 0};
    uint8_t data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    uint8_t status[8];
    // The fill differs from every expected status byte, so all eight must have been written by the
    // read.
    memset(status, 0xAA, sizeof(status));
    uint32_t returned = 0;
    ASSERT_TRUE(pipe(si::kIoctlPipeWrite, 0, block, 18, &returned));
    EXPECT_EQ(returned, 18u);
    ASSERT_TRUE(pipe(si::kIoctlPipeWrite, 0, data, 4, &returned));
    EXPECT_EQ(returned, 4u);
    ASSERT_TRUE(pipe(si::kIoctlPipeRead, 7, status, 8, &returned));
    EXPECT_EQ(returned, 8u);

    EXPECT_EQ(memcmp(tool->memory + 6, data, 4), 0);
    // The answer repeats the first byte and the sequence 0xC1 of the block, so a caller can match
    // it to its request. The 4 further on is the number of data bytes, as in the block.
    const uint8_t expected[8] = {1, 0xC1, SIM_TOOL_OK, 0, 4, 0, 0, 0};
    EXPECT_EQ(memcmp(status, expected, 8), 0);
    ASSERT_NE(sim_tool_recent_block(tool, 0), nullptr);
    EXPECT_EQ(memcmp(sim_tool_recent_block(tool, 0), block, 18), 0);
}

TEST_F(StandInUsb, ReadPipeRawLoopBackResetAndRefusals) {
    // Three bytes with no command block before them are not a command. The tool keeps them and
    // gives them back through selector 8, and blocksReceived is still 0 at the end.
    uint8_t raw[3] = {7, 8, 9};
    uint8_t back[8] = {};
    uint32_t returned = 0;
    ASSERT_TRUE(pipe(si::kIoctlPipeWrite, 0, raw, 3, &returned));
    ASSERT_TRUE(pipe(si::kIoctlPipeRead, 8, back, sizeof(back), &returned));
    EXPECT_EQ(returned, 3u);
    EXPECT_EQ(memcmp(back, raw, 3), 0);

    EXPECT_TRUE(pf::device_io_control(handle, si::kIoctlResetTransport, nullptr, 0, nullptr, 0,
                                      &returned));
    EXPECT_EQ(tool->resets, 1u);

    struct Refusal {
        uint32_t code;
        uint32_t selector;
        uint32_t error;
    };
    // A known code with the wrong selector is an invalid parameter, while an unknown code is an
    // invalid function. Selector 8 is good for reading only and 0 for writing only, so swapping
    // them gives the first two cases.
    for (const Refusal& r : {Refusal{si::kIoctlPipeWrite, 8, si::kErrorInvalidParameter},
                             Refusal{si::kIoctlPipeRead, 0, si::kErrorInvalidParameter},
                             Refusal{0xA4122455u, 0, si::kErrorInvalidFunction},
                             Refusal{0xA4102400u, 0, si::kErrorInvalidFunction}}) {
        EXPECT_FALSE(pipe(r.code, r.selector, back, 1, &returned)) << std::hex << r.code;
        EXPECT_EQ(pf::last_error(), r.error) << std::hex << r.code;
    }
    EXPECT_EQ(tool->blocksReceived, 0u);

    // The tool's own scripted failure reaches the caller's last error.
    sim_tool_fail(tool, SIM_TOOL_OP_WRITE, 1, 31);
    EXPECT_FALSE(pipe(si::kIoctlPipeWrite, 0, raw, 3, &returned));
    EXPECT_EQ(pf::last_error(), 31u);
}

TEST_F(StandIn, ReservedUsbDeviceOpensAndClosesButRefusesEveryRequest) {
    si::add_reserved_usb("\\\\.\\usbqd-3");
    pf::Handle handle = open_path("\\\\.\\usbqd-3");
    ASSERT_NE(handle, pf::kInvalidHandle);
    uint32_t selector = 0, returned = 0;
    uint8_t byte = 0;
    for (uint32_t code : {si::kIoctlPipeWrite, si::kIoctlPipeRead, si::kIoctlResetTransport}) {
        // Reading with selector 0 would be an invalid parameter on a USB tool. Here it is an
        // invalid function like the other two codes, so the selector makes no difference on this
        // device.
        EXPECT_FALSE(pf::device_io_control(handle, code, &selector, 4, &byte, 1, &returned));
        EXPECT_EQ(pf::last_error(), si::kErrorInvalidFunction);
    }
    EXPECT_TRUE(pf::close_handle(handle));
}

// ---- the port routes ----------------------------------------------------------------

// The same request through the port driver device or the library's entry.
class StandInPortRoutes : public StandIn, public ::testing::WithParamInterface<bool> {
protected:
    // Sets up one of the two routes to a port model according to the parameter. The library has to
    // be registered, loaded and asked for its entry in that order; the driver is simply opened.
    // Either way port is the model behind the route, so the tests can look at it directly.
    void SetUp() override {
        StandIn::SetUp();
        if (library()) {
            port = si::add_port_library(true);
            module = pf::load_library("LPTHELP.DLL");
            entry = pf::get_port_entry(module, "QXW95DevIoControl");
            ASSERT_NE(entry, nullptr);
        } else {
            port = si::add_port_driver();
            handle = open_path("\\\\.\\LPTGATE0");
            ASSERT_NE(handle, pf::kInvalidHandle);
        }
    }
    bool library() const { return GetParam(); }
    // The two routes are recorded as different calls, so a test must ask for the one that fits its
    // parameter when it searches the record.
    Call call() const { return library() ? Call::PortEntry : Call::DeviceIoControl; }
    // The same buffer serves as input and output, so the answer overwrites the request in place.
    // Fields that carry an answer must be set again before the buffer is used for another request.
    bool request(uint32_t code, void* buffer, uint32_t size) {
        uint32_t returned = 0;
        if (library()) return entry(code, buffer, size, buffer, size, &returned) != 0;
        return pf::device_io_control(handle, code, buffer, size, buffer, size, &returned);
    }
    SimPort* port = nullptr;
    pf::Handle handle = pf::kInvalidHandle;
    pf::Handle module = 0;
    pf::PortEntry entry = nullptr;
};

TEST_P(StandInPortRoutes, ByteRecordReachesThePortModelAndIsRecordedBeforeAndAfter) {
    // The status starts as 0xFFFFFFFF so that the 0 found afterwards must have been written by the
    // model.
    ZevrPortByteRecord record = {1, 0xFFFFFFFFu, 0, 0x378, 0x41};
    // SetUp has already made calls of its own; clearing them leaves the request below as the one
    // the search finds.
    si::record_clear();
    ASSERT_TRUE(request(SIM_PORT_BYTE, &record, sizeof(record)));
    EXPECT_EQ(port->io[0x378], 0x41);
    const uint32_t status = record.status;  // a packed field: compare a copy
    EXPECT_EQ(status, 0u);

    long at = si::record_find(call());
    ASSERT_GE(at, 0);
    si::CallEntry e = si::record_entry(static_cast<size_t>(at));
    EXPECT_EQ(e.code, SIM_PORT_BYTE);
    EXPECT_EQ(e.input, &record);
    EXPECT_EQ(e.output, &record);
    // The 12 bytes of the record in memory, low byte first: 0x378 is stored as 0x78, 3. Only bytes
    // 2 to 5, the status, differ between the two pictures. The record must hold copies, since both
    // pointers lead to the one buffer that the call overwrites.
    const uint8_t before[12] = {1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x78, 3, 0x41, 0};
    const uint8_t after[12] = {1, 0, 0, 0, 0, 0, 0, 0, 0x78, 3, 0x41, 0};
    ASSERT_EQ(e.inputBeforeSize, 12u);
    ASSERT_EQ(e.bufferAfterSize, 12u);
    EXPECT_EQ(memcmp(e.inputBefore, before, 12), 0);
    EXPECT_EQ(memcmp(e.bufferAfter, after, 12), 0);

    // The model's own scripts answer through either route.
    SimPortScript refuse = {SIM_PORT_BYTE, 0, 1, 0, 5};
    ASSERT_TRUE(sim_port_script(port, &refuse));
    record.status = 0xFFFFFFFFu;
    ASSERT_TRUE(request(SIM_PORT_BYTE, &record, sizeof(record)));
    const uint32_t refused = record.status;
    EXPECT_EQ(refused, 5u);
    SimPortScript failure = {SIM_PORT_COMMAND, 0, 1, 31, 0};
    ASSERT_TRUE(sim_port_script(port, &failure));
    uint8_t command[10] = {};
    EXPECT_FALSE(request(SIM_PORT_COMMAND, command, sizeof(command)));
    EXPECT_EQ(pf::last_error(), 31u);
}

INSTANTIATE_TEST_SUITE_P(Routes, StandInPortRoutes, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // The name ends the test's full name, so a failure on one route shows
                             // as Routes/StandInPortRoutes, the test name and then /Driver or
                             // /Library.
                             return info.param ? "Library" : "Driver";
                         });

// The driver and the library have separate port models with their own counts. An entry pointer
// kept after free_library can still be called, but it returns 0 and nothing reaches the model, as
// the request count of 0 shows.
TEST_F(StandIn, PortDriverTakesTheClaimAndTheEntryFailsOnceTheLibraryIsFreed) {
    SimPort* driver = si::add_port_driver();
    pf::Handle handle = open_path("\\\\.\\LPTGATE0");
    uint32_t returned = 0;
    EXPECT_TRUE(pf::device_io_control(handle, SIM_PORT_CLAIM, nullptr, 0, nullptr, 0, &returned));
    EXPECT_EQ(driver->claims, 1u);

    SimPort* library = si::add_port_library(true);
    pf::Handle module = pf::load_library("LPTHELP.DLL");
    pf::PortEntry entry = pf::get_port_entry(module, "QXW95DevIoControl");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(pf::free_library(module));
    ZevrPortByteRecord record = {1, 0xFFFFFFFFu, 0, 0x378, 0x41};
    EXPECT_EQ(entry(SIM_PORT_BYTE, &record, 12, &record, 12, &returned), 0);
    EXPECT_EQ(pf::last_error(), si::kErrorInvalidFunction);
    EXPECT_EQ(library->requests, 0u);
}

// ---- version ------------------------------------------------------------------------

TEST_F(StandIn, ResetStateKeepsTheDevicesAndClearsWhatTheyHold) {
    // Everything set up from here to the fault gives reset_state something to clear. The line and
    // tool pointers are used again after it, so they must stay valid across it.
    si::SerialLine* line = si::add_serial_port("COM1", 16);
    SimTool* tool = si::add_usb_tool(kUsbToolPath, 64, 2);
    si::add_port_library(false);
    pf::Handle com = open_path("COM1", 0);
    pf::Handle usb = open_path(kUsbToolPath);
    const uint8_t data[4] = {1, 2, 3, 4};
    uint32_t done = 0;
    ASSERT_TRUE(pf::write_file(com, data, 4, &done));
    si::peer_send(line, data, 4);
    uint8_t block[18] = {1, 0xC1, 4, 0, 0, 0, 3, 0, 0, 0, 0xF5, 1, 0, 0, 0, 0, 0, 0};
    uint32_t selector = 0;
    ASSERT_TRUE(pf::device_io_control(usb, si::kIoctlPipeWrite, &selector, 4, block, 18, &done));
    ASSERT_TRUE(pf::device_io_control(usb, si::kIoctlPipeWrite, &selector, 4, const_cast<uint8_t*>(data), 4, &done));
    // Address 3 times the unit of 2 is byte 6, which holds the first data byte. Checking this
    // first gives the test for all zeros below its meaning.
    ASSERT_EQ(tool->memory[6], 1);
    EXPECT_EQ(si::kernel_counts().openHandles, 2u);
    // Set after both opens so that it cannot disturb them. With kAlways it would never run out, so
    // the open that succeeds below proves the fault was removed.
    si::fail(Call::CreateFile, 5, si::kAlways);

    si::reset_state();
    EXPECT_EQ(si::kernel_counts().openHandles, 0u);
    EXPECT_EQ(si::open_count("COM1"), 0u);
    EXPECT_EQ(si::peer_queued(line), 0u);
    EXPECT_TRUE(si::peer_received(line).empty());
    EXPECT_EQ(tool->blocksReceived, 0u);
    // The address unit was given when the tool was added and describes the device, so it survives
    // while the memory and counters are cleared.
    EXPECT_EQ(tool->addressUnit, 2u);
    EXPECT_TRUE(std::all_of(tool->memory, tool->memory + 64, [](uint8_t b) { return b == 0; }));
    // The same devices open again (the fault is gone), and the library has its entry.
    pf::Handle again = open_path("COM1", 0);
    EXPECT_NE(again, pf::kInvalidHandle);
    pf::Handle module = pf::load_library(si::kPortLibraryFile);
    // The library was registered without its entry at the top of this test, and the reset gives it
    // back.
    EXPECT_NE(pf::get_port_entry(module, si::kPortEntryName), nullptr);
    EXPECT_EQ(si::kernel_counts().libraryLoads, 1u);
}

TEST_F(StandIn, CountsOpenHandlesAndCallsOnHandlesThatAreNotOpen) {
    si::add_serial_port("COM1");
    pf::Handle com = open_path("COM1", 0);
    EXPECT_STREQ(si::handle_device_path(com), "COM1");
    EXPECT_EQ(si::kernel_counts().openHandles, 1u);
    EXPECT_EQ(si::kernel_counts().unknownHandleCalls, 0u);
    ASSERT_TRUE(pf::close_handle(com));
    EXPECT_EQ(si::handle_device_path(com), nullptr);
    uint8_t byte = 0;
    uint32_t done = 0;
    EXPECT_FALSE(pf::write_file(com, &byte, 1, &done));
    EXPECT_FALSE(pf::close_handle(com));
    EXPECT_FALSE(pf::free_library(si::kPortLibraryModule));
    const si::KernelCounts counts = si::kernel_counts();
    EXPECT_EQ(counts.openHandles, 0u);
    // One each for the write, the close and the free of a module that was never loaded. Asking for
    // the path of the closed handle just returned null and was not counted.
    EXPECT_EQ(counts.unknownHandleCalls, 3u);
}

TEST_F(StandIn, VersionIsScriptableAndCanFail) {
    uint32_t id = 0, major = 0, minor = 0;
    ASSERT_TRUE(pf::get_version(&id, &major, &minor));
    EXPECT_EQ(id, 2u);
    EXPECT_EQ(major, 6u);
    EXPECT_EQ(minor, 1u);
    si::set_version(1, 4, 10);
    ASSERT_TRUE(pf::get_version(&id, &major, &minor));
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(major, 4u);
    EXPECT_EQ(minor, 10u);
    // Unlike a fault set with its default count, this one stays: the second call below fails as
    // well.
    si::fail_version(1150);
    EXPECT_FALSE(pf::get_version(&id, &major, &minor));
    EXPECT_EQ(pf::last_error(), 1150u);
    EXPECT_FALSE(pf::get_version(&id, &major, &minor));
}

// ---- fault injection ---------------------------------------------------------------

TEST_F(StandIn, FaultsFailOnceNTimesOrAlwaysAfterSkipping) {
    si::add_usb_tool(kUsbToolPath, 16);
    struct Case {
        uint32_t count;
        uint32_t skip;
        const char* pattern;  // per call: o = opens, x = fails
    };
    // The skip is used up first, then the count. With a count of 2 and a skip of 2, opens one and
    // two pass, three and four fail, and the rest pass again.
    for (const Case& c : {Case{1, 0, "xooooo"}, Case{3, 0, "xxxooo"}, Case{si::kAlways, 0, "xxxxxx"},
                          Case{2, 2, "ooxxoo"}, Case{si::kAlways, 4, "ooooxx"}}) {
        // Without this a kAlways fault from an earlier case would go on failing the opens of the
        // next one.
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
        // Only opens that were made to fail count as fired, not those that were skipped: for
        // ooxxoo the answer is 2.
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

    // Code and path must both fit. The same code on the first tool passes, another code on the
    // second tool passes, and only the read on the second tool fails.
    si::fail(Call::DeviceIoControl, 31, si::kAlways, 0, si::kIoctlPipeRead, kSecondUsbToolPath);
    EXPECT_TRUE(pf::device_io_control(a, si::kIoctlPipeRead, &selector, 4, status, 8, &returned));
    EXPECT_TRUE(pf::device_io_control(b, si::kIoctlResetTransport, nullptr, 0, nullptr, 0,
                                      &returned));
    EXPECT_FALSE(pf::device_io_control(b, si::kIoctlPipeRead, &selector, 4, status, 8, &returned));
    EXPECT_EQ(pf::last_error(), 31u);

    // This fault is good for one failure. The open of the other path comes first on purpose: it
    // does not match, so it must not use the fault up, and the next open still fails.
    si::fail(Call::CreateFile, 2, 1, 0, 0, kUsbToolPath);
    EXPECT_NE(open_path(kSecondUsbToolPath), pf::kInvalidHandle);
    EXPECT_EQ(open_path(kUsbToolPath), pf::kInvalidHandle);
}

// An injected failure stops a data call before it has any effect, so a caller can repeat it
// without losing or doubling bytes. Closing and freeing are the exception: they report failure but
// the handle is gone, so repeating them gives kErrorInvalidHandle.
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
    EXPECT_FALSE(pf::device_io_control(usb, si::kIoctlPipeWrite, &selector, 4,
                                       const_cast<uint8_t*>(bytes), 3, &done));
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
    // The port was held without sharing, so this open could not succeed if the failed close had
    // left the handle in place.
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
        {Call::DeviceIoControl,
         [&] { return pf::device_io_control(com, 1, nullptr, 0, nullptr, 0, &count); }},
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
        {Call::GetProcAddress,
         [&] { return pf::get_port_entry(module, "QXW95DevIoControl") != nullptr; }},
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
        bool attempted = std::any_of(attempts.begin(), attempts.end(),
                                     [call](const Attempt& a) { return a.call == call; });
        EXPECT_TRUE(attempted) << si::call_name(call);
    }
    EXPECT_EQ(attempts.size(), faultable);
}

// ---- the record ---------------------------------------------------------------------

TEST_F(StandIn, RecordKeepsArgumentsPointersAndResults) {
    si::SerialLine* line = si::add_serial_port("\\\\.\\COM10");
    si::record_clear();
    pf::Handle com = pf::create_file("\\\\.\\COM10", kReadWrite, 0, kOpenExisting, 0x80);
    uint8_t data[100];
    for (int i = 0; i < 100; ++i) data[i] = static_cast<uint8_t>(i);
    uint32_t done = 0;
    pf::write_file(com, data, sizeof(data), &done);
    uint8_t in[4];
    si::peer_send(line, "xy", 2);
    pf::read_file(com, in, sizeof(in), &done);
    pf::escape_comm_function(com, 3);
    pf::purge_comm(com, 0xF);
    EXPECT_EQ(open_path("COM9"), pf::kInvalidHandle);

    ASSERT_EQ(si::record_count(), 6u);
    si::CallEntry open = si::record_entry(0);
    EXPECT_EQ(open.call, Call::CreateFile);
    EXPECT_STREQ(open.path, "\\\\.\\COM10");
    EXPECT_EQ(open.access, kReadWrite);
    EXPECT_EQ(open.shareMode, 0u);
    EXPECT_EQ(open.disposition, kOpenExisting);
    EXPECT_EQ(open.flagsAndAttributes, 0x80u);
    EXPECT_EQ(open.handle, com);
    EXPECT_TRUE(open.ok);

    si::CallEntry write = si::record_entry(1);
    EXPECT_EQ(write.call, Call::WriteFile);
    EXPECT_EQ(write.handle, com);
    EXPECT_STREQ(write.path, "\\\\.\\COM10");  // the device behind the handle
    EXPECT_EQ(write.input, data);
    EXPECT_EQ(write.inputSize, 100u);
    EXPECT_EQ(write.count, 100u);
    // The snapshot stops at kSnapshotBytes while inputSize keeps the full 100, so a test of longer
    // data must not expect all of it here.
    ASSERT_EQ(write.inputBeforeSize, si::kSnapshotBytes);
    EXPECT_EQ(memcmp(write.inputBefore, data, si::kSnapshotBytes), 0);

    si::CallEntry read = si::record_entry(2);
    EXPECT_EQ(read.output, in);
    EXPECT_EQ(read.countOut, &done);
    EXPECT_EQ(read.count, 2u);
    // Four bytes were asked for and two arrived. Only the bytes really moved are kept, and the
    // rest of the caller's buffer is left out.
    ASSERT_EQ(read.bufferAfterSize, 2u);
    EXPECT_EQ(memcmp(read.bufferAfter, "xy", 2), 0);

    EXPECT_EQ(si::record_entry(3).escapeFunction, 3u);
    EXPECT_EQ(si::record_entry(4).purgeFlags, 0xFu);
    si::CallEntry failed = si::record_entry(5);
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.injected);
    EXPECT_EQ(failed.error, si::kErrorFileNotFound);
    EXPECT_LT(si::record_entry(0).sequence, failed.sequence);

    EXPECT_EQ(si::record_count(Call::CreateFile), 2u);
    // The search starts at the given index and includes it. Starting at 1 passes over the first
    // open at 0 and finds the failed one at 5; when nothing matches, the answer is -1.
    EXPECT_EQ(si::record_find(Call::CreateFile, 1), 5);
    EXPECT_EQ(si::record_find(Call::GetVersion), -1);

    si::record_enable(false);
    // The call is still carried out while recording is off; it just adds no entry.
    pf::purge_comm(com, 0);
    EXPECT_EQ(si::record_count(), 6u);
    si::record_enable(true);
    si::record_clear();
    EXPECT_EQ(si::record_count(), 0u);
}

TEST_F(StandIn, RecordIsARingOfTheNewestCalls) {
    // Ten calls more than fit. None of these handles is open, but failed calls are recorded too.
    // The first ten, 1000 to 1009, are pushed out, so entry 0 holds 1010, while record_total still
    // counts them all.
    for (size_t i = 0; i < si::kRecordCapacity + 10; ++i) pf::close_handle(1000 + i);
    EXPECT_EQ(si::record_count(), si::kRecordCapacity);
    EXPECT_EQ(si::record_total(), si::kRecordCapacity + 10);
    EXPECT_EQ(si::record_entry(0).handle, 1010u);
    EXPECT_EQ(si::record_entry(si::kRecordCapacity - 1).handle, 1000u + si::kRecordCapacity + 9);
}

TEST_F(StandIn, CallsFromManyThreadsAreAllServedAndLastErrorIsPerThread) {
    // The line holds 65536 bytes and the threads write 4 * 500 * 3 = 6000, so nothing is pushed
    // out and every byte can be checked at the end.
    si::SerialLine* line = si::add_serial_port("COM1", 1 << 16);
    pf::Handle com = open_path("COM1", 0);
    constexpr int kThreads = 4, kWrites = 500;
    std::atomic<int> wrongError{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const uint8_t bytes[3] = {uint8_t(t), uint8_t(t), uint8_t(t)};
            for (int i = 0; i < kWrites; ++i) {
                uint32_t done = 0;
                pf::write_file(com, bytes, 3, &done);
                // Each thread fails with its own error and must read back its own.
                pf::close_handle(0x7000 + t);
                if (pf::last_error() != si::kErrorInvalidHandle) ++wrongError;
                pf::get_version(nullptr, nullptr, nullptr);
                if (pf::last_error() != si::kErrorInvalidParameter) ++wrongError;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrongError.load(), 0);
    std::vector<uint8_t> got = si::peer_received(line);
    ASSERT_EQ(got.size(), size_t{kThreads * kWrites * 3});
    // Each write is the thread's number three times, so every group of three must be equal. A
    // mixed group means that two writes ran into each other; the order of whole writes is left
    // open.
    for (size_t i = 0; i < got.size(); i += 3) {
        EXPECT_TRUE(got[i] == got[i + 1] && got[i] == got[i + 2]) << "write torn at " << i;
    }
}

// ---- shared region --------------------------------------------------------------------

class StandInSharedRegion : public StandIn {
protected:
    // The process id and the counter make the name unlike that of any other test, even one running
    // in another process at the same time. The name must be set before the first mapping.
    void SetUp() override {
        StandIn::SetUp();
        static int n = 0;
        name = "/zevr-standin-test-" + std::to_string(getpid()) + "-" + std::to_string(++n);
        si::use_shared_name(name.c_str());
    }
    // Removing the objects here also cleans up after a test that stopped at a fatal assertion with
    // the region still mapped.
    void TearDown() override {
        si::use_shared_name(nullptr);
        si::remove_shared_objects(name.c_str());
        StandIn::TearDown();
    }
    static constexpr size_t kSize = 4096;
    std::string name;
};

// A child that maps the region, checks and writes it, and reports by exit code.
// It waits for a byte on `go` before unmapping when go >= 0.
pid_t child_mapping(size_t size, uint8_t expectAt0, uint8_t writeAt1, int ready, int go) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    uint8_t* region = static_cast<uint8_t*>(pf::map_shared_region(kRegion, size));
    int code = 0;
    if (!region) code = 2;
    else if (region[0] != expectAt0) code = 3;
    else region[1] = writeAt1;
    char c = 1;
    if (ready >= 0 && write(ready, &c, 1) != 1) code = 4;
    if (go >= 0 && read(go, &c, 1) != 1) code = 5;
    if (region) pf::unmap_shared_region(region, size);
    _exit(code);
}

int exit_code(pid_t pid) {
    int status = 0;
    // Also reaps the child. A child killed by a signal gives -1, which no exit code can equal, so
    // a crash is not taken for success.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(StandInSharedRegion, IsZeroFilledAndSharedWithOtherProcesses) {
    EXPECT_EQ(si::shared_name(kRegion), name);
    uint8_t* region = static_cast<uint8_t*>(pf::map_shared_region(kRegion, kSize));
    ASSERT_NE(region, nullptr);
    for (size_t i = 0; i < kSize; ++i) ASSERT_EQ(region[i], 0) << i;
    region[0] = 0xAB;
    pid_t child = child_mapping(kSize, 0xAB, 0xCD, -1, -1);
    ASSERT_EQ(exit_code(child), 0);
    EXPECT_EQ(region[1], 0xCD);
    pf::unmap_shared_region(region, kSize);

    // Nobody holds it now: the next mapping starts from zero.
    region = static_cast<uint8_t*>(pf::map_shared_region(kRegion, kSize));
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region[0], 0);
    EXPECT_EQ(region[1], 0);
    pf::unmap_shared_region(region, kSize);
}

TEST_F(StandInSharedRegion, LivesWhileAnyProcessMapsIt) {
    uint8_t* region = static_cast<uint8_t*>(pf::map_shared_region(kRegion, kSize));
    ASSERT_NE(region, nullptr);
    region[0] = 0x11;
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t child = child_mapping(kSize, 0x11, 0x22, ready[1], go[0]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    pf::unmap_shared_region(region, kSize);

    // The child still maps it: the contents survive this process letting go.
    region = static_cast<uint8_t*>(pf::map_shared_region(kRegion, kSize));
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region[0], 0x11);
    EXPECT_EQ(region[1], 0x22);
    pf::unmap_shared_region(region, kSize);
    ASSERT_EQ(write(go[1], &c, 1), 1);
    EXPECT_EQ(exit_code(child), 0);

    // A child that dies holding it releases it too.
    pid_t holder = fork();
    if (holder == 0) {
        uint8_t* mine = static_cast<uint8_t*>(pf::map_shared_region(kRegion, kSize));
        if (mine) mine[2] = 0x33;
        _exit(mine ? 0 : 2);
    }
    ASSERT_EQ(exit_code(holder), 0);
    region = static_cast<uint8_t*>(pf::map_shared_region(kRegion, kSize));
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region[0], 0);
    EXPECT_EQ(region[2], 0);
    pf::unmap_shared_region(region, kSize);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

// ---- process identity ------------------------------------------------------------------

// The tag claims carry: 0 only for an unknown start time, and start times
// close together (processes started one after another) apart.
TEST(StartTag, ZeroOnlyForAnUnknownStartAndNeighboursDiffer) {
    EXPECT_EQ(pf::start_tag(0), 0u);
    std::set<uint32_t> tags;
    for (uint64_t start = 1; start <= 4096; ++start) {
        const uint32_t tag = pf::start_tag(start);
        EXPECT_NE(tag, 0u);
        EXPECT_EQ(tag & ~pf::kStartTagMask, 0u);
        tags.insert(tag);
    }
    EXPECT_EQ(tags.size(), 4096u);
    EXPECT_NE(pf::start_tag(~uint64_t{0}), 0u);
    static_assert(pf::start_tag(7) == pf::start_tag(7), "usable where a constant is");
}

TEST_F(StandIn, ProcessIdentityIsRealUnlessOverridden) {
    pf::ProcessIdentity self = pf::current_process();
    EXPECT_EQ(self.id, static_cast<uint32_t>(getpid()));
    EXPECT_NE(self.startTime, 0u);
    const uint32_t selfTag = pf::start_tag(self.startTime);
    EXPECT_TRUE(pf::process_alive(self.id, selfTag));
    EXPECT_TRUE(pf::process_alive(self.id, 0));
    EXPECT_FALSE(pf::process_alive(self.id, pf::start_tag(self.startTime + 1)));  // an id used again
    EXPECT_FALSE(pf::process_alive(0, 0));
    EXPECT_FALSE(pf::process_alive(0xFFFFFFFFu, 0));

    // A child that has ended is dead, reaped or not.
    pid_t child = fork();
    if (child == 0) _exit(0);
    const uint32_t dead = static_cast<uint32_t>(child);
    for (int i = 0; i < 500 && pf::process_alive(dead, 0); ++i) usleep(10000);
    EXPECT_FALSE(pf::process_alive(dead, 0));  // a zombie, not reaped yet
    EXPECT_EQ(exit_code(child), 0);
    EXPECT_FALSE(pf::process_alive(dead, 0));

    si::set_process_identity(4242, 77);
    EXPECT_EQ(pf::current_process().id, 4242u);
    EXPECT_EQ(pf::current_process().startTime, 77u);
    EXPECT_TRUE(pf::process_alive(4242, pf::start_tag(77)));
    EXPECT_FALSE(pf::process_alive(4242, pf::start_tag(78)));
    si::mark_process_alive(4242, 77, false);
    EXPECT_FALSE(pf::process_alive(4242, 0));
    si::mark_process_alive(self.id, self.startTime, false);
    EXPECT_FALSE(pf::process_alive(self.id, selfTag));
    si::clear_process_identity();

    // The dead child's id given to a live process of another start time: it
    // runs, but not as the process asked about by its tag.
    si::mark_process_alive(dead, 5, true);
    EXPECT_TRUE(pf::process_alive(dead, 0));
    EXPECT_TRUE(pf::process_alive(dead, pf::start_tag(5)));
    EXPECT_FALSE(pf::process_alive(dead, pf::start_tag(6)));
    si::clear_process_identity();
    EXPECT_EQ(pf::current_process().id, self.id);
}

}  // namespace
}  // namespace zevr
