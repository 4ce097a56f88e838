// unreadable_memory.h - an address no call may read: any access ends the test
// program, so a call that returns at all has left it alone.
#ifndef ZEVR_TESTS_UNREADABLE_MEMORY_H
#define ZEVR_TESTS_UNREADABLE_MEMORY_H

#include <sys/mman.h>

namespace zevr_test {

// One page mapped without any access, kept for the whole program.
template <typename T>
T* unreadable() {
    static void* const page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return page == MAP_FAILED ? nullptr : static_cast<T*>(page);
}

}  // namespace zevr_test

#endif
