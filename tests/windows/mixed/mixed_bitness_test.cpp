// mixed_bitness_test.cpp - 32-bit and 64-bit programs on one machine share the
// one channel table of ZEVRLINK.DLL: a device that one kind holds is taken for
// the other, the USB time-out that one writes is the one the other sends, and
// the slots of a killed process of one kind go back to the other.
//
// This program only directs. Every library call is made by a peer process
// (bitness_peer.cpp): the 32-bit build's peer, named by --peer32=PATH, and
// this build's 64-bit one, named by --peer64=PATH. Each case runs both ways.
// The command blocks the tools took come from the test driver (sim/driver);
// one zevrlink trace (--zevrlink=PATH) records the calls of both kinds, and
// with --timeline-dir=PATH leaves there its JSON lines and the timeline made
// of them both ways, for tests/tools/mixed_timeline_test.py to check.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "running_copy.h"
#include "tool_run.h"
#include "zevrlink.h"
#include "zevrsim_control.h"

namespace {

std::string g_peerProgram32;
std::string g_peerProgram64;
std::string g_timelineDir;

const std::string& peer_program(int bits) { return bits == 32 ? g_peerProgram32 : g_peerProgram64; }

// A path of the build machine, as Wine's drive Z: shows it.
std::string windows_path(const char* path) {
    std::string converted = path[0] == '/' ? std::string("Z:") + path : std::string(path);
    for (char& c : converted)
        if (c == '/') c = '\\';
    return converted;
}

std::string error_text(const char* what) {
    return std::string(what) + " failed, error " + std::to_string(GetLastError());
}

// One running peer and the pipes to its standard input and output.
class Peer {
public:
    explicit Peer(int bits) : bits_(bits) {}

    // An empty string once the peer runs and has told its bitness.
    std::string start() {
        const std::string& program = peer_program(bits_);
        const std::string problem = copy_.start("", program);
        if (!problem.empty()) return "starting " + program + ": " + problem;
        // A wrong path could name a peer of the other kind: it says which it is.
        const std::vector<long> bits = ask("bits");
        if (bits.size() != 1 || bits[0] != bits_) {
            return program + " is not a " + std::to_string(bits_) + "-bit peer";
        }
        return "";
    }

    // The numbers of the peer's answer; none when it gave no answer in time.
    std::vector<long> ask(const std::string& command) {
        std::string reply;
        if (!copy_.write_line(command) || !copy_.read_line(&reply, 30000)) return {};
        std::vector<long> numbers;
        std::istringstream words(reply);
        long number;
        while (words >> number) numbers.push_back(number);
        return numbers;
    }

    // Ends the peer at once, as a crash would: nothing of it runs any more.
    bool kill() { return copy_.terminate(); }

    int bits() const { return bits_; }

private:
    int bits_;
    RunningCopy copy_;  // the end of its input ends a peer still running
};

// An open's result and error-out value, as a peer reports them.
struct Opened {
    long channel;
    long error;
};

Opened open_in(Peer& peer, const char* name) {
    const std::vector<long> reply = peer.ask(std::string("open ") + name);
    EXPECT_EQ(reply.size(), 2u) << peer.bits() << "-bit peer, open " << name;
    return reply.size() == 2 ? Opened{reply[0], reply[1]} : Opened{-999, -999};
}

// The newest command block a tool took.
struct Block {
    uint8_t bytes[ZEVRSIM_BLOCK_SIZE];
    uint32_t field(size_t offset) const {
        uint32_t value;
        std::memcpy(&value, bytes + offset, sizeof value);
        return value;
    }
};

struct Direction {
    int first;   // the kind that acts first: holds, writes, or is killed
    int second;  // the kind that sees the effect
};

void PrintTo(const Direction& direction, std::ostream* out) {
    *out << direction.first << "-bit first, " << direction.second << "-bit second";
}

class MixedBitnessTest : public ::testing::TestWithParam<Direction> {
protected:
    void SetUp() override {
        control_ = zevrsim_open();
        ASSERT_NE(control_, INVALID_HANDLE_VALUE)
            << "the test driver's control device does not open, error " << GetLastError();
        ASSERT_EQ(zevrsim_reset(control_), 0u);
        ASSERT_EQ(first_.start(), "");
        ASSERT_EQ(second_.start(), "");
    }
    void TearDown() override {
        if (control_ != INVALID_HANDLE_VALUE) CloseHandle(control_);
    }

    bool newest_block(uint32_t tool, Block* block) {
        static ZevrsimToolState state;
        if (zevrsim_tool_state(control_, tool, &state) != 0 || state.blocksLogged == 0) return false;
        std::memcpy(block->bytes, state.recentBlocks[0], ZEVRSIM_BLOCK_SIZE);
        return true;
    }

    HANDLE control_ = INVALID_HANDLE_VALUE;
    Peer first_{GetParam().first};
    Peer second_{GetParam().second};
};

}  // namespace

TEST_P(MixedBitnessTest, DeviceHeldByOneKindIsTakenForTheOther) {
    const Opened held = open_in(first_, "tovusb-0");
    ASSERT_GE(held.channel, 0) << "error " << held.error;

    const Opened refused = open_in(second_, "tovusb-0");
    EXPECT_EQ(refused.channel, ZEVR_ERR_BUSY);
    EXPECT_EQ(refused.error, 0);
    // One table: the slot the holder took is not handed out again ...
    const Opened other = open_in(second_, "tovusb-1");
    ASSERT_GE(other.channel, 0) << "error " << other.error;
    EXPECT_NE(other.channel, held.channel);
    // ... and its handle stays the holder's: the slot is not open over there.
    EXPECT_EQ(second_.ask("close " + std::to_string(held.channel)), (std::vector<long>{ZEVR_ERR_CHANNEL, 0}));
    EXPECT_EQ(open_in(second_, "tovusb-0").channel, ZEVR_ERR_BUSY);

    EXPECT_EQ(first_.ask("close " + std::to_string(held.channel)), (std::vector<long>{0, 0}));
    EXPECT_GE(open_in(second_, "tovusb-0").channel, 0);
}

TEST_P(MixedBitnessTest, UsbTimeoutWrittenByOneKindIsSentByTheOther) {
    Peer& writer = first_;
    Peer& reader = second_;
    const Opened w = open_in(writer, "tovusb-0");
    const Opened r = open_in(reader, "tovusb-1");
    ASSERT_GE(w.channel, 0) << "error " << w.error;
    ASSERT_GE(r.channel, 0) << "error " << r.error;
    const std::string wch = std::to_string(w.channel);
    const std::string rch = std::to_string(r.channel);

    EXPECT_EQ(reader.ask("get-usb-timeout " + rch), (std::vector<long>{4, 0, 5000}));
    EXPECT_EQ(writer.ask("set-usb-timeout " + wch + " 1230"), (std::vector<long>{4, 0}));
    EXPECT_EQ(reader.ask("get-usb-timeout " + rch), (std::vector<long>{4, 0, 1230}));

    ASSERT_EQ(writer.ask("send " + wch + " 16 256"), (std::vector<long>{16, 0}));
    ASSERT_EQ(reader.ask("send " + rch + " 16 512"), (std::vector<long>{16, 0}));
    Block written, read;
    ASSERT_TRUE(newest_block(ZEVRSIM_USBQA_0, &written));
    ASSERT_TRUE(newest_block(ZEVRSIM_USBQA_0 + 1, &read));
    // Each block carries the one time-out, 1230 ms / 10 + 1.
    EXPECT_EQ(written.bytes[0], ZEVR_BLOCK_SEND);
    EXPECT_EQ(written.field(10), 124u);
    EXPECT_EQ(read.bytes[0], ZEVR_BLOCK_SEND);
    EXPECT_EQ(read.field(2), 16u);
    EXPECT_EQ(read.field(6), 512u);
    EXPECT_EQ(read.field(10), 124u);
    // ... and the sequence counter is one too: the second block is the next.
    EXPECT_EQ(read.bytes[1], 0xC0 | ((written.bytes[1] + 1) & 0x3F));
}

TEST_P(MixedBitnessTest, SlotsOfAKilledProcessGoBackToTheOtherKind) {
    Peer& victim = first_;
    Peer& survivor = second_;
    const Opened v0 = open_in(victim, "tovusb-0");
    const Opened v1 = open_in(victim, "tovusb-1");
    ASSERT_GE(v0.channel, 0) << "error " << v0.error;
    ASSERT_GE(v1.channel, 0) << "error " << v1.error;
    EXPECT_EQ(open_in(survivor, "tovusb-0").channel, ZEVR_ERR_BUSY);

    ASSERT_TRUE(victim.kill()) << error_text("TerminateProcess");

    // The victim never closed: the next opens take its very slots back.
    const Opened s0 = open_in(survivor, "tovusb-0");
    const Opened s1 = open_in(survivor, "tovusb-1");
    EXPECT_EQ(s0.channel, v0.channel) << "error " << s0.error;
    EXPECT_EQ(s1.channel, v1.channel) << "error " << s1.error;
}

TEST_P(MixedBitnessTest, OneTracerRecordsTheCallsOfBothKinds) {
    const std::string files = g_timelineDir.empty() ? "" : g_timelineDir + "\\from" + std::to_string(first_.bits());
    ToolRun tracer;
    ASSERT_EQ(tracer.start(zevrlink_program(), "--json trace --count 6 --seconds 60" +
                                                   (files.empty() ? "" : " --timeline \"" + files + ".json\"")),
              "");
    ASSERT_TRUE(tracer.wait_for_error_text("tracing", 30000)) << tracer.errors();
    for (Peer* peer : {&first_, &second_}) {
        const Opened opened = open_in(*peer, "tovusb-0");
        ASSERT_GE(opened.channel, 0) << "error " << opened.error;
        const std::string channel = std::to_string(opened.channel);
        EXPECT_EQ(peer->ask("get-usb-timeout " + channel).size(), 3u);
        EXPECT_EQ(peer->ask("close " + channel), (std::vector<long>{0, 0}));
    }
    ASSERT_EQ(tracer.wait(30000), 0u) << tracer.errors();

    std::istringstream lines(tracer.output());
    std::vector<FlatObject> records;
    for (std::string line; std::getline(lines, line);) records.push_back(flat_object(line));
    ASSERT_EQ(records.size(), 7u) << tracer.output();  // and the summary
    const char* const calls[] = {"ZEVORCommOpen", "ZEVORCommGetConfig", "ZEVORCommClose"};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(testing::Message() << "record " << i);
        const int bits = i < 3 ? first_.bits() : second_.bits();
        EXPECT_EQ(records[i]["bits"], std::to_string(bits));
        EXPECT_EQ(records[i]["call"], calls[i % 3]);
        EXPECT_EQ(records[i]["pid"], records[i < 3 ? 0 : 3]["pid"]);
        EXPECT_EQ(records[i]["errorOut"], "0");
    }
    EXPECT_NE(records[0]["pid"], records[3]["pid"]);
    EXPECT_EQ(records[1]["result"], "4");

    if (files.empty()) return;
    // The lines as a user would save them here (text-mode CRLF), made into a
    // timeline again: the same file.
    std::ofstream(files + ".jsonl", std::ios::binary) << tracer.output();
    DWORD exitCode = 0;
    const std::string converted =
        run_zevrlink("--json timeline \"" + files + ".jsonl\" \"" + files + ".converted.json\"", &exitCode);
    ASSERT_EQ(exitCode, 0u) << converted;
    const std::string live = file_text(files + ".json");
    EXPECT_NE(live.find("\"ph\": \"X\""), std::string::npos) << live;
    EXPECT_EQ(file_text(files + ".converted.json"), live);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MixedBitnessTest, ::testing::Values(Direction{32, 64}, Direction{64, 32}),
                         [](const ::testing::TestParamInfo<Direction>& info) {
                             return "From" + std::to_string(info.param.first) + "BitTo" +
                                    std::to_string(info.param.second) + "Bit";
                         });

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--peer32=", 9) == 0) g_peerProgram32 = windows_path(argv[i] + 9);
        if (std::strncmp(argv[i], "--peer64=", 9) == 0) g_peerProgram64 = windows_path(argv[i] + 9);
        if (std::strncmp(argv[i], "--timeline-dir=", 15) == 0) g_timelineDir = windows_path(argv[i] + 15);
    }
    for (const std::string* program : {&g_peerProgram32, &g_peerProgram64}) {
        if (program->empty() || GetFileAttributesA(program->c_str()) == INVALID_FILE_ATTRIBUTES) {
            std::fprintf(stderr,
                         "mixed_bitness_test: no peer program at '%s' (give --peer32=PATH and "
                         "--peer64=PATH; the 32-bit one comes from the windows build)\n",
                         program->c_str());
            return 1;
        }
    }
    return RUN_ALL_TESTS();
}
