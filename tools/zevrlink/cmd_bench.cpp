// cmd_bench.cpp - throughput both ways, with the data checked on return.
#include <vector>

#include "block_transfer.h"
#include "commands.h"
#include "connection.h"
#include "progress.h"

namespace cli {

namespace {

// Pseudo-random bytes (xorshift32), so that a stuck or shifted byte shows.
void fill_pattern(std::vector<uint8_t>& bytes, uint32_t seed) {
    uint32_t x = seed ? seed : 1;
    for (uint8_t& byte : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<uint8_t>(x >> 24);
    }
}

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

}  // namespace

int run_bench(Invocation& inv) {
    Output& out = *inv.out;
    uint32_t size = inv.has("size") ? parse_size(inv.value("size"), "--size") : 4u << 20;
    uint16_t unitSize = inv.unit_size(1);
    uint32_t address = inv.u32("address", 0x1000);
    if (size == 0) throw UsageError("--size: at least one byte");

    std::vector<uint8_t> sent(size);
    std::vector<uint8_t> received(size, 0);
    fill_pattern(sent, size ^ address);

    Channel channel(out);
    if (!channel.open(inv.args[0])) return kExitFailed;
    Json& json = out.result();
    json.set("name", Json::string(inv.args[0]))
        .set("size", Json::number(int64_t{size}))
        .set("address", Json::number(int64_t{address}))
        .set("unitSize", Json::number(int64_t{unitSize}));

    TransferResult send = transfer_block(Direction::Send, channel.number(), sent.data(), size,
                                         address, unitSize, out.progress());
    if (send.result < 0) {
        out.fail_call("ZEVORCommSendData", send.result, send.errorOut);
        return channel.close(kExitFailed);
    }
    TransferResult receive = transfer_block(Direction::Receive, channel.number(), received.data(),
                                            size, address, unitSize, out.progress());
    if (receive.result < 0) {
        out.fail_call("ZEVORCommReceiveData", receive.result, receive.errorOut);
        return channel.close(kExitFailed);
    }
    int status = channel.close(kExitOk);

    json.set("send", direction_json(send)).set("receive", direction_json(receive));
    out.say("send     %s in %.2f s: %s/s", byte_words(size).c_str(), send.seconds,
            byte_words(rate_of(send)).c_str());
    out.say("receive  %s in %.2f s: %s/s", byte_words(size).c_str(), receive.seconds,
            byte_words(rate_of(receive)).c_str());

    size_t first = 0;
    while (first < size && sent[first] == received[first]) ++first;
    bool identical = first == size && send.moved == size && receive.moved == size;
    json.set("identical", Json::boolean(identical));
    if (!identical) {
        return out.fail("the block came back different: first difference at byte " +
                        std::to_string(first) + " of " + std::to_string(size) + " (sent " +
                        std::to_string(send.moved) + ", received " + std::to_string(receive.moved) +
                        " bytes)");
    }
    out.say("the block came back identical");
    return status;
}

}  // namespace cli
