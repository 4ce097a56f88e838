// worker_process.cpp - fork, exec and wait for the worker program.
#include "worker_process.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zevr_rel {

// Runs the worker program as a child process and collects its output and exit code. start_worker
// passes the region name through the environment and can put a pipe on standard output, which
// read_line then reads. worker_ended checks for the end without blocking, while wait_worker
// blocks; whichever reaps the child sets pid to -1, so it is not waited for twice.
WorkerProcess start_worker(const std::string& region, const std::vector<std::string>& args, bool captureOutput) {
    WorkerProcess worker;
    int fds[2] = {-1, -1};
    if (captureOutput && pipe(fds) != 0) return worker;
    std::vector<std::string> words = {ZEVR_RELIABILITY_WORKER};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers reach into words, which must not change before execv.
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);

    worker.pid = fork();
    if (worker.pid == 0) {
        setenv("ZEVR_SHARED_NAME", region.c_str(), 1);
        if (captureOutput) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (captureOutput) {
        // With the parent's copy of the write end still open, read_line would never see the end of
        // the output.
        close(fds[1]);
        worker.output = fds[0];
    }
    return worker;
}

std::string read_line(const WorkerProcess& worker, int timeoutMs) {
    std::string line;
    char c = 0;
    for (;;) {
        pollfd ready = {worker.output, POLLIN, 0};
        // One byte at a time, so nothing after the newline is consumed and lost to the next call.
        // The timeout applies to each byte.
        if (poll(&ready, 1, timeoutMs) != 1 || read(worker.output, &c, 1) != 1 || c == '\n') return line;
        line += c;
    }
}

namespace {

// A worker ended by signal 9 gives 137.
int code_of(int status) {
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool wait_stopped(WorkerProcess& worker, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 5) {
        int status = 0;
        const pid_t seen = waitpid(worker.pid, &status, WNOHANG | WUNTRACED);
        if (seen == worker.pid) {
            if (WIFSTOPPED(status)) return true;
            worker.pid = -1;  // ended, and reaped here: no id to signal any more
            return false;
        }
        if (seen < 0) return false;
        usleep(5000);
    }
    return false;
}

bool worker_ended(WorkerProcess& worker, int* code) {
    int status = 0;
    if (worker.pid <= 0 || waitpid(worker.pid, &status, WNOHANG) != worker.pid) return false;
    worker.pid = -1;
    if (worker.output >= 0) close(worker.output);
    worker.output = -1;
    *code = code_of(status);
    return true;
}

int wait_worker(WorkerProcess& worker) {
    if (worker.output >= 0) close(worker.output);
    worker.output = -1;
    int status = 0;
    if (worker.pid <= 0 || waitpid(worker.pid, &status, 0) != worker.pid) return -1;
    worker.pid = -1;
    return code_of(status);
}

}  // namespace zevr_rel
