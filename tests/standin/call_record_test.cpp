// The stand-in's record of calls (call_record.cpp): arguments, pointers and
// results kept, the ring of the newest calls, and calls from many threads with
// a last error of each thread's own.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "standin_fixture.h"

namespace zevr {
namespace standin_test {
namespace {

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
    ASSERT_EQ(write.inputBeforeSize, si::kSnapshotBytes);
    EXPECT_EQ(memcmp(write.inputBefore, data, si::kSnapshotBytes), 0);

    si::CallEntry read = si::record_entry(2);
    EXPECT_EQ(read.output, in);
    EXPECT_EQ(read.countOut, &done);
    EXPECT_EQ(read.count, 2u);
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
    EXPECT_EQ(si::record_find(Call::CreateFile, 1), 5);
    EXPECT_EQ(si::record_find(Call::GetVersion), -1);

    si::record_enable(false);
    pf::purge_comm(com, 0);
    EXPECT_EQ(si::record_count(), 6u);
    si::record_enable(true);
    si::record_clear();
    EXPECT_EQ(si::record_count(), 0u);
}

TEST_F(StandIn, RecordIsARingOfTheNewestCalls) {
    for (size_t i = 0; i < si::kRecordCapacity + 10; ++i) pf::close_handle(1000 + i);
    EXPECT_EQ(si::record_count(), si::kRecordCapacity);
    EXPECT_EQ(si::record_total(), si::kRecordCapacity + 10);
    EXPECT_EQ(si::record_entry(0).handle, 1010u);
    EXPECT_EQ(si::record_entry(si::kRecordCapacity - 1).handle, 1000u + si::kRecordCapacity + 9);
}

TEST_F(StandIn, CallsFromManyThreadsAreAllServedAndLastErrorIsPerThread) {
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
    for (size_t i = 0; i < got.size(); i += 3) {
        EXPECT_TRUE(got[i] == got[i + 1] && got[i] == got[i + 2]) << "write torn at " << i;
    }
}

}  // namespace
}  // namespace standin_test
}  // namespace zevr
