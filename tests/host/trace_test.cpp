// The call recorder: nothing recorded without a tracer, one whole record per
// call while one traces (results and error-out values as without it), the
// ring wrapping and dropping when full, records that never become whole or
// come torn, a tracer that stops renewing its lease, and pointers that a call
// follows on some paths only.
#include <string.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "channel_kinds_fixture.h"
#include "platform/platform.h"
#include "trace/trace_calls.h"
#include "trace/trace_hook.h"
#include "trace/trace_reader.h"
#include "unreadable_memory.h"

namespace zevr_test {
namespace {

using namespace zevr::core;
using zevr::trace::TraceReader;

constexpr uint64_t kTicksPerSecond = 1000000000;  // the stand-in's clock counts nanoseconds

bool running(uint32_t processId) { return zevr::platform::process_alive(processId, 0); }

class TraceTest : public ChannelKindsTest {
protected:
    // The reader of the region this test attached to.
    void SetUp() override {
        ChannelKindsTest::SetUp();
        reader_.reset(new TraceReader(area(), kTicksPerSecond));
    }
    TraceArea& area() { return state().trace; }

    void start_tracing() {
        uint32_t holder = 0;
        ASSERT_TRUE(reader_->start(getpid(), zevr::platform::ticks(), running, &holder)) << "held by " << holder;
    }
    std::vector<TraceRecord> read_all() {
        std::vector<TraceRecord> records(kTraceRingSize);
        records.resize(reader_->read(zevr::platform::ticks(), records.data(), records.size()));
        return records;
    }
    // A record as a writer would leave it, whole or not, with its checksum right or not.
    void plant(uint32_t ticket, uint16_t call, bool whole, bool checksumRight) {
        TraceRecord record = {};
        record.ticket = ticket;
        record.call = call;
        uint32_t words[sizeof(TraceRecord) / 4];
        memcpy(words, &record, sizeof words);
        words[1] = trace_checksum(words) + (checksumRight ? 0 : 1);
        words[0] = whole ? trace_stamp(ticket) : 0;
        memcpy(&area().ring[ticket % kTraceRingSize], words, sizeof words);
        area().head = ticket + 1;
    }
    uint32_t usb_read_status() {
        uint8_t status[8];
        uint32_t error = 0;
        return static_cast<uint32_t>(ZEVORCommReadStatus(kUsb, nullptr, status, sizeof status, &error));
    }

    std::unique_ptr<TraceReader> reader_;
};

TEST_F(TraceTest, WithoutATracerNothingIsRecorded) {
    uint8_t block[ZEVR_MAX_CHUNK] = {};
    EXPECT_EQ(ZEVORCommSendData(kUsb, nullptr, block, 100, 0x10, 1, nullptr, nullptr, nullptr), 100);
    EXPECT_EQ(ZEVORCommClose(kFree, nullptr, nullptr), ZEVR_ERR_CHANNEL);
    EXPECT_EQ(area().recording, 0u);
    EXPECT_EQ(area().head, 0u);
    EXPECT_EQ(area().ring[0].stamp, 0u);
}

struct Expected {
    uint16_t call;
    int32_t channel;
    int32_t result;
    uint32_t errorOut;
    uint8_t argsPresent;
    uint32_t args[4];
    const char* text;
};

TEST_F(TraceTest, OneWholeRecordPerCallWithItsArgumentsResultAndErrorOut) {
    start_tracing();
    std::vector<uint8_t> block(3 * ZEVR_MAX_CHUNK - 100, 0x5A);
    uint8_t status[8];
    int32_t statusLength = sizeof status;
    uint32_t error = 0xDEAD;
    const uint64_t before = zevr::platform::ticks();

    const int32_t sent = ZEVORCommSendData(kUsb, nullptr, block.data(), static_cast<uint32_t>(block.size()), 0x20, 2,
                                           status, &statusLength, &error);
    EXPECT_EQ(sent, static_cast<int32_t>(block.size()));
    EXPECT_EQ(ZEVORCommSendControl(kUsb, 0, nullptr, nullptr, status, &statusLength, &error), ZEVR_OK);
    uint32_t timeout = 250;
    EXPECT_EQ(ZEVORCommSetConfig(kUsb, nullptr, &timeout, nullptr, &error), 4);
    EXPECT_EQ(ZEVORCommOpen("kalmusb-7", nullptr, &error), ZEVR_ERR_OPEN);
    const uint32_t openError = error;
    EXPECT_NE(openError, 0u);
    EXPECT_EQ(ZEVORCommWriteData(kSerial, nullptr, nullptr, 5, &error), ZEVR_ERR_NULL_POINTER);
    const uint16_t port = 0x378;
    uint8_t bytes[3] = {1, 2, 3};
    EXPECT_EQ(ZEVORCommWriteData(kPort, &port, bytes, 3, nullptr), 3);
    const int32_t request = ZEVR_SERIAL_PURGE;
    EXPECT_EQ(ZEVORCommWriteCommand(kSerial, &request, nullptr, 0xF, &error), ZEVR_SERIAL_REQUEST_DONE);
    const uint8_t share = ZEVR_OPEN_SHARE;
    EXPECT_EQ(ZEVORCommOpen("tovparallel", &share, &error), kPort);
    EXPECT_EQ(ZEVORCommClose(kPort, nullptr, &error), ZEVR_OK);
    EXPECT_EQ(ZEVORCommClose(60, nullptr, &error), ZEVR_ERR_CHANNEL);
    char text[64];
    int32_t length = sizeof text;
    EXPECT_EQ(ZEVORCommInfo(text, &length), ZEVR_OK);

    using namespace zevr::trace;
    const Expected expected[] = {
        {kCallSendData, kUsb, sent, 0, 7, {static_cast<uint32_t>(block.size()), 0x20, 2, 0}, ""},
        {kCallSendControl, kUsb, ZEVR_OK, 0, 1, {0, 0, 0, 0}, ""},
        {kCallSetConfig, kUsb, 4, 0, 0, {0, 0, 0, 0}, ""},
        {kCallOpen, -1, ZEVR_ERR_OPEN, openError, 0, {0, 0, 0, 0}, "kalmusb-7"},
        {kCallWriteData, kSerial, ZEVR_ERR_NULL_POINTER, kSerial, 1, {5, 0, 0, 0}, ""},
        {kCallWriteData, kPort, 3, 0, 3, {3, 0x378, 0, 0}, ""},
        {kCallWriteCommand, kSerial, ZEVR_SERIAL_REQUEST_DONE, 0, 9, {0xF, 0, 0, ZEVR_SERIAL_PURGE}, ""},
        {kCallOpen, kPort, kPort, 0, 1, {ZEVR_OPEN_SHARE, 0, 0, 0}, "tovparallel"},
        {kCallClose, kPort, ZEVR_OK, 0, 0, {0, 0, 0, 0}, ""},
        {kCallClose, 60, ZEVR_ERR_CHANNEL, 0, 0, {0, 0, 0, 0}, ""},
        {kCallInfo, -1, ZEVR_OK, 0, 1, {36, 0, 0, 0}, ""},
    };
    const std::vector<TraceRecord> records = read_all();
    ASSERT_EQ(records.size(), sizeof expected / sizeof expected[0]);
    uint64_t previousEnd = before;
    for (size_t i = 0; i < records.size(); ++i) {
        const TraceRecord& r = records[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(testing::Message() << "record " << i << ", " << kCallDescriptions[e.call].name);
        EXPECT_EQ(r.call, e.call);
        EXPECT_EQ(r.channel, e.channel);
        EXPECT_EQ(r.result, e.result);
        EXPECT_EQ(r.errorOut, e.errorOut);
        EXPECT_EQ(r.argsPresent, e.argsPresent);
        for (int a = 0; a < 4; ++a)
            if (e.argsPresent & (1 << a)) {
                EXPECT_EQ(r.args[a], e.args[a]) << "argument " << a;
            }
        EXPECT_STREQ(r.text, e.text);
        EXPECT_EQ(r.processId, static_cast<uint32_t>(getpid()));
        EXPECT_NE(r.threadId, 0u);
        EXPECT_EQ(r.flags & kTraceErrorOutGiven, e.call == kCallInfo || i == 5 ? 0 : kTraceErrorOutGiven);
        // In the order the calls returned, each timed from entry to return.
        EXPECT_GE(r.startTicks, previousEnd);
        EXPECT_GE(r.endTicks, r.startTicks);
        previousEnd = r.endTicks;
    }
    EXPECT_TRUE(reader_->drained());
    EXPECT_EQ(reader_->dropped(), 0u);
    EXPECT_EQ(reader_->lost(), 0u);
}

TEST_F(TraceTest, TheRingWrapsWhileDrainedAndDropsWhatAFullRingCannotHold) {
    start_tracing();
    const uint32_t calls = 3 * kTraceRingSize + 5;
    uint32_t seen = 0;
    for (uint32_t i = 0; i < calls; ++i) {
        usb_read_status();
        if (i % 100 == 99) seen += static_cast<uint32_t>(read_all().size());
    }
    seen += static_cast<uint32_t>(read_all().size());
    EXPECT_EQ(seen, calls);
    EXPECT_EQ(reader_->dropped(), 0u);

    for (uint32_t i = 0; i < kTraceRingSize + 7; ++i) usb_read_status();
    const std::vector<TraceRecord> records = read_all();
    ASSERT_EQ(records.size(), kTraceRingSize);
    EXPECT_EQ(records.front().ticket, calls);
    EXPECT_EQ(records.back().ticket, calls + kTraceRingSize - 1);
    EXPECT_EQ(reader_->dropped(), 7u);
    EXPECT_EQ(reader_->lost(), 0u);
}

TEST_F(TraceTest, WritersOnSeveralThreadsWhileTheTracerDrainsLoseNothingAndKeepEachThreadsOrder) {
    start_tracing();
    constexpr int kThreads = 4;
    constexpr uint32_t kCallsEach = 3000;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&running, t] {
            uint32_t error;
            // The length tells the writer and its call number apart.
            for (uint32_t i = 0; i < kCallsEach; ++i)
                ZEVORCommReadStatus(kFree, nullptr, nullptr, static_cast<uint32_t>(t) << 16 | i, &error);
            --running;
        });
    }
    std::map<uint32_t, std::vector<uint32_t>> byThread;
    uint32_t expectedTicket = 0;
    bool inOrder = true;
    while (running > 0 || !reader_->drained()) {
        for (const TraceRecord& r : read_all()) {
            inOrder = inOrder && r.ticket == expectedTicket++;
            byThread[r.threadId].push_back(r.args[zevr::trace::kArgLength]);
        }
    }
    for (std::thread& writer : writers) writer.join();
    EXPECT_TRUE(inOrder) << "tickets skipped or repeated";
    EXPECT_EQ(reader_->lost(), 0u);
    uint32_t delivered = 0;
    for (const auto& entry : byThread) {
        const std::vector<uint32_t>& lengths = entry.second;
        delivered += static_cast<uint32_t>(lengths.size());
        for (size_t i = 1; i < lengths.size(); ++i) {
            ASSERT_EQ(lengths[i] >> 16, lengths[0] >> 16) << "two writers behind one thread id";
            ASSERT_GT(lengths[i] & 0xFFFF, lengths[i - 1] & 0xFFFF) << "a thread's records out of order";
        }
    }
    EXPECT_EQ(delivered + reader_->dropped(), kThreads * kCallsEach);
}

TEST_F(TraceTest, ARecordThatNeverBecomesWholeIsGivenUpAndATornOneIsNotTaken) {
    start_tracing();
    const uint32_t first = area().head;
    plant(first, zevr::trace::kCallClose, false, true);      // its writer was killed mid-record
    plant(first + 1, zevr::trace::kCallClose, true, false);  // torn: the checksum does not hold
    plant(first + 2, 999, true, true);                       // whole, but no call the library makes
    plant(first + 3, zevr::trace::kCallClose, true, true);
    TraceRecord out[8];
    const uint64_t now = zevr::platform::ticks();
    EXPECT_EQ(reader_->read(now, out, 8), 0u) << "the first ticket may still be written";
    const uint64_t later = now + (TraceReader::kIncompleteMilliseconds + 1) * kTicksPerSecond / 1000;
    ASSERT_EQ(reader_->read(later, out, 8), 1u);
    EXPECT_EQ(out[0].ticket, first + 3);
    EXPECT_EQ(reader_->lost(), 3u);

    // A head that no writer could have left: skipped to what the ring holds.
    area().head = first + 4 + 5 * kTraceRingSize;
    EXPECT_EQ(reader_->read(later, out, 8), 0u);
    EXPECT_EQ(reader_->lost(), 3u + 4 * kTraceRingSize);
    EXPECT_EQ(area().tail, area().head - kTraceRingSize);

    // A head behind the tail: nothing lost, the reading goes on from it.
    area().head = area().tail - 10;
    EXPECT_EQ(reader_->read(later, out, 8), 0u);
    EXPECT_EQ(reader_->lost(), 3u + 4 * kTraceRingSize);
    usb_read_status();
    ASSERT_EQ(reader_->read(later, out, 8), 1u);
    EXPECT_EQ(out[0].call, zevr::trace::kCallReadStatus);
}

TEST_F(TraceTest, ATracerThatStopsRenewingStopsTheRecordingAndCanBeReplaced) {
    start_tracing();
    usb_read_status();
    EXPECT_EQ(read_all().size(), 1u);

    // Another tracer is refused while the lease runs.
    TraceReader other(state().trace, kTicksPerSecond);
    uint32_t holder = 0;
    EXPECT_FALSE(other.start(getpid() + 1, zevr::platform::ticks(), running, &holder));
    EXPECT_EQ(holder, static_cast<uint32_t>(getpid()));

    // The tracer dies: its lease runs out, and the next call turns recording
    // off; that call is counted, for a tracer that was only held up.
    area().leaseUntil = zevr::platform::ticks() - 1;
    const uint32_t head = area().head;
    usb_read_status();
    EXPECT_EQ(area().recording, 0u);
    EXPECT_EQ(area().head, head) << "a call after the lease ran out was recorded";
    EXPECT_EQ(reader_->dropped(), 1u);
    usb_read_status();
    EXPECT_EQ(area().head, head);
    EXPECT_EQ(in_flight_count(area().callsInFlight), 0u);

    ASSERT_TRUE(other.start(getpid() + 1, zevr::platform::ticks(), running, &holder));
    EXPECT_EQ(area().recording, 1u);
    usb_read_status();
    TraceRecord out[4];
    ASSERT_EQ(other.read(zevr::platform::ticks(), out, 4), 1u);
    EXPECT_EQ(out[0].call, zevr::trace::kCallReadStatus);

    // The first tracer, back, has lost its place: it renews, stops and lets
    // go of nothing of the new one's.
    EXPECT_FALSE(reader_->holds_place());
    const uint64_t othersLease = area().leaseUntil;
    reader_->renew(zevr::platform::ticks() + kTicksPerSecond);
    reader_->stop_recording();
    reader_->release(getpid());
    EXPECT_EQ(area().recording, 1u);
    EXPECT_EQ(area().tracerId, static_cast<uint32_t>(getpid() + 1));
    EXPECT_EQ(area().leaseUntil, othersLease);

    other.release(getpid() + 1);
    EXPECT_EQ(area().recording, 0u);
    EXPECT_EQ(area().tracerId, 0u);
}

// A tracer held up past its lease (stopped, swapped out) and back while no
// other took its place: recording goes on, and the lapse is counted.
TEST_F(TraceTest, ATracerBackFromALapseTurnsRecordingOnAgainAndCountsIt) {
    start_tracing();
    area().leaseUntil = zevr::platform::ticks() - 1;
    usb_read_status();
    ASSERT_EQ(area().recording, 0u);
    ASSERT_TRUE(reader_->holds_place());
    reader_->renew(zevr::platform::ticks());
    EXPECT_EQ(area().recording, 1u);
    EXPECT_EQ(reader_->lapses(), 1u);
    reader_->renew(zevr::platform::ticks());
    EXPECT_EQ(reader_->lapses(), 1u);
    usb_read_status();
    EXPECT_EQ(read_all().size(), 1u);
}

// A traced call on a thread of its own, held inside its work until let go.
class HeldCall {
public:
    HeldCall(zevr::trace::TraceCall call, int32_t result)
        : thread_([this, call, result] {
              zevr::trace::record_around(
                  call, [&] { return hold(result); }, [](zevr::trace::CallFacts&) {});
          }) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    ~HeldCall() { finish(); }
    // Lets the call return, and waits until it has.
    void finish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    int32_t hold(int32_t result) {
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        return result;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
    std::thread thread_;  // last: it starts once the rest is made
};

// A tracer takes the place of one that has ended while a call let in under
// the earlier lease still runs. That call's end leaves the new tracer's count
// of its own calls alone: the new tracer waits for its call and shows it.
TEST_F(TraceTest, ACallOfAnEarlierLeaseEndingLeavesTheNextTracersCallCountedAndShown) {
    const uint32_t ended = 0x7FFFFFF0;  // beyond any process id: runs nowhere
    ASSERT_FALSE(running(ended));
    TraceReader earlier(area(), kTicksPerSecond);
    uint32_t holder = 0;
    ASSERT_TRUE(earlier.start(ended, zevr::platform::ticks(), running, &holder));
    HeldCall old(zevr::trace::kCallSendData, 11);
    EXPECT_EQ(earlier.calls_in_flight(), 1u);

    start_tracing();
    EXPECT_EQ(reader_->calls_in_flight(), 0u) << "the earlier lease's call is not this tracer's to wait for";
    HeldCall own(zevr::trace::kCallReceiveData, 22);
    old.finish();
    EXPECT_EQ(reader_->calls_in_flight(), 1u) << "the earlier lease's call took this one's from the count";
    EXPECT_EQ(earlier.calls_in_flight(), 0u);

    // At its end the tracer waits while its call runs, then finds its record.
    reader_->stop_recording();
    EXPECT_EQ(reader_->calls_in_flight(), 1u);
    own.finish();
    EXPECT_EQ(reader_->calls_in_flight(), 0u);
    std::vector<int32_t> results;
    for (const TraceRecord& r : read_all()) results.push_back(r.result);
    EXPECT_EQ(results, (std::vector<int32_t>{11, 22})) << "both calls ended under this tracer's lease";
}

// A killed tracer never lets go: the next tracer takes its place at once,
// however long its lease still runs, and the recording goes on for the new one.
TEST_F(TraceTest, ATracerThatHasEndedIsReplacedAtOnce) {
    const uint32_t ended = 0x7FFFFFF0;  // beyond any process id: runs nowhere
    ASSERT_FALSE(running(ended));
    area().tracerId = ended;
    area().leaseUntil = zevr::platform::ticks() + TraceReader::kLeaseSeconds * kTicksPerSecond;
    area().recording = 1;
    start_tracing();
    EXPECT_EQ(area().tracerId, static_cast<uint32_t>(getpid()));
    usb_read_status();
    const std::vector<TraceRecord> records = read_all();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].call, zevr::trace::kCallReadStatus);
}

TEST_F(TraceTest, ResultsAndErrorOutValuesAreTheSameWithAndWithoutATracer) {
    struct Outcome {
        int32_t result;
        uint32_t error;
    };
    auto calls = [&] {
        std::vector<Outcome> outcomes;
        uint32_t error = 0xDEAD;
        uint8_t buffer[16] = {};
        outcomes.push_back({ZEVORCommReadData(kLpt, nullptr, buffer, 4, &error), error});
        outcomes.push_back({ZEVORCommReadStatus(kPort, nullptr, buffer, 4, &error), error});
        outcomes.push_back({ZEVORCommGetConfig(kReserved, nullptr, buffer, nullptr, &error), error});
        outcomes.push_back({ZEVORCommResetTransportChannel(kSerial, nullptr, &error), error});
        outcomes.push_back({ZEVORCommReceiveData(kUsb, nullptr, nullptr, 4, 0, 1, nullptr, nullptr, &error), error});
        outcomes.push_back({ZEVORCommOpen("nothing", nullptr, &error), error});
        return outcomes;
    };
    const std::vector<Outcome> untraced = calls();
    start_tracing();
    const std::vector<Outcome> traced = calls();
    ASSERT_EQ(read_all().size(), untraced.size());
    for (size_t i = 0; i < untraced.size(); ++i) {
        EXPECT_EQ(traced[i].result, untraced[i].result) << "call " << i;
        EXPECT_EQ(traced[i].error, untraced[i].error) << "call " << i;
    }
}

// A traced call follows the caller's pointers exactly where the untraced one
// does. Each unreadable pointer below goes to a call that does not follow it,
// so a read ends the test program; the record says the value is absent. The
// values the calls do read come from the call into the record.
TEST_F(TraceTest, ATracedCallFollowsOnlyThePointersTheCallItselfFollows) {
    const uint8_t* options = unreadable<uint8_t>();
    const uint32_t* value = unreadable<uint32_t>();
    const uint16_t* port = unreadable<uint16_t>();
    const int32_t* request = unreadable<int32_t>();
    ASSERT_NE(options, nullptr);
    uint8_t bytes[8] = {};
    int32_t replyLength = sizeof bytes;
    const uint8_t noShare = 0x80;
    const uint32_t purge = 0xF;
    const uint16_t portAddress = 0x278;
    using namespace zevr::trace;
    struct Case {
        const char* what;
        std::function<int32_t(uint32_t*)> call;
        int32_t result;
        uint32_t word;   // the argument word at stake
        bool recorded;   // whether the call read it, and the record holds it
        uint32_t value;  // its value then
    };
    const Case cases[] = {
        {"first open of the port channel",
         [&](uint32_t* e) {
             ZEVORCommClose(kPort, nullptr, nullptr);
             return ZEVORCommOpen("tovparallel", options, e);
         },
         kPort, kArgLength, false, 0},
        {"open of a serial line found open", [&](uint32_t* e) { return ZEVORCommOpen("serial-0", options, e); },
         ZEVR_ERR_BUSY, kArgLength, false, 0},
        {"open of the port channel found open, not sharing",
         [&](uint32_t* e) { return ZEVORCommOpen("tovparallel", &noShare, e); }, ZEVR_ERR_BUSY, kArgLength, true,
         noShare},
        {"serial request 2",
         [&](uint32_t* e) {
             return ZEVORCommSendControl(kSerial, ZEVR_SERIAL_CLEAR_ERRORS, value, nullptr, bytes, &replyLength, e);
         },
         ZEVR_OK, kArgAddress, false, 0},
        {"unknown serial request",
         [&](uint32_t* e) { return ZEVORCommSendControl(kSerial, 9, value, nullptr, nullptr, nullptr, e); },
         ZEVR_ERR_NOT_OFFERED, kArgAddress, false, 0},
        {"USB control request",
         [&](uint32_t* e) { return ZEVORCommSendControl(kUsb, 0, value, nullptr, bytes, &replyLength, e); }, ZEVR_OK,
         kArgAddress, false, 0},
        {"serial purge",
         [&](uint32_t* e) {
             return ZEVORCommSendControl(kSerial, ZEVR_SERIAL_PURGE, &purge, nullptr, nullptr, nullptr, e);
         },
         ZEVR_OK, kArgAddress, true, purge},
        {"port write of no bytes", [&](uint32_t* e) { return ZEVORCommWriteData(kPort, port, bytes, 0, e); }, 0,
         kArgAddress, false, 0},
        {"port read of no bytes", [&](uint32_t* e) { return ZEVORCommReadData(kPort, port, bytes, 0, e); }, 0,
         kArgAddress, false, 0},
        {"port read of a byte", [&](uint32_t* e) { return ZEVORCommReadData(kPort, &portAddress, bytes, 1, e); }, 1,
         kArgAddress, true, portAddress},
        {"USB data write", [&](uint32_t* e) { return ZEVORCommWriteData(kUsb, port, bytes, 4, e); }, 4, kArgAddress,
         false, 0},
        {"serial command write of bytes",
         [&](uint32_t* e) { return ZEVORCommWriteCommand(kSerial, request, bytes, 4, e); }, 4, kArgRequest, false, 0},
    };
    start_tracing();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t error = 0xDEAD;
        EXPECT_EQ(c.call(&error), c.result);
        const std::vector<TraceRecord> records = read_all();
        ASSERT_FALSE(records.empty());
        const TraceRecord& r = records.back();
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.errorOut, error);
        EXPECT_EQ((r.argsPresent >> c.word) & 1, c.recorded ? 1 : 0);
        if (c.recorded) {
            EXPECT_EQ(r.args[c.word], c.value);
        }
    }
}

}  // namespace
}  // namespace zevr_test
