// process_identity.cpp - the process half of division 5 of platform.h on the
// stand-in: real process ids and start times from /proc, with overrides so
// that a test can play another process or a dead one.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "platform/start_tag.h"
#include "standin/kernel.h"

namespace zevr {
namespace standin {

namespace {

constexpr size_t kMaxFakes = 32;

struct FakeProcess {
    bool used;
    uint32_t id;
    uint64_t startTime;  // 0 = any start time
    bool alive;
};

FakeProcess g_fakes[kMaxFakes];
bool g_selfOverridden = false;
platform::ProcessIdentity g_self = {0, 0};
// The real start time of this process, read once per process id (a forked
// child reads its own).
pid_t g_cachedPid = 0;
uint64_t g_cachedStart = 0;

struct ProcStat {
    char state;          // field 3
    uint64_t startTime;  // field 22, clock ticks after boot
};

// Reads /proc/<pid>/stat with no allocation.
bool read_proc_stat(uint32_t pid, ProcStat* stat) {
    char path[32] = "/proc/";
    char digits[12];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + pid % 10);
        pid /= 10;
    } while (pid);
    size_t at = strlen(path);
    while (n) path[at++] = digits[--n];
    memcpy(path + at, "/stat", 6);

    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[1024];
    ssize_t got = read(fd, text, sizeof(text) - 1);
    const int readError = got < 0 ? errno : ESRCH;  // an empty read: the process has gone
    close(fd);
    if (got <= 0) {
        errno = readError;
        return false;
    }
    text[got] = 0;
    // The command name (field 2) may hold blanks and parentheses; it ends at
    // the last ')'.
    const char* p = strrchr(text, ')');
    errno = EIO;  // from here on a failure is an unexpected format, not a death
    if (!p || p[1] != ' ') return false;
    p += 2;
    stat->state = *p;
    for (int field = 3; field < 22; ++field) {
        p = strchr(p, ' ');
        if (!p) return false;
        ++p;
    }
    uint64_t value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10 + static_cast<uint64_t>(*p++ - '0');
    stat->startTime = value;
    return true;
}

// The fake that answers for a process with this id and start tag: one of any
// start time, or one whose start time has that tag (any, for a tag of 0).
FakeProcess* find_fake(uint32_t id, uint32_t startTag) {
    for (FakeProcess& fake : g_fakes) {
        if (!fake.used || fake.id != id) continue;
        if (startTag == 0 || fake.startTime == 0 || platform::start_tag(fake.startTime) == startTag) return &fake;
    }
    return nullptr;
}

void mark_locked(uint32_t id, uint64_t startTime, bool alive) {
    for (FakeProcess& fake : g_fakes) {
        if (fake.used && fake.id == id && fake.startTime == startTime) {
            fake.alive = alive;
            return;
        }
    }
    for (FakeProcess& fake : g_fakes) {
        if (!fake.used) {
            fake = FakeProcess{true, id, startTime, alive};
            return;
        }
    }
}

bool system_says_alive(uint32_t id, uint32_t startTag) {
    // 0 and values beyond a pid would name process groups or every process.
    if (id == 0 || id > static_cast<uint32_t>(INT_MAX)) return false;
    if (kill(static_cast<pid_t>(id), 0) != 0 && errno != EPERM) return false;
    ProcStat stat;
    if (!read_proc_stat(id, &stat)) {
        // Gone between the two looks (reaped after kill() saw it); anything
        // else unreadable is a process we may not look at, taken as running.
        return errno != ENOENT && errno != ESRCH;
    }
    // A zombie has ended; only its entry waits for its parent.
    if (stat.state == 'Z' || stat.state == 'X') return false;
    return startTag == 0 || platform::start_tag(stat.startTime) == startTag;
}

}  // namespace

void reset_identity_overrides() {
    memset(g_fakes, 0, sizeof(g_fakes));
    g_selfOverridden = false;
    g_self = platform::ProcessIdentity{0, 0};
}

void set_process_identity(uint32_t id, uint64_t startTime) {
    Lock lock;
    g_selfOverridden = true;
    g_self = platform::ProcessIdentity{id, startTime};
    mark_locked(id, startTime, true);
}

void clear_process_identity() {
    Lock lock;
    g_selfOverridden = false;
}

void mark_process_alive(uint32_t id, uint64_t startTime, bool alive) {
    Lock lock;
    mark_locked(id, startTime, alive);
}

uint64_t process_start_time(uint32_t id) {
    ProcStat stat;
    return read_proc_stat(id, &stat) ? stat.startTime : 0;
}

}  // namespace standin

namespace platform {

ProcessIdentity current_process() {
    standin::Lock lock;
    if (standin::g_selfOverridden) return standin::g_self;
    pid_t pid = getpid();
    if (pid != standin::g_cachedPid) {
        standin::ProcStat stat;
        standin::g_cachedStart = standin::read_proc_stat(static_cast<uint32_t>(pid), &stat) ? stat.startTime : 0;
        standin::g_cachedPid = pid;
    }
    return ProcessIdentity{static_cast<uint32_t>(pid), standin::g_cachedStart};
}

bool process_alive(uint32_t id, uint32_t startTag) {
    standin::CallScope scope(standin::Call::ProcessAlive, 0, nullptr);
    scope.entry().handle = id;
    scope.entry().code = startTag;
    // An injected fault is a look that failed: the process cannot be told
    // dead, so it is taken as running.
    return scope.run(true, [&](standin::RunningCall& call) {
        const standin::FakeProcess* fake = standin::find_fake(id, startTag);
        bool alive = fake ? fake->alive : standin::system_says_alive(id, startTag);
        call.succeed(alive ? 1 : 0);
        return alive;
    });
}

}  // namespace platform
}  // namespace zevr
