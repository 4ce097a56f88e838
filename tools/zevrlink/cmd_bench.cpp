// cmd_bench.cpp - throughput both ways, with the data checked on return; a
// block of any size in pieces, its pattern made afresh for the check.
#include <stdio.h>

#include <vector>

#include "block_transfer.h"
#include "commands.h"
#include "connection.h"
#include "progress.h"
#include "system_view.h"

namespace cli {

namespace {

// Pseudo-random bytes (xorshift32), so that a stuck or shifted byte shows; the
// same seed gives the same stream, piece after piece.
class Pattern {
public:
    // The xor and shift steps turn a zero state into zero for good, so seed 0 is replaced by 1.
    // run_bench can ask for it: its seed is size ^ address, which is 0 for 4096 bytes at 0x1000.
    explicit Pattern(uint32_t seed) : x_(seed ? seed : 1) {}
    void fill(uint8_t* bytes, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            // Each byte costs one step of the state, and the state outlives the call. The stream
            // therefore depends only on how many bytes were drawn before, not on how they were
            // split into pieces. Changing the steps or the byte taken affects sender and checker
            // alike.
            x_ ^= x_ << 13;
            x_ ^= x_ >> 17;
            x_ ^= x_ << 5;
            bytes[i] = static_cast<uint8_t>(x_ >> 24);
        }
    }

private:
    uint32_t x_;
};

// The first mismatch of the block; the other fields mean something only once found is true.
struct Difference {
    bool found = false;
    uint64_t at = 0;  // byte of the block
    uint8_t sent = 0;
    uint8_t received = 0;
};

// A transfer too short for the clock to measure gives rate 0 instead of a division by zero.
double rate_of(const TransferResult& done) {
    return done.seconds > 0 ? static_cast<double>(done.moved) / done.seconds : 0;
}

Json direction_json(const TransferResult& done) {
    Json json = Json::object();
    json.set("bytes", Json::number(static_cast<int64_t>(done.moved)))
        .set("seconds", Json::number(done.seconds))
        .set("bytesPerSecond", Json::number(rate_of(done)));
    return json;
}

// Why the block may have come back different, from what the tool saw.
std::string likely_cause(uint32_t size, uint16_t unitSize, uint64_t received) {
    uint32_t chunk = max_chunk(unitSize);
    // The order of the tests matters: a short delivery explains a difference by itself, and the
    // later cases may assume that the full count came back.
    if (received < size) {
        return "the tool delivered " + std::to_string(received) + " of " + std::to_string(size) +
               " bytes: a block that runs past the end of the tool's memory comes back short";
    }
    // A block of one chunk never advances the address, so the unit size cannot be to blame.
    if (size <= chunk) return "the tool gave back other bytes than it took";
    if (unitSize == 0) {
        return "unit size 0 keeps the address fixed, so every chunk lands on the one before and "
               "only a block of one chunk (" +
               std::to_string(chunk) + " bytes) comes back";
    }
    // With unit size 2 and a chunk of 65534 bytes the address moves on by 32767. A tool that
    // counts one byte per address then puts the second chunk in the middle of the first.
    return "each chunk of " + std::to_string(chunk) + " bytes moves the address on by " +
           std::to_string(chunk / unitSize) + " (unit size " + std::to_string(unitSize) +
           "): a tool that counts fewer bytes per address lays later chunks over earlier ones; "
           "give --unit the tool's own bytes per address, or fewer (the simulated tools count "
           "1 or 2)";
}

// The text takes five chars with its terminator, so the buffer of 8 holds any byte.
std::string hex_byte(uint8_t byte) {
    char text[8];
    snprintf(text, sizeof text, "0x%02x", byte);
    return text;
}

int report_difference(Output& out, uint32_t size, uint32_t address, uint16_t unitSize, const TransferResult& receive,
                      const Difference& difference) {
    uint32_t chunk = max_chunk(unitSize);
    uint64_t chunkIndex = difference.at / chunk;
    uint32_t chunkAddress = address + static_cast<uint32_t>(unitSize ? chunkIndex * (chunk / unitSize) : 0);
    Json first = Json::object();
    first.set("byte", Json::number(static_cast<int64_t>(difference.at)))
        .set("chunk", Json::number(static_cast<int64_t>(chunkIndex)))
        .set("chunkAddress", Json::number(int64_t{chunkAddress}))
        .set("sent", Json::number(int64_t{difference.sent}))
        .set("received", Json::number(int64_t{difference.received}));
    out.result().set("firstDifference", first);
    return out.fail("the block came back different: first difference at byte " + std::to_string(difference.at) +
                    " of " + std::to_string(size) + ", in chunk " + std::to_string(chunkIndex) + " (target address " +
                    hex32(chunkAddress) + "): sent " + hex_byte(difference.sent) + ", received " +
                    hex_byte(difference.received) + "; " + likely_cause(size, unitSize, receive.moved));
}

}  // namespace

int run_bench(Invocation& inv) {
    Output& out = *inv.out;
    uint32_t size = inv.has(Option::Size) ? parse_size(inv.value(Option::Size), "--size", 1) : 4u << 20;
    uint16_t unitSize = inv.unit_size(1);
    uint32_t address = inv.u32(Option::Address, 0x1000);
    std::string range = block_range_problem(address, size, unitSize);
    if (!range.empty()) throw UsageError("--size and --address: " + range);

    catch_interrupt();
    Channel channel(out);
    if (!channel.open(inv.args[0])) return kExitFailed;
    Json& json = out.result();
    json.set("name", Json::string(inv.args[0]))
        .set("size", Json::number(int64_t{size}))
        .set("address", Json::number(int64_t{address}))
        .set("unitSize", Json::number(int64_t{unitSize}));

    uint32_t seed = size ^ address;
    Pattern sending(seed);
    BlockTransfer transfer{Direction::Send, channel.number(), size, address, unitSize, out.progress(), {}, {}};
    transfer.fill = [&sending](uint8_t* piece, uint32_t count) {
        sending.fill(piece, count);
        return std::string();
    };
    TransferResult send = transfer_block(transfer);
    if (send.failure < 0) {
        out.fail_call("ZEVORCommSendData", send.failure, send.errorOut);
        return channel.close(kExitFailed);
    }
    if (send.interrupted) {
        json.set("send", direction_json(send));
        return channel.close(out.fail_interrupted("interrupted after " + std::to_string(send.moved) + " of " +
                                                  std::to_string(size) +
                                                  " bytes sent; nothing was received or checked"));
    }

    Pattern checking(seed);
    std::vector<uint8_t> expected;
    Difference difference;
    uint64_t checked = 0;
    transfer.direction = Direction::Receive;
    transfer.take = [&](const uint8_t* piece, uint32_t count, uint32_t) {
        expected.resize(count);
        checking.fill(expected.data(), count);
        for (uint32_t i = 0; i < count && !difference.found; ++i) {
            if (piece[i] != expected[i]) {
                difference = {true, checked + i, expected[i], piece[i]};
            }
        }
        checked += count;
        return std::string();
    };
    TransferResult receive = transfer_block(transfer);
    json.set("send", direction_json(send)).set("receive", direction_json(receive));
    if (receive.failure < 0) {
        out.fail_call("ZEVORCommReceiveData", receive.failure, receive.errorOut);
        return channel.close(kExitFailed);
    }
    if (receive.interrupted) {
        return channel.close(out.fail_interrupted("interrupted after " + std::to_string(size) + " bytes sent and " +
                                                  std::to_string(receive.moved) +
                                                  " received; the block was not checked"));
    }
    int status = channel.close(kExitOk);
    if (status != kExitOk) return status;

    out.say("send     %s in %.2f s: %s/s", byte_words(size).c_str(), send.seconds, byte_words(rate_of(send)).c_str());
    out.say("receive  %s in %.2f s: %s/s", byte_words(size).c_str(), receive.seconds,
            byte_words(rate_of(receive)).c_str());

    // A short delivery reads as zeros, which the pattern may hold too.
    bool identical = !difference.found && send.moved == size && receive.moved == size;
    json.set("identical", Json::boolean(identical));
    if (!identical) {
        if (!difference.found) {
            return out.fail("the block came back short: " + likely_cause(size, unitSize, receive.moved));
        }
        return report_difference(out, size, address, unitSize, receive, difference);
    }
    out.say("the block came back identical");
    return status;
}

}  // namespace cli
