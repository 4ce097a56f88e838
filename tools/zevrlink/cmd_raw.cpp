// cmd_raw.cpp - one raw primitive, bytes as they are.
#include <string.h>

#include <vector>

#include "commands.h"
#include "connection.h"
#include "nearest_word.h"
#include "zevrlink.h"

namespace cli {

namespace {

// Runs a single write or read primitive on a channel and shows the bytes that moved. The
// primitive's word is looked up in a table that also gives the library call's name for error
// reports. One buffer serves both directions: it holds the parsed bytes for a write, or zeros of
// the wanted length for a read. Arguments are checked in full before the channel opens, and after
// that each path returns through its close.
constexpr uint32_t kMaxRawLength = 0x7FFFFFFF;

enum class Primitive { WriteCommand, WriteData, ReadData, ReadStatus };

// Ties the word typed on the command line to the primitive and to the call name used in failure
// reports.
struct PrimitiveName {
    const char* word;
    Primitive primitive;
    const char* call;
};

const PrimitiveName kPrimitives[] = {
    {"write-command", Primitive::WriteCommand, "ZEVORCommWriteCommand"},
    {"write-data", Primitive::WriteData, "ZEVORCommWriteData"},
    {"read-data", Primitive::ReadData, "ZEVORCommReadData"},
    {"read-status", Primitive::ReadStatus, "ZEVORCommReadStatus"},
};

const PrimitiveName& find_primitive(const std::string& word) {
    std::vector<std::string> words;
    for (const PrimitiveName& entry : kPrimitives) {
        if (word == entry.word) return entry;
        words.push_back(entry.word);
    }
    const std::string nearest = nearest_word(word, words);
    throw UsageError(
        "'" + word + "' is not a raw primitive (" +
        (nearest.empty() ? "write-command, write-data, read-data, read-status" : "did you mean " + nearest + "?") +
        ")");
}

bool is_write(Primitive primitive) { return primitive == Primitive::WriteCommand || primitive == Primitive::WriteData; }

// The port driver's data primitives move bytes at an I/O port, which only
// they take: refused here rather than by the library after the open.
void check_port(const Invocation& inv, const PrimitiveName& primitive, ConnectionKind kind) {
    const bool takesPort = kind == ConnectionKind::PortDriver &&
                           (primitive.primitive == Primitive::WriteData || primitive.primitive == Primitive::ReadData);
    if (takesPort && !inv.has(Option::Port)) {
        throw UsageError(std::string(primitive.word) + " on \"tovparallel\" needs --port ADDR, the I/O port");
    }
    if (!takesPort && inv.has(Option::Port)) {
        throw UsageError("--port applies only to write-data and read-data on \"tovparallel\"");
    }
}

int32_t call_primitive(Primitive primitive, int32_t channel, const uint16_t* port, std::vector<uint8_t>& buffer,
                       uint32_t* error) {
    uint32_t length = static_cast<uint32_t>(buffer.size());
    // A read of no bytes still needs a buffer: the library refuses a null one.
    uint8_t none = 0;
    void* data = buffer.empty() ? &none : buffer.data();
    switch (primitive) {
    case Primitive::WriteCommand: return ZEVORCommWriteCommand(channel, nullptr, data, length, error);
    case Primitive::WriteData: return ZEVORCommWriteData(channel, port, data, length, error);
    case Primitive::ReadData: return ZEVORCommReadData(channel, port, data, length, error);
    case Primitive::ReadStatus: return ZEVORCommReadStatus(channel, nullptr, data, length, error);
    }
    return ZEVR_ERR_CHANNEL;
}

}  // namespace

int run_raw(Invocation& inv) {
    Output& out = *inv.out;
    const PrimitiveName& primitive = find_primitive(inv.args[1]);
    std::vector<std::string> rest(inv.args.begin() + 2, inv.args.end());
    std::vector<uint8_t> buffer;
    if (is_write(primitive.primitive)) {
        if (rest.empty()) throw UsageError(std::string(primitive.word) + " needs the bytes to write");
        buffer = parse_hex_bytes(rest, "BYTES");
    } else {
        if (rest.size() != 1) throw UsageError(std::string(primitive.word) + " needs one LENGTH");
        // The call answers the count it read as a signed 32-bit value.
        buffer.assign(parse_size(rest[0], "LENGTH", 0, kMaxRawLength, "the most one call can read"), 0);
    }
    const uint16_t port = static_cast<uint16_t>(inv.u32(Option::Port, 0, 0, 0xFFFF));
    check_port(inv, primitive, connection_kind(inv.args[0]));

    Channel channel(out);
    if (!channel.open(inv.args[0])) return kExitFailed;
    uint32_t error = 0;
    uint32_t length = static_cast<uint32_t>(buffer.size());
    int32_t result =
        call_primitive(primitive.primitive, channel.number(), inv.has(Option::Port) ? &port : nullptr, buffer, &error);
    Json& json = out.result();
    json.set("name", Json::string(inv.args[0]))
        .set("primitive", Json::string(primitive.word))
        .set("length", Json::number(int64_t{length}))
        .set("result", Json::number(int64_t{result}));
    if (result < 0) return channel.close(out.fail_call(primitive.call, result, error));
    // The port driver's channel answers a failure with a positive value.
    if (channel.kind() == ConnectionKind::PortDriver && static_cast<uint32_t>(result) != length) {
        int status = out.fail_port(primitive.call, result);
        if (primitive.primitive == Primitive::WriteCommand) {
            json.set("buffer", Json::string(hex_bytes(buffer.data(), buffer.size())));
        }
        return channel.close(status);
    }
    size_t moved = static_cast<size_t>(result) < buffer.size() ? static_cast<size_t>(result) : buffer.size();
    if (is_write(primitive.primitive)) {
        out.say("wrote %d of %u bytes", result, length);
        if (channel.kind() == ConnectionKind::PortDriver && primitive.primitive == Primitive::WriteCommand) {
            // The driver may rewrite the command buffer in place.
            out.say("command buffer now: %s", hex_bytes(buffer.data(), buffer.size()).c_str());
            json.set("buffer", Json::string(hex_bytes(buffer.data(), buffer.size())));
        }
    } else {
        out.say("read %d of %u bytes%s%s", result, length, moved ? ": " : "", hex_bytes(buffer.data(), moved).c_str());
        json.set("data", Json::string(hex_bytes(buffer.data(), moved)));
    }
    return channel.close(kExitOk);
}

}  // namespace cli
