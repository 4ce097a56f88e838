// shared_objects.cpp - creating, locking and removing the objects behind a
// shared region on the stand-in (see shared_objects.h for the rules).
#include "standin/shared_objects.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace zevr {
namespace standin {

namespace {

// Where the system keeps the POSIX shared memory objects.
const char kShmFolder[] = "/dev/shm";
const char kOurPrefix[] = "zevr";
const char kLockSuffix[] = ".lock";

int flock_retrying(int fd, int operation) {
    int result;
    do {
        result = flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

void close_keeping_errno(int fd) {
    int error = errno;
    close(fd);
    errno = error;
}

// Opens and locks N.lock. A lock on an object that lost its name while we
// waited guards nothing: the pair was removed and maybe made afresh, so try
// again (or give up, when only an existing free lock was wanted).
int lock_pair(const char* name, bool createAndWait) {
    char lockPath[kLockNameSize];
    lock_name(lockPath, name);
    for (;;) {
        int fd = shm_open(lockPath, O_RDWR | O_CLOEXEC | (createAndWait ? O_CREAT : 0), 0600);
        if (fd < 0) return -1;
        if (flock_retrying(fd, createAndWait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
            close_keeping_errno(fd);
            return -1;
        }
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
        close(fd);
        if (!createAndWait) {
            errno = ENOENT;
            return -1;
        }
    }
}

void remove_pair(const char* name) {
    char lockPath[kLockNameSize];
    lock_name(lockPath, name);
    shm_unlink(name);
    shm_unlink(lockPath);
}

// A leftover pair: its lock is free and old enough, and nobody maps the region
// (or the region is gone, its remover having died before the lock went).
void clear_if_unheld(const char* name, time_t now) {
    int lockFd = lock_pair(name, false);
    if (lockFd < 0) return;
    struct stat st;
    if (fstat(lockFd, &st) == 0 && st.st_uid == geteuid() && now - st.st_mtime >= kLeftoverAgeSeconds) {
        int fd = shm_open(name, O_RDWR | O_CLOEXEC, 0);
        bool unheld = fd < 0 ? errno == ENOENT : flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (unheld) remove_pair(name);
        if (fd >= 0) close(fd);
    }
    close(lockFd);
}

// The region name of a /dev/shm entry "zevr...lock", or false.
bool region_of_lock_entry(const char* entry, char* name) {
    size_t length = strlen(entry);
    size_t suffix = sizeof(kLockSuffix) - 1;
    if (strncmp(entry, kOurPrefix, sizeof(kOurPrefix) - 1) != 0) return false;
    if (length <= suffix || strcmp(entry + length - suffix, kLockSuffix) != 0) return false;
    size_t base = length - suffix;
    if (base + 2 > kNameSize) return false;
    name[0] = '/';
    memcpy(name + 1, entry, base);
    name[base + 1] = 0;
    return true;
}

}  // namespace

void lock_name(char* out, const char* name) { snprintf(out, kLockNameSize, "%s%s", name, kLockSuffix); }

int take_pair_lock(const char* name) { return lock_pair(name, true); }

int open_region(const char* name, size_t size, bool* fresh) {
    int fd = shm_open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    bool ok;
    *fresh = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (*fresh) {
        ok = ftruncate(fd, 0) == 0 && ftruncate(fd, static_cast<off_t>(size)) == 0 && flock_retrying(fd, LOCK_SH) == 0;
    } else {
        struct stat st;
        ok = flock_retrying(fd, LOCK_SH) == 0 && fstat(fd, &st) == 0 &&
             (st.st_size >= static_cast<off_t>(size) || ftruncate(fd, static_cast<off_t>(size)) == 0);
    }
    if (!ok) {
        // Made or zero-filled here, held by nobody: not left behind.
        if (*fresh) shm_unlink(name);
        close_keeping_errno(fd);
        return -1;
    }
    return fd;
}

bool remove_pair_if_last(const char* name, int regionFd) {
    if (flock(regionFd, LOCK_EX | LOCK_NB) != 0) return false;
    remove_pair(name);
    return true;
}

void remove_pair_after_failure(const char* name, int regionFd) {
    const int error = errno;
    if (regionFd >= 0) {
        remove_pair_if_last(name, regionFd);
    } else {
        // No descriptor to spare, maybe (that may be why N could not be
        // opened): a look by name tells whether N is there.
        char path[sizeof(kShmFolder) + kNameSize];
        snprintf(path, sizeof(path), "%s%s", kShmFolder, name);
        struct stat st;
        if (stat(path, &st) != 0 && errno == ENOENT) remove_pair(name);
    }
    errno = error;
}

void clear_leftovers() {
    const time_t now = time(nullptr);
    int folder = open(kShmFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    alignas(8) char entries[4096];
    for (;;) {
        long got = syscall(SYS_getdents64, folder, entries, sizeof(entries));
        if (got <= 0) break;
        for (long at = 0; at < got;) {
            const dirent64* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            char name[kNameSize];
            if (region_of_lock_entry(entry->d_name, name)) clear_if_unheld(name, now);
        }
    }
    close(folder);
}

}  // namespace standin
}  // namespace zevr
