// call_depth_bench.cpp - what one more call level costs when the call at the
// bottom enters the kernel, against the same without a kernel entry.
//
// On this kind of machine the kernel clears the return predictions on its way
// out, so every return above a kernel call is mispredicted: each call level
// between the caller and the platform request costs that, once per request.
// "library" is the call through one more level, "direct" the call itself.
#include <sys/syscall.h>
#include <unistd.h>

#include "benches.h"
#include "side_by_side.h"

namespace zevr_bench {

namespace {

volatile long g_sink = 0;

__attribute__((noinline)) long bottom(bool kernel) {
    if (kernel) return syscall(SYS_getppid);
    return ++g_sink;
}

__attribute__((noinline)) long one_level_up(bool kernel) { return bottom(kernel) + 1; }

void add_depth_case(const char* name, bool kernel) {
    add_paired_case(
        name, CaseInfo{1, "level", 0, 0}, 64, [] {}, [kernel] { return one_level_up(kernel) != 0; },
        [kernel] { return bottom(kernel) != 0; });
}

}  // namespace

void register_call_depth_benchmarks() {
    add_depth_case("one_more_level/above_a_kernel_call", true);
    add_depth_case("one_more_level/no_kernel_call", false);
}

}  // namespace zevr_bench
