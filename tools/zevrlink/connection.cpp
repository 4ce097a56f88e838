// connection.cpp - opening and closing a channel for one command.
#include "connection.h"

#include "busy_holder.h"
#include "core/connection_keywords.h"
#include "platform_text.h"
#include "zevrlink.h"

namespace cli {

namespace {

ConnectionKind kind_of(int32_t kind) {
    switch (kind) {
    case zevr::core::kSerial: return ConnectionKind::Serial;
    case zevr::core::kUsbPipe: return ConnectionKind::Usb;
    case zevr::core::kPortDriver: return ConnectionKind::PortDriver;
    case zevr::core::kLptFile: return ConnectionKind::LptFile;
    case zevr::core::kUsbReserved: return ConnectionKind::Reserved;
    default: return ConnectionKind::Unknown;
    }
}

}  // namespace

ConnectionKind connection_kind(const std::string& name) {
    for (const zevr::core::ConnectionKeyword& keyword : zevr::core::kConnectionKeywords) {
        if (name.find(keyword.text) != std::string::npos) return kind_of(keyword.kind);
    }
    return ConnectionKind::Unknown;
}

const char* kind_words(ConnectionKind kind) {
    switch (kind) {
    case ConnectionKind::Serial: return "serial";
    case ConnectionKind::Usb: return "usb";
    case ConnectionKind::PortDriver: return "port driver";
    case ConnectionKind::LptFile: return "lpt";
    case ConnectionKind::Reserved: return "reserved usb";
    case ConnectionKind::Unknown: break;
    }
    return "unknown";
}

// Covers the early returns and exceptions that skip close(); an error here has nowhere to go and
// is dropped.
Channel::~Channel() {
    if (number_ >= 0) ZEVORCommClose(number_, nullptr, nullptr);
}

bool Channel::open(const std::string& name) {
    name_ = name;
    kind_ = connection_kind(name);
    uint32_t error = 0;
    int32_t result = ZEVORCommOpen(library_text(name).c_str(), nullptr, &error);
    if (result < 0) {
        out_.fail_call("ZEVORCommOpen(\"" + name + "\")", result, error);
        if (result == ZEVR_ERR_BUSY) report_busy_holder(out_, name);
        return false;
    }
    number_ = result;
    return true;
}

int Channel::close(int status) {
    if (number_ < 0) return status;
    uint32_t error = 0;
    int32_t result = ZEVORCommClose(number_, nullptr, &error);
    // Forgotten before the result is looked at, so the destructor does not close the number a
    // second time after a failure.
    number_ = -1;
    if (result < 0) return out_.fail_call("ZEVORCommClose", result, error);
    return status;
}

}  // namespace cli
