// worker_process.h - starting the worker program as another process that
// shares this test's region, and talking to it.
#ifndef ZEVR_RELIABILITY_WORKER_PROCESS_H
#define ZEVR_RELIABILITY_WORKER_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace zevr_rel {

struct WorkerProcess {
    pid_t pid = -1;
    int output = -1;  // read end of its standard output, when captured
};

// Starts the worker with args on the shared region named region.
WorkerProcess start_worker(const std::string& region, const std::vector<std::string>& args, bool captureOutput);

// One line of the worker's output, without its end; "" at the end of the
// output or after timeoutMs.
std::string read_line(const WorkerProcess& worker, int timeoutMs);

// True once the worker has stopped (SIGSTOP, or a stalled crash point)
// within timeoutMs. False when the time is over, or when the worker ended
// first: then it is reaped here and its pid is -1.
bool wait_stopped(WorkerProcess& worker, int timeoutMs);

// True once the worker has ended; *code as for wait_worker.
bool worker_ended(WorkerProcess& worker, int* code);

// Waits for the worker to end: its exit code, or 128 plus the signal that
// ended it. Closes the captured output.
int wait_worker(WorkerProcess& worker);

}  // namespace zevr_rel

#endif
