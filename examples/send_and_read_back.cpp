// send_and_read_back.cpp - send_and_read_back.c in C++ with zevrlink.hpp: a
// channel that closes itself, the blocks as vectors, a failure as an
// exception that carries the call, the result's name and meaning and the
// system error.
//
//   send_and_read_back_cpp [CONNECTION]      (default "tovusb-0")
//
// Exit status 0 when the block came back identical, 1 otherwise.
#include <cstdio>
#include <vector>

#include "zevrlink.hpp"

namespace {

constexpr std::size_t kBlockSize = 4096;
constexpr std::uint32_t kTargetAddress = 0x1000;
constexpr std::uint32_t kUnitSize = 2;  // bytes per target address

void print_status(const char* what, const zevr::StatusReply& status) {
    std::printf("%s status:", what);
    for (std::int32_t i = 0; i < status.length; ++i) std::printf(" %02x", status.record.bytes[i]);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const char* connection = argc > 1 ? argv[1] : "tovusb-0";
    std::vector<std::uint8_t> sent(kBlockSize);
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 7 + 1);
    std::vector<std::uint8_t> received(kBlockSize);

    try {
        zevr::Channel tool(connection);
        std::printf("%s opened as channel %ld\n", connection, static_cast<long>(tool.number()));

        zevr::StatusReply status;
        tool.send(sent, kTargetAddress, kUnitSize, &status);
        print_status("send", status);
        if (tool.receive(received, kTargetAddress, kUnitSize, &status) != received.size()) {
            std::printf("the tool delivered less than the block\n");
            return 1;
        }
        print_status("receive", status);

        const bool identical = sent == received;
        std::printf("%zu bytes sent to 0x%lx and read back: %s\n", sent.size(),
                    static_cast<unsigned long>(kTargetAddress), identical ? "identical" : "DIFFERENT");
        tool.close();  // the destructor would close it too, without a word on failure
        return identical ? 0 : 1;
    } catch (const zevr::Error& error) {
        std::printf("%s\n", error.what());
        return 1;
    }
}
