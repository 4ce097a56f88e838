// shared_region.cpp - the region half of division 5 of platform.h on the
// stand-in: a POSIX shared memory object with the lifetime of a named mapping
// on the real system.
//
// The region lives while some process maps it and starts zero-filled when no
// process does; the last one out removes it with its lock object
// (shared_objects.h), and the first one in clears what processes that ended
// without unmapping left behind.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "standin/kernel.h"
#include "standin/shared_objects.h"

namespace zevr {
namespace standin {

namespace {

constexpr size_t kMaxMappings = 4;

struct Mapping {
    void* address;  // null = slot free
    size_t size;
    int fd;  // holds the shared flock while mapped
    char name[kNameSize];
};

Mapping g_mappings[kMaxMappings];
char g_nameOverride[kNameSize];

// What the library's name for the region stands for here. Shared memory
// names are the machine's, so this user's session is the user id in the name.
void region_name(char* out, const char* name) {
    const char* env = getenv("ZEVR_SHARED_NAME");
    if (g_nameOverride[0]) {
        copy_path(out, kNameSize, g_nameOverride);
    } else if (env && env[0]) {
        copy_path(out, kNameSize, env);
    } else {
        snprintf(out, kNameSize, "/zevr-%s-%u", name, static_cast<unsigned>(getuid()));
    }
}

uint32_t system_error(int error) {
    switch (error) {
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    case ENOENT: return kErrorFileNotFound;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    default: return kErrorNotEnoughMemory;
    }
}

}  // namespace

void use_shared_name(const char* name) {
    Lock lock;
    copy_path(g_nameOverride, sizeof(g_nameOverride), name);
}

std::string shared_name(const char* regionName) {
    Lock lock;
    char name[kNameSize];
    region_name(name, regionName);
    return name;
}

void remove_shared_objects(const char* name) {
    char lockPath[kLockNameSize];
    lock_name(lockPath, name);
    shm_unlink(name);
    shm_unlink(lockPath);
}

}  // namespace standin

namespace platform {

using standin::Mapping;
using standin::RunningCall;

void* map_shared_region(const char* regionName, size_t size) {
    char name[standin::kNameSize] = {};
    standin::CallScope scope(standin::Call::MapSharedRegion, 0, nullptr);
    if (regionName) standin::region_name(name, regionName);
    standin::copy_path(scope.entry().path, sizeof(scope.entry().path), name);
    scope.entry().outputSize = static_cast<uint32_t>(size);
    return scope.run(static_cast<void*>(nullptr), [&](RunningCall& call) -> void* {
        Mapping* slot = nullptr;
        for (Mapping& mapping : standin::g_mappings) {
            if (!mapping.address) {
                slot = &mapping;
                break;
            }
        }
        if (!slot || size == 0 || !regionName) {
            call.fail(slot ? standin::kErrorInvalidParameter : standin::kErrorNotEnoughMemory);
            return nullptr;
        }
        int lockFd = standin::take_pair_lock(name);
        if (lockFd < 0) {
            call.fail(standin::system_error(errno));
            return nullptr;
        }
        void* address = MAP_FAILED;
        bool fresh = false;
        int fd = standin::open_region(name, size, &fresh);
        if (fd >= 0) {
            address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        }
        if (address == MAP_FAILED) {
            const int error = errno;
            standin::remove_pair_after_failure(name, fd);
            if (fd >= 0) close(fd);
            close(lockFd);
            call.fail(standin::system_error(error));
            return nullptr;
        }
        close(lockFd);
        // A session starts here: what ended sessions left is nobody's now.
        if (fresh) standin::clear_leftovers();
        slot->address = address;
        slot->size = size;
        slot->fd = fd;
        standin::copy_path(slot->name, sizeof(slot->name), name);
        call.succeed(reinterpret_cast<uintptr_t>(address));
        return address;
    });
}

void unmap_shared_region(void* region, size_t size) {
    standin::CallScope scope(standin::Call::UnmapSharedRegion, 0, nullptr);
    scope.entry().output = region;
    scope.entry().outputSize = static_cast<uint32_t>(size);
    Mapping* mapping = nullptr;
    for (Mapping& candidate : standin::g_mappings) {
        if (region && candidate.address == region) mapping = &candidate;
    }
    if (mapping) standin::copy_path(scope.entry().path, sizeof(scope.entry().path), mapping->name);
    scope.run(false, [&](RunningCall& call) {
        if (!mapping) return call.fail(standin::kErrorInvalidParameter);
        int lockFd = standin::take_pair_lock(mapping->name);
        munmap(mapping->address, mapping->size);
        platform::crash_point(platform::CrashPoint::RegionRemoving);
        // The last one out removes the region and its lock; the next mapper
        // makes both afresh.
        if (lockFd >= 0) standin::remove_pair_if_last(mapping->name, mapping->fd);
        close(mapping->fd);
        if (lockFd >= 0) close(lockFd);
        *mapping = Mapping{};
        return call.succeed();
    });
}

}  // namespace platform
}  // namespace zevr
