// shared_objects.h - the two system objects behind a shared region on the
// stand-in and the rules that keep processes from racing over them.
//
// A region named N is the POSIX shared memory object N and its lock object
// "N.lock". Every mapper holds a shared flock on its descriptor of N while it
// maps it, so "nobody holds N" is an exclusive flock that succeeds. The lock
// object is held exclusively around every look at N: the zero-fill of the
// first mapper and the removal by the last one out. The last one out removes
// N and then N.lock while holding the lock, so a process that then gets the
// lock finds its object nameless and starts over with a fresh pair: nobody
// ever works on a half-removed pair.
#ifndef ZEVR_SIM_STANDIN_SHARED_OBJECTS_H
#define ZEVR_SIM_STANDIN_SHARED_OBJECTS_H

#include <stddef.h>

namespace zevr {
namespace standin {

constexpr size_t kNameSize = 200;                // a region's name and terminator
constexpr size_t kLockNameSize = kNameSize + 5;  // and ".lock"

void lock_name(char* out, const char* name);  // out holds kLockNameSize

// Takes N.lock exclusively, creating it when missing, waiting for a holder to
// let go. Returns its descriptor, or -1 with errno set.
int take_pair_lock(const char* name);

// Under the pair lock: opens N, zero-filled to size when nobody holds it
// (*fresh then true), and leaves a shared flock on the descriptor. -1 on failure.
int open_region(const char* name, size_t size, bool* fresh);

// Under the pair lock, with N's descriptor: when no other process holds N,
// removes N and N.lock and returns true.
bool remove_pair_if_last(const char* name, int regionFd);

// Under the pair lock, after this process failed to map N (regionFd its
// descriptor of N, or -1 when N could not be opened): removes the pair when
// nobody holds N, so that a failed mapping leaves nothing behind.
void remove_pair_after_failure(const char* name, int regionFd);

// Removes the leftovers of regions that no process holds any more (their
// holders ended without unmapping): pairs of this user's objects in /dev/shm
// whose names begin with "zevr", with their lock present and free, made at
// least kLeftoverAgeSeconds ago. The age keeps a start from sweeping a pair
// that another program of this user has just left and is still looking at
// (a test that killed a holder, say). Allocates nothing.
constexpr long kLeftoverAgeSeconds = 60;
void clear_leftovers();

}  // namespace standin
}  // namespace zevr

#endif  // ZEVR_SIM_STANDIN_SHARED_OBJECTS_H
