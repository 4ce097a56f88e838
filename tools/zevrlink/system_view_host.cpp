// system_view_host.cpp - the system view on Linux, where the library runs
// over the stand-in: its shared memory object, /proc, CLOCK_MONOTONIC.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform.h"
#include "system_view.h"

namespace cli {

namespace {

// A signal handler may write this type without tearing, and volatile makes a polling loop read it
// afresh.
volatile sig_atomic_t g_interrupted = 0;

// Only counts, because little else is allowed inside a signal handler. A count rather than a flag
// lets interruptions() tell a second Ctrl-C from the first.
void on_interrupt(int) { g_interrupted = g_interrupted + 1; }

// A file that cannot be opened gives the same empty string as an empty one; callers treat both as
// nothing known.
std::string read_small_file(const std::string& path) {
    FILE* file = fopen(path.c_str(), "re");
    if (!file) return "";
    char text[4096];
    size_t got = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    return std::string(text, got);
}

std::string utc_text(time_t seconds, int milliseconds) {
    struct tm parts;
    if (!gmtime_r(&seconds, &parts)) return "";
    char text[40];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    std::string out = text;
    // A negative value leaves the fraction out; 7 gives ".007".
    if (milliseconds >= 0) {
        snprintf(text, sizeof text, ".%03d", milliseconds);
        out += text;
    }
    return out + " UTC";
}

}  // namespace

RegionView::~RegionView() {
    if (copied_) {
        delete state_;
    } else if (state_) {
        munmap(state_, sizeof(zevr::core::SharedState));
    }
    if (handle_ >= 0) close(static_cast<int>(handle_));
}

void RegionView::note_changed_size() {
    changedSize_ = true;
    error_ = "the shared region " + name_ +
             " changed size while it was read (a program that starts on a region left by killed ones makes it "
             "afresh)";
}

// Bytes [offset, offset + size) of the region into the copy; false when the
// region no longer holds them.
bool RegionView::read_into_copy(size_t offset, size_t size) {
    char* into = reinterpret_cast<char*>(state_) + offset;
    while (size > 0) {
        const ssize_t got = pread(static_cast<int>(handle_), into, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error_ = "cannot read the shared region " + name_ + ": " + strerror(errno);
            return false;
        }
        if (got == 0) {
            memset(into, 0, size);
            note_changed_size();
            return false;
        }
        into += got;
        offset += static_cast<size_t>(got);
        size -= static_cast<size_t>(got);
    }
    return true;
}

void RegionView::reread_slot(int32_t channel) {
    if (!copied_ || channel < 0 || channel >= zevr::core::kChannelCount) return;
    read_into_copy(
        offsetof(zevr::core::SharedState, channels) + static_cast<size_t>(channel) * sizeof(zevr::core::SharedSlot),
        sizeof(zevr::core::SharedSlot));
}

bool RegionView::open(bool writable) {
    const char* env = getenv("ZEVR_SHARED_NAME");
    char name[256];
    if (env && env[0]) {
        snprintf(name, sizeof name, "%s", env);
    } else {
        snprintf(name, sizeof name, zevr::core::kHostRegionNameFormat, static_cast<unsigned>(getuid()));
    }
    name_ = name;
    const int fd = shm_open(name, writable ? O_RDWR : O_RDONLY, 0);
    if (fd < 0) {
        const int error = errno;
        missing_ = error == ENOENT;
        error_ = (missing_ ? "no shared region " : "cannot open the shared region ") + name_ + ": " + strerror(error) +
                 " (errno " + std::to_string(error) + ")";
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(sizeof(zevr::core::SharedState))) {
        error_ = "the shared region " + name_ + " is smaller than this layout's";
        ::close(fd);
        return false;
    }
    if (!writable) {
        handle_ = fd;
        state_ = new zevr::core::SharedState();
        copied_ = true;
        // All but the trace ring, which only a tracer reads.
        const size_t copied = offsetof(zevr::core::SharedState, trace) + offsetof(zevr::core::TraceArea, ring);
        if (!read_into_copy(0, copied)) return false;
        if (fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(sizeof(zevr::core::SharedState))) {
            note_changed_size();
            return false;
        }
        return true;
    }
    void* at = mmap(nullptr, sizeof(zevr::core::SharedState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) {
        const int error = errno;
        error_ =
            "cannot map the shared region " + name_ + ": " + strerror(error) + " (errno " + std::to_string(error) + ")";
        ::close(fd);
        return false;
    }
    handle_ = fd;
    state_ = static_cast<zevr::core::SharedState*>(at);
    writable_ = true;
    return true;
}

uint32_t own_process_id() { return static_cast<uint32_t>(getpid()); }

std::string process_image(uint32_t processId) {
    // The kernel keeps at most 15 characters of the name in comm, so a longer program name comes
    // back cut.
    std::string comm = read_small_file("/proc/" + std::to_string(processId) + "/comm");
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.pop_back();
    return comm;
}

// The library's own test, so that status and trace judge a holder as the
// next open does: a killed process its parent has not reaped yet has ended.
bool process_running(uint32_t processId, uint32_t startTag) {
    return zevr::platform::process_alive(processId, startTag);
}

std::string start_time_text(uint64_t startTime) {
    if (startTime == 0) return "";
    // Boot time from /proc/stat's btime, plus the ticks.
    const std::string stat = read_small_file("/proc/stat");
    // The leading newline ties the match to the start of a line; the 7 added below is the length
    // of the search text.
    const size_t at = stat.find("\nbtime ");
    if (at == std::string::npos) return "";
    const long long boot = strtoll(stat.c_str() + at + 7, nullptr, 10);
    const long ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0) return "";
    // With 100 ticks a second, a start time of 12345 is 123 whole seconds after boot.
    return utc_text(static_cast<time_t>(boot + static_cast<long long>(startTime / static_cast<uint64_t>(ticks))), -1);
}

std::string now_text() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return utc_text(now.tv_sec, static_cast<int>(now.tv_nsec / 1000000));
}

int64_t unix_microseconds() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

uint64_t clock_ticks() {
    timespec now;
    // Setting the system's date does not move this clock, so differences between two readings stay
    // meaningful. The unit is the nanosecond, which ticks_per_second() must match.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t ticks_per_second() { return 1000000000u; }

void catch_interrupt() {
    struct sigaction action = {};
    // sa_flags stays zero, without SA_RESTART, so a signal also cuts short a blocking call such as
    // the sleep in pause_milliseconds().
    action.sa_handler = on_interrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);  // the terminal went away
}

bool interrupted() { return g_interrupted != 0; }

uint32_t interruptions() { return static_cast<uint32_t>(g_interrupted); }

void survive_closed_output() { signal(SIGPIPE, SIG_IGN); }

bool output_closed() {
    // No events are requested because poll reports POLLERR and POLLHUP regardless; the zero
    // timeout keeps it from waiting.
    pollfd out = {STDOUT_FILENO, 0, 0};
    return poll(&out, 1, 0) > 0 && (out.revents & (POLLERR | POLLHUP)) != 0;
}

// Shared by the owner and the running thread. Only stopping changes while the thread runs, so only
// it is accessed atomically.
struct Repeater::Thread {
    pthread_t handle;
    Tick tick;
    void* context;
    uint32_t intervalMs;
    int stopping;

    static void* run(void* self) {
        Thread& thread = *static_cast<Thread*>(self);
        while (!__atomic_load_n(&thread.stopping, __ATOMIC_ACQUIRE)) {
            // The first tick comes at once, and the pause follows each tick, so the period is the
            // interval plus the tick's own time.
            thread.tick(thread.context);
            pause_milliseconds(thread.intervalMs);
        }
        return nullptr;
    }
};

bool Repeater::start(Tick tick, void* context, uint32_t intervalMs) {
    // Ends an earlier thread first, so one Repeater never runs two.
    stop();
    thread_ = new Thread{pthread_t(), tick, context, intervalMs, 0};
    if (pthread_create(&thread_->handle, nullptr, Thread::run, thread_) != 0) {
        delete thread_;
        // Back to null, or stop() would join a thread that never started.
        thread_ = nullptr;
        return false;
    }
    return true;
}

void Repeater::stop() {
    if (!thread_) return;
    __atomic_store_n(&thread_->stopping, 1, __ATOMIC_RELEASE);
    // The thread still reads its block until it returns, so the join must precede the delete. It
    // can take a whole tick plus one pause, and a tick must not call stop(), as it would wait for
    // itself.
    pthread_join(thread_->handle, nullptr);
    delete thread_;
    thread_ = nullptr;
}

void pause_milliseconds(uint32_t milliseconds) {
    // tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
    const timespec pause = {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
    nanosleep(&pause, nullptr);
}

}  // namespace cli
