// Two real processes on one channel table: the second attach leaves the
// region as it is, a device open in one process is busy in the other, a
// process that ended without closing leaves nothing taken, and the region's
// objects go with the last process, or with the next start after a crash.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "channel_checks.h"
#include "library_fixture.h"
#include "process_start.h"
#include "standin/shared_objects.h"

extern char** environ;

namespace zevr_test {
namespace {

using namespace zevr::core;

constexpr int kWaitMs = 5000;  // bounds every wait for the child

int64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The helper program zevr_open_child, on a pipe each way.
class ChildProcess {
public:
    ~ChildProcess() {
        if (pid_ > 0) kill_now();
        close_fd(&toChild_);
        close_fd(&fromChild_);
    }

    // Starts it on the region with the names to open.
    bool start(const std::string& region, const std::vector<std::string>& names) {
        std::vector<std::string> args = {ZEVR_OPEN_CHILD};
        args.insert(args.end(), names.begin(), names.end());
        std::vector<std::string> env = {"ZEVR_SHARED_NAME=" + region};
        for (char** entry = environ; *entry; ++entry)
            if (strncmp(*entry, "ZEVR_SHARED_NAME=", 17) != 0) env.push_back(*entry);
        std::vector<char*> argv, envp;
        for (std::string& arg : args) argv.push_back(&arg[0]);
        for (std::string& entry : env) envp.push_back(&entry[0]);
        argv.push_back(nullptr);
        envp.push_back(nullptr);

        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return false;
        if (pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return false;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
        return pid_ > 0;
    }

    // The (result, error) pair of every name, once the child has opened them.
    bool read_report(std::vector<std::pair<int32_t, uint32_t>>* results) {
        std::string line;
        const int64_t deadline = now_ms() + kWaitMs;
        while (line.find('\n') == std::string::npos) {
            const int64_t left = deadline - now_ms();
            if (left <= 0) return false;
            pollfd fd = {fromChild_, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
            char buffer[256];
            const ssize_t got = read(fromChild_, buffer, sizeof(buffer));
            if (got <= 0) return false;
            line.append(buffer, static_cast<size_t>(got));
        }
        std::istringstream words(line);
        std::string word;
        if (!(words >> word) || word != "opened") return false;
        long long result;
        unsigned long error;
        results->clear();
        while (words >> result >> error)
            results->emplace_back(static_cast<int32_t>(result), static_cast<uint32_t>(error));
        return true;
    }

    // Lets it exit on its own (it closes nothing) and reaps it.
    bool finish() {
        close_fd(&toChild_);
        const int64_t deadline = now_ms() + kWaitMs;
        while (now_ms() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            usleep(1000);
        }
        kill_now();
        return false;
    }

    // Ends it at once, as a crash would, and reaps it.
    void kill_now() {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

    uint32_t pid() const { return static_cast<uint32_t>(pid_); }

private:
    static void close_fd(int* fd) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
};

using MultiProcess = LibraryTest;

TEST_F(MultiProcess, SecondProcessAttachLeavesTheRegion) {
    // Decided here as 9x 4.10; the child's own system reports NT 6.1.
    detach();
    standin::set_version(1, 4, 10);
    attach();
    standin::add_serial_port("COM1");
    ASSERT_EQ(open_ok("serial-0"), 0);
    state().usbTimeoutMs = 1234;
    state().sequence = 17;
    const std::vector<SlotView> before = table_snapshot();

    ChildProcess child;
    ASSERT_TRUE(child.start(region_name(), {"serial-0"}));
    std::vector<std::pair<int32_t, uint32_t>> results;
    ASSERT_TRUE(child.read_report(&results));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], std::make_pair(int32_t{ZEVR_ERR_BUSY}, 0u));  // our COM1, seen from there

    EXPECT_EQ(state().attachCount, 2);
    EXPECT_EQ(state().platformKind, kPlatform9xOther);
    EXPECT_EQ(state().usbTimeoutMs, 1234u);
    EXPECT_EQ(state().sequence, 17u);
    EXPECT_TRUE(table_snapshot() == before);

    ASSERT_TRUE(child.finish());
    EXPECT_EQ(state().attachCount, 1);
    EXPECT_EQ(ZEVORCommClose(0, nullptr, nullptr), 0);
}

struct HeldCase {
    const char* childName;
    int32_t kind;
    const char* parentName;  // names the same device
    const uint8_t* options;
    bool crash;  // killed, else exits without closing
};

TEST_F(MultiProcess, DeviceOfAnotherProcessIsBusyUntilItEnds) {
    static const uint8_t kShare = ZEVR_OPEN_SHARE;
    const HeldCase cases[] = {
        {"serial-0", kSerial, "serial-0", nullptr, true},
        {"tovusb-0", kUsbPipe, "rixusb-0", nullptr, false},
        {"tovparallel", kPortDriver, "tovparallel", &kShare, true},
    };
    standin::add_serial_port("COM1");
    standin::add_usb_tool(kUsbToolPath, 16);
    standin::add_port_driver();
    standin::add_lpt("LPT1");
    ASSERT_EQ(open_ok("parallel-0"), 0);  // so the child's channel is not 0
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.childName);
        ChildProcess child;
        ASSERT_TRUE(child.start(region_name(), {c.childName}));
        std::vector<std::pair<int32_t, uint32_t>> results;
        ASSERT_TRUE(child.read_report(&results));
        ASSERT_EQ(results.size(), 1u);
        ASSERT_EQ(results[0], std::make_pair(int32_t{1}, 0u));
        EXPECT_EQ(load_claim(state().channels[1]), make_claim(c.kind, child.pid(), process_start_tag(child.pid())));

        // Taken for us, and not ours to use or close.
        uint32_t error = 0xDEAD;
        EXPECT_EQ(ZEVORCommOpen(c.parentName, c.options, &error), ZEVR_ERR_BUSY);
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(state().channels[1].shareCount, 0u);
        EXPECT_EQ(ZEVORCommClose(1, nullptr, &error), ZEVR_ERR_CHANNEL);
        EXPECT_EQ(slot_kind(1), c.kind);

        if (c.crash) {
            child.kill_now();
        } else {
            ASSERT_TRUE(child.finish());
        }
        EXPECT_EQ(open_ok(c.parentName), 1);
        EXPECT_EQ(claim_owner(load_claim(state().channels[1])), self().id);
        EXPECT_EQ(ZEVORCommClose(1, nullptr, nullptr), 0);
    }
}

bool object_exists(const std::string& name) {
    struct stat st;
    return stat(("/dev/shm" + name).c_str(), &st) == 0;
}

// The region's object and its lock object, as the system lists them.
bool region_objects_exist(const std::string& region) {
    const bool object = object_exists(region);
    const bool lock = object_exists(region + ".lock");
    EXPECT_EQ(object, lock) << region << ": only one of the pair";
    return object || lock;
}

// Makes a pair look as old as a long-ended session's, so that a start may
// sweep it.
void age_region_objects(const std::string& region) {
    const std::string lock = "/dev/shm" + region + ".lock";
    const time_t longAgo = time(nullptr) - 2 * standin::kLeftoverAgeSeconds;
    const struct timespec times[2] = {{longAgo, 0}, {longAgo, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, lock.c_str(), times, 0), 0) << lock;
}

// A child that opened serial-0 on region, still running.
void start_serial_holder(ChildProcess* child, const std::string& region) {
    ASSERT_TRUE(child->start(region, {"serial-0"}));
    std::vector<std::pair<int32_t, uint32_t>> results;
    ASSERT_TRUE(child->read_report(&results));
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].first, 0);
}

TEST_F(MultiProcess, LastProcessOutRemovesTheRegionAndItsLock) {
    detach();
    EXPECT_FALSE(region_objects_exist(region_name()));
    ChildProcess first, second;
    start_serial_holder(&first, region_name());
    ASSERT_TRUE(second.start(region_name(), {}));
    std::vector<std::pair<int32_t, uint32_t>> results;
    ASSERT_TRUE(second.read_report(&results));
    EXPECT_TRUE(region_objects_exist(region_name()));

    ASSERT_TRUE(first.finish());
    EXPECT_TRUE(region_objects_exist(region_name()));  // the second still has it
    ASSERT_TRUE(second.finish());
    EXPECT_FALSE(region_objects_exist(region_name()));

    // A third starts on a fresh region, and leaves nothing either.
    attach();
    EXPECT_EQ(state().attachCount, 1);
    EXPECT_EQ(slot_kind(0), kFree);
    detach();
    EXPECT_FALSE(region_objects_exist(region_name()));
}

TEST_F(MultiProcess, KilledHoldersLeftoversDoNotPoisonTheNextStart) {
    detach();
    ChildProcess killed;
    start_serial_holder(&killed, region_name());
    killed.kill_now();
    ASSERT_TRUE(region_objects_exist(region_name()));

    // The next start on that name finds the initial table and takes it over.
    attach();
    EXPECT_EQ(state().attachCount, 1);
    EXPECT_EQ(slot_kind(0), kFree);
    standin::add_serial_port("COM1");
    EXPECT_EQ(open_ok("serial-0"), 0);
    EXPECT_EQ(ZEVORCommClose(0, nullptr, nullptr), 0);
    detach();
    EXPECT_FALSE(region_objects_exist(region_name()));

    // A start on another name clears a dead session's pair, not a live one's,
    // and not one that was left a moment ago.
    const std::string dead = region_name() + "-dead", live = region_name() + "-live",
                      recent = region_name() + "-recent";
    ChildProcess holder, other, justKilled;
    start_serial_holder(&holder, live);
    start_serial_holder(&other, dead);
    start_serial_holder(&justKilled, recent);
    other.kill_now();
    justKilled.kill_now();
    ASSERT_TRUE(region_objects_exist(dead));
    ASSERT_TRUE(region_objects_exist(live));
    age_region_objects(dead);
    age_region_objects(live);
    // Every start sweeps, other programs' too: one of them may be looking at
    // the dead pair (holding its lock) when ours comes, or be between its two
    // removals, so the dead pair has gone once some start has cleared it.
    bool deadGone = false;
    for (int start = 0; start < 50 && !deadGone; ++start) {
        if (start > 0) detach();
        attach();
        deadGone = !object_exists(dead) && !object_exists(dead + ".lock");
    }
    EXPECT_TRUE(deadGone);
    EXPECT_TRUE(region_objects_exist(recent));
    standin::remove_shared_objects(recent.c_str());
    EXPECT_TRUE(region_objects_exist(live));
    ASSERT_TRUE(holder.finish());
    EXPECT_FALSE(region_objects_exist(live));
}

}  // namespace
}  // namespace zevr_test
