// Waiting for another thread of a race test: the racers released at once,
// the main thread waiting for their results.
#ifndef ZEVR_TESTS_RACER_WAIT_H
#define ZEVR_TESTS_RACER_WAIT_H

#include <chrono>
#include <thread>

// Returns once done() holds. It spins first, so that on an idle machine a
// racer sees its release within a fraction of a microsecond and the race is
// a real one; then yields; and once the other thread has plainly been taken
// off the processor, as on a loaded machine, it sleeps between looks instead
// of taking the processor time that thread needs to go on.
template <typename Condition>
void racer_wait_until(Condition done) {
    constexpr int kSpins = 1000, kYields = 1000;
    for (int look = 0; !done(); ++look) {
        if (look < kSpins) continue;
        if (look < kSpins + kYields)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

#endif
