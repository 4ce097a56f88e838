// benches.h - the benchmark groups of the host benchmark program.
#ifndef ZEVR_BENCH_HOST_BENCHES_H
#define ZEVR_BENCH_HOST_BENCHES_H

#include <stdint.h>

namespace zevr_bench {

// The largest framed transfer; the transfer tool has this much memory.
uint32_t largest_transfer();

void register_framed_benchmarks();
void register_raw_benchmarks();
void register_open_benchmarks();
void register_call_depth_benchmarks();

}  // namespace zevr_bench

#endif
