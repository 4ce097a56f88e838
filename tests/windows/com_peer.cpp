// com_peer.cpp - a plain Win32 COM port, used as the tests' serial peer.
#include "com_peer.h"

ComPeer::ComPeer(const char* path)
    : handle_(
          CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (!is_open()) return;
    // Never block a failing test for long.
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadTotalTimeoutConstant = 3000;
    timeouts.WriteTotalTimeoutConstant = 3000;
    SetCommTimeouts(handle_, &timeouts);
}

ComPeer::~ComPeer() {
    if (is_open()) CloseHandle(handle_);
}

bool ComPeer::send(const std::string& bytes) {
    DWORD done = 0;
    return WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) && done == bytes.size();
}

std::string ComPeer::receive(size_t count) {
    std::string bytes(count, '\0');
    DWORD done = 0;
    if (!ReadFile(handle_, &bytes[0], static_cast<DWORD>(count), &done, nullptr)) done = 0;
    bytes.resize(done);
    return bytes;
}
