// com_peer.h - the far end of a COM port pair, opened by the test itself.
//
// The test harness links COM1 with COM2 and COM10 with COM11 through pty
// pairs, so what a channel writes on COM1 comes out at COM2 and the reverse.
#ifndef ZEVR_TESTS_WINDOWS_COM_PEER_H
#define ZEVR_TESTS_WINDOWS_COM_PEER_H

#include <windows.h>

#include <string>

class ComPeer {
public:
    explicit ComPeer(const char* path);
    ~ComPeer();
    ComPeer(const ComPeer&) = delete;
    ComPeer& operator=(const ComPeer&) = delete;

    bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool send(const std::string& bytes);
    // Up to count bytes, waiting at most a few seconds for them.
    std::string receive(size_t count);

private:
    HANDLE handle_;
};

#endif
