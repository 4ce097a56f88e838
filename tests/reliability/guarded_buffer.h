// guarded_buffer.h - a caller's buffer between two runs of guard bytes, all
// filled with a known pattern, to prove that a call wrote only the bytes it
// may write.
#ifndef ZEVR_RELIABILITY_GUARDED_BUFFER_H
#define ZEVR_RELIABILITY_GUARDED_BUFFER_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace zevr_rel {

class GuardedBuffer {
public:
    static constexpr size_t kGuard = 64;

    explicit GuardedBuffer(size_t size, uint8_t fill = 0xA5)
        : size_(size), bytes_(size + 2 * kGuard, fill), armed_(bytes_) {}

    uint8_t* data() { return bytes_.data() + kGuard; }
    size_t size() const { return size_; }
    // Takes the contents as they are now (after the caller filled the buffer
    // in) as the state the call is measured against.
    void arm() { armed_ = bytes_; }

    // Where the call changed a byte outside its first mayWrite bytes: in the
    // guards or in the rest of the buffer. Empty when it did not.
    std::string overwrites(size_t mayWrite) const { return overwrites(0, mayWrite); }

    // The same for a call that may write bytes from to end only.
    std::string overwrites(size_t from, size_t end) const {
        for (size_t i = 0; i < bytes_.size(); ++i) {
            const bool allowed = i >= kGuard + from && i < kGuard + end && i < kGuard + size_;
            if (!allowed && bytes_[i] != armed_[i]) {
                const long offset = static_cast<long>(i) - static_cast<long>(kGuard);
                return "byte " + std::to_string(offset) + " of a " + std::to_string(size_) +
                       "-byte buffer was written (" + std::to_string(from) + " to " + std::to_string(end) + " allowed)";
            }
        }
        return "";
    }

private:
    size_t size_;
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> armed_;
};

}  // namespace zevr_rel

#endif
