// cmd_transfer.cpp - send a file to a target address, receive a block into
// one; files of any size that one block can hold, a piece at a time.
#include "block_transfer.h"
#include "commands.h"
#include "connection.h"
#include "files.h"
#include "progress.h"
#include "system_view.h"

namespace cli {

namespace {

// Moves one block between a file and a target address, in either direction, through two subcommand
// handlers. Both gather their arguments in a Target, test the block's range, open the file before
// the channel, and give transfer_block a callback that supplies or takes the pieces. report then
// turns the TransferResult into JSON fields, a text line and an exit status, which passes through
// channel.close before the handler looks for a short count. A receive puts its file in place with
// commit as its last step.
struct Target {
    std::string name;
    uint32_t address;
    uint16_t unitSize;
};

// A finished transfer in JSON and, when it did not do its job, in words:
// a failed call, a piece not supplied or taken, a Ctrl-C (`stopped` says what
// that leaves behind) or `shortfall` (why it fell short although no call
// failed). Returns the exit status.
int check_transfer(Output& out, const char* call, const Target& target, uint32_t length, const TransferResult& done,
                   const std::string& shortfall, const std::string& stopped) {
    Json& json = out.result();
    json.set("name", Json::string(target.name))
        .set("address", Json::number(int64_t{target.address}))
        .set("unitSize", Json::number(int64_t{target.unitSize}))
        .set("length", Json::number(int64_t{length}))
        .set("bytes", Json::number(static_cast<int64_t>(done.moved)))
        .set("seconds", Json::number(done.seconds));
    if (done.statusLength > 0) {
        json.set("status", Json::string(hex_bytes(done.status, static_cast<size_t>(done.statusLength))));
    }
    if (done.failure < 0) return out.fail_call(call, done.failure, done.errorOut);
    if (!done.problem.empty()) return out.fail(done.problem);
    if (done.interrupted) {
        return out.fail_interrupted("interrupted after " + std::to_string(done.moved) + " of " +
                                    std::to_string(length) + " bytes; " + stopped);
    }
    if (!shortfall.empty()) return out.fail(shortfall);
    return kExitOk;
}

// The lines of a transfer that did its job, the channel closed and the file in place.
void say_done(Output& out, Direction direction, const Target& target, const TransferResult& done) {
    double rate = done.seconds > 0 ? static_cast<double>(done.moved) / done.seconds : 0;
    out.result().set("bytesPerSecond", Json::number(rate));
    out.say("%s %llu bytes (%s) %s %s, unit size %u, in %.2f s (%s/s)",
            direction == Direction::Send ? "sent" : "received", static_cast<unsigned long long>(done.moved),
            byte_words(static_cast<double>(done.moved)).c_str(), direction == Direction::Send ? "to" : "from",
            hex32(target.address).c_str(), target.unitSize, done.seconds, byte_words(rate).c_str());
    if (done.statusLength > 0) {
        out.say("status of the last chunk: %s", hex_bytes(done.status, static_cast<size_t>(done.statusLength)).c_str());
    }
}

}  // namespace

int run_send(Invocation& inv) {
    Output& out = *inv.out;
    Target target{inv.args[0], parse_u32(inv.args[1], "ADDRESS"), inv.unit_size(1)};
    const std::string& path = inv.args[2];
    catch_interrupt();
    InputFile file;
    std::string problem = file.open(path);
    if (problem.empty()) {
        std::string range = block_range_problem(target.address, file.size(), target.unitSize);
        if (!range.empty()) problem = file.name() + ": " + range;
    }
    if (!problem.empty()) return out.fail(problem + "; nothing was sent");

    Channel channel(out);
    if (!channel.open(target.name)) return kExitFailed;
    uint32_t length = static_cast<uint32_t>(file.size());
    BlockTransfer transfer{Direction::Send, channel.number(), length, target.address,
                           target.unitSize, out.progress(),   {},     {}};
    transfer.fill = [&file](uint8_t* piece, uint32_t size) { return file.read(piece, size); };
    TransferResult done = transfer_block(transfer);
    const std::string shortfall = done.moved < length ? "the channel took " + std::to_string(done.moved) + " of " +
                                                            std::to_string(length) + " bytes"
                                                      : std::string();
    int status = check_transfer(out, "ZEVORCommSendData", target, length, done, shortfall,
                                "the rest of " + file.name() + " was not sent");
    status = channel.close(status);
    if (status == kExitOk) say_done(out, Direction::Send, target, done);
    return status;
}

int run_receive(Invocation& inv) {
    Output& out = *inv.out;
    Target target{inv.args[0], parse_u32(inv.args[1], "ADDRESS"), inv.unit_size(1)};
    uint32_t length = parse_size(inv.args[2], "LENGTH");
    const std::string& path = inv.args[3];
    std::string range = block_range_problem(target.address, length, target.unitSize);
    if (!range.empty()) throw UsageError("ADDRESS and LENGTH: " + range);
    if (path == "-") {
        if (out.json()) throw UsageError("FILE -: the data goes to standard output, where --json prints too");
        out.say_on_stderr();
    }
    catch_interrupt();
    OutputFile file;
    std::string problem = file.create(path);
    if (!problem.empty()) return out.fail(problem + "; nothing was received");

    Channel channel(out);
    if (!channel.open(target.name)) return kExitFailed;
    // After a short delivery nothing more is written, but the transfer goes
    // on to its end as one call would.
    bool cameShort = false;
    uint64_t written = 0;
    BlockTransfer transfer{Direction::Receive, channel.number(), length, target.address,
                           target.unitSize,    out.progress(),   {},     {}};
    transfer.take = [&](const uint8_t* piece, uint32_t size, uint32_t delivered) {
        cameShort = cameShort || delivered < size;
        if (cameShort) return std::string();
        written += size;
        return file.write(piece, size);
    };
    TransferResult done = transfer_block(transfer);
    // What a transfer that ends early leaves in the file.
    const std::string left = file.direct() ? "the first " + std::to_string(written) + " bytes went to " + file.name()
                                           : "nothing written to " + file.name();
    const std::string shortfall = cameShort ? "the tool delivered " + std::to_string(done.moved) + " of " +
                                                  std::to_string(length) + " bytes; " + left
                                            : std::string();
    int status = check_transfer(out, "ZEVORCommReceiveData", target, length, done, shortfall, left);
    status = channel.close(status);
    if (status != kExitOk) return status;
    problem = file.commit();
    if (!problem.empty()) return out.fail(problem);
    say_done(out, Direction::Receive, target, done);
    return kExitOk;
}

}  // namespace cli
