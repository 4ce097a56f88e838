// foreign_holders.cpp - the holder processes of the open benchmarks.
#include "foreign_holders.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/process_attach.h"
#include "standin/stand_in.h"
#include "zevrlink.h"

namespace zevr_bench {

namespace {

constexpr zevr::platform::Handle kModule = 0x400000;

}  // namespace

int holder_main(const char* region, int first, int count) {
    namespace standin = zevr::standin;
    standin::reset();
    standin::use_shared_name(region);
    zevr::core::process_attach(kModule);
    for (int unit = first; unit < first + count; ++unit)
        standin::add_usb_tool(("\\\\.\\usbqa-" + std::to_string(unit)).c_str(), 16);
    std::vector<int32_t> held;
    auto close_all = [&held] {
        for (int32_t channel : held) ZEVORCommClose(channel, nullptr, nullptr);
        held.clear();
    };
    char line[16];
    while (fgets(line, sizeof line, stdin)) {
        // A second "h" while channels are held opens nothing more and is answered with the same
        // count.
        if (line[0] == 'h' && held.empty()) {
            for (int unit = first; unit < first + count; ++unit) {
                const int32_t channel = ZEVORCommOpen(("tovusb-" + std::to_string(unit)).c_str(), nullptr, nullptr);
                // A failed open is left out of the count, which is how the other side learns of
                // it: with 6 of 7 open the answer is 6, and hold(true) returns false.
                if (channel >= 0) held.push_back(channel);
            }
        } else if (line[0] == 'r') {
            close_all();
        }
        printf("%d\n", static_cast<int>(held.size()));
        // Standard output is a pipe here and so fully buffered; without the flush the parent would
        // wait in fscanf for an answer that never left.
        fflush(stdout);
    }
    close_all();
    zevr::core::process_detach();
    return 0;
}

bool ForeignHolder::start(const char* region, int first, int count) {
    // Close-on-exec: a later holder must not keep this one's input open.
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0) return false;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return false;
    }
    // Made before the fork, so that the child has only system calls to make until execl.
    const std::string firstText = std::to_string(first), countText = std::to_string(count);
    pid_ = fork();
    if (pid_ == 0) {
        // The copies that dup2 makes do not inherit close-on-exec, so 0 and 1 stay open in the new
        // program while the original descriptors go.
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        close(toChild[0]);
        close(toChild[1]);
        close(fromChild[0]);
        close(fromChild[1]);
        execl("/proc/self/exe", "zevr_host_bench", kHoldArgument, region, firstText.c_str(), countText.c_str(),
              static_cast<char*>(nullptr));
        // _exit rather than exit: the child must not run the parent's exit handlers or flush its
        // copied stdio buffers.
        _exit(127);
    }
    // The parent drops the child's ends; if it kept the write end of fromChild, a holder that died
    // would never show as end of file.
    close(toChild[0]);
    close(fromChild[1]);
    if (pid_ < 0) {
        close(toChild[1]);
        close(fromChild[0]);
        return false;
    }
    to_ = fdopen(toChild[1], "w");
    from_ = fdopen(fromChild[0], "r");
    count_ = count;
    return to_ && from_;
}

// One request, one answer: the call blocks until the holder has finished opening or closing.
bool ForeignHolder::hold(bool open) {
    if (!to_ || !from_) return false;
    fputs(open ? "h\n" : "r\n", to_);
    fflush(to_);
    int held = -1;
    return fscanf(from_, "%d", &held) == 1 && held == (open ? count_ : 0);
}

ForeignHolder::~ForeignHolder() {
    // Must come before waitpid, because the holder's loop ends only at the end of its input. The
    // test of pid_ matters too: waitpid(-1) would wait for any child.
    if (to_) fclose(to_);  // the holder closes its channels and ends
    if (from_) fclose(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

}  // namespace zevr_bench
