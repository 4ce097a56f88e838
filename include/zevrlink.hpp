/**
 * @file zevrlink.hpp
 * @brief The library for C++ callers: a channel as an object that closes
 *        itself, buffers as views, failures as std::error_code or as
 *        exceptions.
 *
 * Header-only, C++17 or later, over zevrlink.h: nothing of it is exported by
 * the DLL, and a program links with ZEVRLINK.DLL exactly as a C program does.
 * Everything is in namespace zevr:
 *   - zevr::Channel: one open channel, move-only, closed by its destructor;
 *     a member function for every channel export;
 *   - zevr::ConstBytes and zevr::Bytes: the buffers, from a pointer and a
 *     size or from any contiguous range (std::span, std::vector, std::array,
 *     a C array, std::string);
 *   - zevr::Error, zevr::result_category() and zevr::result_name(): the
 *     failures, named with zevr_result_name() and explained with
 *     zevr_result_text().
 *
 * Every call comes in two forms, as std::filesystem's do: one that throws
 * zevr::Error, and one that takes a `std::error_code&` last, is noexcept and
 * clears it on success. The error-out value of every call is kept in the
 * channel (Channel::error_out()) and carried by the Error thrown.
 *
 * @code
 *   zevr::Channel tool("tovusb-0");
 *   zevr::StatusReply status;
 *   std::vector<std::uint8_t> image = read_image();
 *   tool.send(image, 0x1000, 2, &status);        // throws zevr::Error on failure
 *
 *   std::error_code ec;
 *   std::size_t got = tool.receive(image, 0x1000, 2, ec);
 *   if (ec) std::printf("%s, system error %u\n", ec.message().c_str(), tool.error_out());
 * @endcode
 *
 * The wrapper changes no result's meaning: where zevrlink.h says a call
 * succeeds, its member function succeeds, with these additions.
 *   - A byte count is returned unsigned: a count of 2 GiB or more, which
 *     reads negative as the export's int32_t result, is a success, not a
 *     result code (Channel::send()).
 *   - On the "tovparallel" channel, whose raw and configuration calls report a
 *     failure as the port driver's status or a system error value (either may
 *     be positive), the port functions (Channel::port_command(),
 *     Channel::write_port(), Channel::read_port()) and the port configuration
 *     record succeed only with the result zevrlink.h gives for success, and
 *     report any other value in port_category().
 *   - A configuration record goes to the export in room for the record of
 *     any kind, and for the serial and USB records a result that is another
 *     kind's size fails with #ZEVR_ERR_NAME_OR_KIND: a record of the wrong
 *     kind neither overruns the caller's record nor passes for it.
 *   - A buffer of 4 GiB or more, which no export's 32-bit length can carry,
 *     is refused without a call (std::errc::value_too_large).
 */
#ifndef ZEVRLINK_HPP
#define ZEVRLINK_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include "zevrlink.h"

/** @cond INTERNAL */
// The throwing side of each call is out of line and cold, so that a call that
// succeeds costs its test of the result and nothing else.
#if defined(__GNUC__) || defined(__clang__)
#define ZEVR_HPP_COLD __attribute__((noinline, cold))
#elif defined(_MSC_VER)
#define ZEVR_HPP_COLD __declspec(noinline)
#else
#define ZEVR_HPP_COLD
#endif
/** @endcond */

/** The library for C++ callers (zevrlink.hpp). */
namespace zevr {

/** @cond INTERNAL */
namespace detail {

// zevr_result_name() knows every code of zevrlink.h and answers
// "ZEVR_UNKNOWN" for any other negative value: codes added to the header are
// known here without a change.
inline bool is_result_code(std::int32_t value) noexcept {
    return value < 0 && std::strcmp(zevr_result_name(value), "ZEVR_UNKNOWN") != 0;
}

// Every export takes a 32-bit length.
inline bool fits_length(std::size_t size) noexcept { return (static_cast<std::uint64_t>(size) >> 32) == 0; }

class ResultCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "zevrlink"; }
    std::string message(int value) const override { return zevr_result_text(value); }
};

class PortStatusCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "zevrlink port"; }
    std::string message(int value) const override {
        return "the port driver's status or a system error value: " + std::to_string(value) + " (" +
               std::to_string(static_cast<std::uint32_t>(value)) + " unsigned)";
    }
};

}  // namespace detail
/** @endcond */

/**
 * The category of the library's result codes (#ZevrResult): name
 * "zevrlink", each value's message zevr_result_text(). An error_code of this
 * category compares equal to the enumerator, `ec == ZEVR_ERR_BUSY`.
 * @return the category object (one per program, or per DLL that includes this header)
 */
inline const std::error_category& result_category() noexcept {
    static const detail::ResultCategory category;
    return category;
}

/**
 * The category of what the "tovparallel" channel reports in place of a result
 * code: the port driver's status or a system error value, which zevrlink.h
 * passes on as the result of the call. Name "zevrlink port".
 * @return the category object (one per program, or per DLL that includes this header)
 */
inline const std::error_category& port_category() noexcept {
    static const detail::PortStatusCategory category;
    return category;
}

}  // namespace zevr

/** @cond INTERNAL */
namespace std {
template <>
struct is_error_code_enum<ZevrResult> : true_type {};
}  // namespace std
/** @endcond */

/**
 * A result code as a std::error_code of zevr::result_category(); found by
 * argument-dependent lookup, so `std::error_code ec = ZEVR_ERR_OPEN;` works.
 * @param[in] result  a code of #ZevrResult
 * @return the code in zevr::result_category()
 */
inline std::error_code make_error_code(ZevrResult result) noexcept {
    return std::error_code(static_cast<int>(result), zevr::result_category());
}

namespace zevr {

/**
 * The name of a result code, as zevrlink.h spells it.
 * @param[in] code  a failure
 * @return zevr_result_name() of its value for a code of result_category(),
 *         e.g. "ZEVR_ERR_BUSY"; "" for a code of any other category
 */
inline const char* result_name(const std::error_code& code) noexcept {
    return code.category() == result_category() ? zevr_result_name(code.value()) : "";
}

/**
 * A failed call: a std::system_error whose code() is the result in
 * result_category() (or, on the "tovparallel" channel, port_category()),
 * with the result's name and the call's error-out value.
 *
 * what() reads "ZEVORCommOpen: ZEVR_ERR_OPEN, error-out 2: the device, port
 * or port access library could not be opened".
 */
class Error : public std::system_error {
public:
    /**
     * @param[in] code      the failure
     * @param[in] errorOut  the call's error-out value
     * @param[in] function  the export that failed (a static text)
     */
    Error(std::error_code code, std::uint32_t errorOut, const char* function)
        : std::system_error(code, describe(code, errorOut, function)), errorOut_(errorOut), function_(function) {}

    /**
     * The result the export returned.
     * @return a code of #ZevrResult, or the port driver's status or system
     *         error value; 0 when no call was made (a buffer of 4 GiB or
     *         more; code() is then std::errc::value_too_large)
     */
    std::int32_t result() const noexcept { return from_library() ? code().value() : 0; }

    /** @return zevr_result_name() of result() for a result code; "" for other failures */
    const char* name() const noexcept { return result_name(code()); }

    /** @return the call's error-out value: a system error value, or what the export documents */
    std::uint32_t error_out() const noexcept { return errorOut_; }

    /** @return the export that failed, e.g. "ZEVORCommSendData" */
    const char* function() const noexcept { return function_; }

private:
    bool from_library() const noexcept {
        return code().category() == result_category() || code().category() == port_category();
    }
    static std::string describe(const std::error_code& code, std::uint32_t errorOut, const char* function) {
        std::string text = function;
        const char* name = result_name(code);
        if (*name) text += std::string(": ") + name;
        if (errorOut != 0) text += ", error-out " + std::to_string(errorOut);
        return text;
    }

    std::uint32_t errorOut_;
    const char* function_;
};

/** @cond INTERNAL */
namespace detail {

template <class Range>
using DataOf = decltype(std::data(std::declval<Range&>()));

// A contiguous range of trivially copyable elements whose data() converts to
// Pointer (void* or const void*).
template <class Range, class Pointer, class = void>
struct IsByteRange : std::false_type {};
template <class Range, class Pointer>
struct IsByteRange<Range, Pointer, std::void_t<DataOf<Range>, decltype(std::size(std::declval<Range&>()))>>
    : std::bool_constant<std::is_pointer<DataOf<Range>>::value && std::is_convertible<DataOf<Range>, Pointer>::value &&
                         std::is_trivially_copyable<std::remove_pointer_t<DataOf<Range>>>::value> {};

template <class Range>
std::size_t bytes_of(Range& range) noexcept {
    return std::size(range) * sizeof(*std::data(range));
}

}  // namespace detail
/** @endcond */

/**
 * Bytes the library reads: a pointer and a size, or any contiguous range of
 * trivially copyable elements (std::span, std::vector, std::array,
 * std::string, a C array, whose every element counts: a string literal's
 * terminating zero too). A view: it owns nothing.
 */
class ConstBytes {
public:
    /** No bytes. */
    constexpr ConstBytes() noexcept = default;
    /**
     * @param[in] data  the first byte
     * @param[in] size  bytes from there
     */
    constexpr ConstBytes(const void* data, std::size_t size) noexcept : data_(data), size_(size) {}
    /**
     * The bytes of a contiguous range.
     * @param[in] range  the range; its elements' bytes, in order
     */
    template <class Range, std::enable_if_t<detail::IsByteRange<const Range, const void*>::value, int> = 0>
    ConstBytes(const Range& range) noexcept : data_(std::data(range)), size_(detail::bytes_of(range)) {}

    /** @return the first byte */
    constexpr const void* data() const noexcept { return data_; }
    /** @return the count of bytes */
    constexpr std::size_t size() const noexcept { return size_; }

private:
    const void* data_ = nullptr;
    std::size_t size_ = 0;
};

/**
 * Room the library writes to: a pointer and a size, or any contiguous range
 * of trivially copyable, non-const elements (as ConstBytes). A view: it
 * owns nothing.
 */
class Bytes {
public:
    /** No room. */
    constexpr Bytes() noexcept = default;
    /**
     * @param[in] data  the first byte
     * @param[in] size  bytes from there
     */
    constexpr Bytes(void* data, std::size_t size) noexcept : data_(data), size_(size) {}
    /**
     * The bytes of a contiguous range.
     * @param[in] range  the range; its elements' bytes, in order
     */
    template <class Range, std::enable_if_t<detail::IsByteRange<std::remove_reference_t<Range>, void*>::value, int> = 0>
    Bytes(Range&& range) noexcept : data_(std::data(range)), size_(detail::bytes_of(range)) {}

    /** @return the first byte */
    constexpr void* data() const noexcept { return data_; }
    /** @return the count of bytes */
    constexpr std::size_t size() const noexcept { return size_; }
    /** @return the same bytes, to be read */
    constexpr operator ConstBytes() const noexcept { return ConstBytes(data_, size_); }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

/** The status record a framed transfer or a USB control request copies back. */
struct StatusReply {
    ZevrStatusRecord record = {};  ///< the last chunk's status record, as the tool sent it
    std::int32_t length = 0;       ///< bytes of record filled: 8 from a USB tool, 0 on a serial channel
};

/** @cond INTERNAL */
namespace detail {

// How a failure reaches the caller: thrown as zevr::Error, or stored.
struct Throw {
    void done() const noexcept {}
    [[noreturn]] ZEVR_HPP_COLD void failed(std::error_code code, std::uint32_t errorOut, const char* function) const {
        throw Error(code, errorOut, function);
    }
};
struct Store {
    std::error_code& ec;
    void done() const noexcept { ec.clear(); }
    void failed(std::error_code code, std::uint32_t, const char*) const noexcept { ec = code; }
};

// What a result stands for once it is not the success the call expected: a
// result code, or else the port driver's status or a system error value.
inline std::error_code failure_of(std::int32_t result) noexcept {
    if (is_result_code(result)) return std::error_code(result, result_category());
    return std::error_code(result, port_category());
}

// A transfer's result is its byte count or a result code. A count of 2 GiB
// or more reads negative: it is a count when, as unsigned, it is the length
// asked for (the whole block), or less and no result code (a receive the tool
// delivered less to). A count equal to a code needs a length within 17 bytes
// of 4 GiB; such a count is taken for the code unless it is the whole length.
inline bool counted_result(std::int32_t result, std::uint32_t length) noexcept {
    const std::uint32_t count = static_cast<std::uint32_t>(result);
    return result >= 0 || count == length || (count < length && !is_result_code(result));
}

// The results of a configuration call on each kind of channel, for telling a
// record of another kind from a failure.
constexpr std::int32_t kTimeoutsSize = static_cast<std::int32_t>(sizeof(ZevrCommTimeouts));
constexpr std::int32_t kSerialReadMost = kTimeoutsSize + static_cast<std::int32_t>(sizeof(ZevrCommConfig));

inline bool is_serial_read_size(std::int32_t result) noexcept {
    return result > kTimeoutsSize && result <= kSerialReadMost && result != ZEVR_PORT_CONFIG_SIZE;
}

inline std::error_code config_failure(std::int32_t result) noexcept {
    const bool otherKind = result == ZEVR_USB_TIMEOUT_SIZE || result == ZEVR_PORT_CONFIG_SIZE ||
                           result == ZEVR_SERIAL_CONFIG_SIZE || is_serial_read_size(result);
    return otherKind ? make_error_code(ZEVR_ERR_NAME_OR_KIND) : failure_of(result);
}

// Room for the record of every kind: the library reads and writes the record
// of the channel's own kind, whichever the caller passed.
union AnyConfig {
    ZevrSerialConfigRecord serial;
    ZevrUsbTimeoutRecord usb;
    ZevrPortConfigRecord port;
};

inline std::error_code too_long() noexcept { return std::make_error_code(std::errc::value_too_large); }

}  // namespace detail
/** @endcond */

/**
 * The identification text, #ZEVR_IDENTIFICATION ("ZEVRLINK.DLL, version
 * 1.40.00 (222)"), as the DLL gives it.
 * @return the text; throws zevr::Error if ZEVORCommInfo() fails
 */
inline std::string identification() {
    char text[64];
    std::int32_t length = static_cast<std::int32_t>(sizeof(text));
    const std::int32_t result = ZEVORCommInfo(text, &length);
    if (result != ZEVR_OK) detail::Throw().failed(detail::failure_of(result), 0, "ZEVORCommInfo");
    return std::string(text);
}

/**
 * One channel of this process, closed when the object is destroyed.
 *
 * Opened by a connection name (ZEVORCommOpen()), or adopted from a channel
 * number (adopt()); release() hands the number on without closing. A Channel
 * is moved, never copied; a moved-from or closed Channel holds no channel
 * (number() is -1), and a call on it fails with #ZEVR_ERR_CHANNEL as the
 * export does.
 *
 * Each member function calls one export with this channel and the
 * object's own error-out value, which error_out() reads afterwards. Like the
 * channel itself, an object is used by one thread at a time.
 */
class Channel {
public:
    /** No channel. */
    Channel() noexcept = default;

    /**
     * Opens a channel by connection name; throws zevr::Error on failure.
     * @param[in] name     the connection name, e.g. "tovusb-0" (see ZEVORCommOpen())
     * @param[in] options  the options byte, e.g. #ZEVR_OPEN_SHARE; 0 for none
     */
    explicit Channel(const char* name, std::uint8_t options = 0) { open(name, options, detail::Throw()); }

    /**
     * Opens a channel by connection name.
     * @param[in]  name  the connection name
     * @param[out] ec    cleared, or the failure (error_out() holds the system error)
     */
    Channel(const char* name, std::error_code& ec) noexcept { open(name, 0, detail::Store{ec}); }

    /**
     * Opens a channel by connection name with options.
     * @param[in]  name     the connection name
     * @param[in]  options  the options byte, e.g. #ZEVR_OPEN_SHARE
     * @param[out] ec       cleared, or the failure (error_out() holds the system error)
     */
    Channel(const char* name, std::uint8_t options, std::error_code& ec) noexcept {
        open(name, options, detail::Store{ec});
    }

    /**
     * Takes charge of a channel number this process opened otherwise: the
     * Channel closes it.
     * @param[in] number  the channel number
     * @return the Channel holding it
     */
    static Channel adopt(std::int32_t number) noexcept {
        Channel channel;
        channel.number_ = number;
        return channel;
    }

    /** Takes other's channel; other holds none after. @param[in,out] other the channel moved from */
    Channel(Channel&& other) noexcept : number_(other.release()), errorOut_(other.errorOut_) {}

    /**
     * Closes this object's channel, then takes other's.
     * @param[in,out] other  the channel moved from
     * @return this object
     */
    Channel& operator=(Channel&& other) noexcept {
        if (this != &other) {
            close_quietly();
            number_ = other.release();
            errorOut_ = other.errorOut_;
        }
        return *this;
    }

    Channel(const Channel&) = delete;             ///< one owner per channel
    Channel& operator=(const Channel&) = delete;  ///< one owner per channel

    /** Closes the channel, if it holds one; a failure is ignored (the channel is freed anyway). */
    ~Channel() { close_quietly(); }

    /** The channel number, 0 to 49, or -1 for none. @return the number */
    std::int32_t number() const noexcept { return number_; }
    /** Whether the object holds a channel. @return true when it does */
    bool is_open() const noexcept { return number_ >= 0; }
    /** Whether the object holds a channel. */
    explicit operator bool() const noexcept { return is_open(); }

    /**
     * The error-out value of the last call made through this object: the
     * system error value of a failure, the line's error flags of a
     * #ZEVR_SERIAL_CLEAR_ERRORS request, 0 otherwise.
     * @return the value
     */
    std::uint32_t error_out() const noexcept { return errorOut_; }

    /**
     * Hands the channel number on: the object holds no channel after, and
     * the channel stays open.
     * @return the number, or -1 when the object held none
     */
    std::int32_t release() noexcept {
        const std::int32_t number = number_;
        number_ = -1;
        return number;
    }

    /** Closes the channel (ZEVORCommClose()); throws zevr::Error on failure. The object holds none after. */
    void close() { close(detail::Throw()); }
    /**
     * Closes the channel; the object holds none after, whatever the result.
     * @param[out] ec  cleared, or the failure (#ZEVR_ERR_CLOSE: freed anyway)
     */
    void close(std::error_code& ec) noexcept { close(detail::Store{ec}); }

    // ---- raw primitives ----

    /**
     * Writes command bytes (ZEVORCommWriteCommand()) on a serial or USB
     * channel, which only read them; on "tovparallel" use port_command().
     * @param[in] command  the bytes
     * @return the byte count written; throws zevr::Error on failure
     */
    std::size_t write_command(ConstBytes command) { return write_command(command, detail::Throw()); }
    /**
     * As write_command(ConstBytes).
     * @param[in]  command  the bytes
     * @param[out] ec       cleared, or the failure
     * @return the byte count written; 0 on failure
     */
    std::size_t write_command(ConstBytes command, std::error_code& ec) noexcept {
        return write_command(command, detail::Store{ec});
    }

    /**
     * A serial-line request through ZEVORCommWriteCommand() (no command
     * bytes): #ZEVR_SERIAL_ESCAPE, #ZEVR_SERIAL_PURGE or
     * #ZEVR_SERIAL_CLEAR_ERRORS.
     * @param[in] request  the request
     * @param[in] value    the escape function code or the purge flags
     * @return the error-out value: the line's error flags for
     *         #ZEVR_SERIAL_CLEAR_ERRORS, else 0; throws zevr::Error on failure
     */
    std::uint32_t serial_request(std::int32_t request, std::uint32_t value = 0) {
        return serial_request(request, value, detail::Throw());
    }
    /**
     * As serial_request(std::int32_t, std::uint32_t).
     * @param[in]  request  the request
     * @param[in]  value    the escape function code or the purge flags
     * @param[out] ec       cleared, or the failure
     * @return the error-out value
     */
    std::uint32_t serial_request(std::int32_t request, std::uint32_t value, std::error_code& ec) noexcept {
        return serial_request(request, value, detail::Store{ec});
    }

    /**
     * Writes data (ZEVORCommWriteData()) on a serial or USB channel; on
     * "tovparallel" use write_port().
     * @param[in] data  the bytes
     * @return the byte count written (a serial write may end short at its
     *         time-out); throws zevr::Error on failure
     */
    std::size_t write_data(ConstBytes data) { return write_data(data, detail::Throw()); }
    /**
     * As write_data(ConstBytes).
     * @param[in]  data  the bytes
     * @param[out] ec    cleared, or the failure
     * @return the byte count written; 0 on failure
     */
    std::size_t write_data(ConstBytes data, std::error_code& ec) noexcept {
        return write_data(data, detail::Store{ec});
    }

    /**
     * Reads data (ZEVORCommReadData()) on a serial or USB channel; on
     * "tovparallel" use read_port().
     * @param[out] room  where the bytes go
     * @return the byte count read; throws zevr::Error on failure
     */
    std::size_t read_data(Bytes room) { return read_data(room, detail::Throw()); }
    /**
     * As read_data(Bytes).
     * @param[out] room  where the bytes go
     * @param[out] ec    cleared, or the failure
     * @return the byte count read; 0 on failure
     */
    std::size_t read_data(Bytes room, std::error_code& ec) noexcept { return read_data(room, detail::Store{ec}); }

    /**
     * Reads status bytes (ZEVORCommReadStatus()).
     * @param[out] room  where the bytes go
     * @return the byte count read; throws zevr::Error on failure
     */
    std::size_t read_status(Bytes room) { return read_status(room, detail::Throw()); }
    /**
     * As read_status(Bytes).
     * @param[out] room  where the bytes go
     * @param[out] ec    cleared, or the failure
     * @return the byte count read; 0 on failure
     */
    std::size_t read_status(Bytes room, std::error_code& ec) noexcept { return read_status(room, detail::Store{ec}); }

    // ---- the port channel ----

    /**
     * The port command buffer of "tovparallel" (ZEVORCommWriteCommand()): at
     * least 6 bytes, which the driver may rewrite (its status at bytes 2 to
     * 5). Throws zevr::Error on failure: a result code, or the driver's
     * status or system error value in port_category().
     * @param[in,out] buffer  the command buffer
     */
    void port_command(Bytes buffer) { port_command(buffer, detail::Throw()); }
    /**
     * As port_command(Bytes).
     * @param[in,out] buffer  the command buffer
     * @param[out]    ec      cleared, or the failure
     */
    void port_command(Bytes buffer, std::error_code& ec) noexcept { port_command(buffer, detail::Store{ec}); }

    /**
     * Writes bytes to an I/O port of "tovparallel", one driver request each
     * (ZEVORCommWriteData()). Throws zevr::Error on failure, as port_command().
     * @param[in] port  the I/O port address
     * @param[in] data  the bytes
     */
    void write_port(std::uint16_t port, ConstBytes data) { write_port(port, data, detail::Throw()); }
    /**
     * As write_port(std::uint16_t, ConstBytes).
     * @param[in]  port  the I/O port address
     * @param[in]  data  the bytes
     * @param[out] ec    cleared, or the failure
     */
    void write_port(std::uint16_t port, ConstBytes data, std::error_code& ec) noexcept {
        write_port(port, data, detail::Store{ec});
    }

    /**
     * Reads bytes from an I/O port of "tovparallel", one driver request each
     * (ZEVORCommReadData()). Throws zevr::Error on failure, as port_command().
     * @param[in]  port  the I/O port address
     * @param[out] room  where the bytes go
     */
    void read_port(std::uint16_t port, Bytes room) { read_port(port, room, detail::Throw()); }
    /**
     * As read_port(std::uint16_t, Bytes).
     * @param[in]  port  the I/O port address
     * @param[out] room  where the bytes go
     * @param[out] ec    cleared, or the failure
     */
    void read_port(std::uint16_t port, Bytes room, std::error_code& ec) noexcept {
        read_port(port, room, detail::Store{ec});
    }

    // ---- framed transfers, control, reset ----

    /**
     * Sends a block to a target address inside a USB tool
     * (ZEVORCommSendData()); a serial channel writes it raw.
     *
     * The count is unsigned: a count of 2 GiB or more is a success although
     * the export's int32_t result reads negative. (Only a block within 17
     * bytes of 4 GiB can give a count equal to a result code; such a result
     * is taken as the count when it is the whole length.)
     * @param[in]  block    the block
     * @param[in]  address  the target address of its first byte
     * @param[in]  unit     bytes per target address (0 keeps the address fixed)
     * @param[out] status   optional: the last chunk's status record
     * @return the bytes sent; throws zevr::Error on failure
     */
    std::size_t send(ConstBytes block, std::uint32_t address, std::uint32_t unit, StatusReply* status = nullptr) {
        return send(block, address, unit, status, detail::Throw());
    }
    /**
     * As send(ConstBytes, std::uint32_t, std::uint32_t, StatusReply*).
     * @param[in]  block    the block
     * @param[in]  address  the target address of its first byte
     * @param[in]  unit     bytes per target address
     * @param[out] ec       cleared, or the failure
     * @return the bytes sent; 0 on failure
     */
    std::size_t send(ConstBytes block, std::uint32_t address, std::uint32_t unit, std::error_code& ec) noexcept {
        return send(block, address, unit, nullptr, detail::Store{ec});
    }
    /**
     * As send(ConstBytes, std::uint32_t, std::uint32_t, StatusReply*).
     * @param[in]  block    the block
     * @param[in]  address  the target address of its first byte
     * @param[in]  unit     bytes per target address
     * @param[out] status   optional: the last chunk's status record
     * @param[out] ec       cleared, or the failure
     * @return the bytes sent; 0 on failure
     */
    std::size_t send(ConstBytes block, std::uint32_t address, std::uint32_t unit, StatusReply* status,
                     std::error_code& ec) noexcept {
        return send(block, address, unit, status, detail::Store{ec});
    }

    /**
     * Receives a block from a target address inside a USB tool
     * (ZEVORCommReceiveData()); a serial channel reads it raw. The count, as
     * send()'s, is unsigned; it may be less than the room when the tool
     * delivers less.
     * @param[out] room     where the block goes
     * @param[in]  address  the target address of its first byte
     * @param[in]  unit     bytes per target address (0 keeps the address fixed)
     * @param[out] status   optional: the last chunk's status record
     * @return the bytes received; throws zevr::Error on failure
     */
    std::size_t receive(Bytes room, std::uint32_t address, std::uint32_t unit, StatusReply* status = nullptr) {
        return receive(room, address, unit, status, detail::Throw());
    }
    /**
     * As receive(Bytes, std::uint32_t, std::uint32_t, StatusReply*).
     * @param[out] room     where the block goes
     * @param[in]  address  the target address of its first byte
     * @param[in]  unit     bytes per target address
     * @param[out] ec       cleared, or the failure
     * @return the bytes received; 0 on failure
     */
    std::size_t receive(Bytes room, std::uint32_t address, std::uint32_t unit, std::error_code& ec) noexcept {
        return receive(room, address, unit, nullptr, detail::Store{ec});
    }
    /**
     * As receive(Bytes, std::uint32_t, std::uint32_t, StatusReply*).
     * @param[out] room     where the block goes
     * @param[in]  address  the target address of its first byte
     * @param[in]  unit     bytes per target address
     * @param[out] status   optional: the last chunk's status record
     * @param[out] ec       cleared, or the failure
     * @return the bytes received; 0 on failure
     */
    std::size_t receive(Bytes room, std::uint32_t address, std::uint32_t unit, StatusReply* status,
                        std::error_code& ec) noexcept {
        return receive(room, address, unit, status, detail::Store{ec});
    }

    /**
     * An out-of-band request (ZEVORCommSendControl()): on USB request 0, a
     * control command block, whose status record goes to reply; on a serial
     * line #ZEVR_SERIAL_ESCAPE or #ZEVR_SERIAL_PURGE with its value (for
     * #ZEVR_SERIAL_CLEAR_ERRORS see line_errors()).
     * Throws zevr::Error on failure.
     * @param[in]  request  the request
     * @param[in]  value    the escape function code or the purge flags
     * @param[out] reply    optional: the status record of a USB request
     */
    void control(std::int32_t request = 0, std::uint32_t value = 0, StatusReply* reply = nullptr) {
        control(request, value, reply, detail::Throw());
    }
    /**
     * As control(std::int32_t, std::uint32_t, StatusReply*).
     * @param[in]  request  the request
     * @param[in]  value    the escape function code or the purge flags
     * @param[out] reply    optional: the status record of a USB request
     * @param[out] ec       cleared, or the failure
     */
    void control(std::int32_t request, std::uint32_t value, StatusReply* reply, std::error_code& ec) noexcept {
        control(request, value, reply, detail::Store{ec});
    }

    /**
     * Clears a serial line's errors (ZEVORCommSendControl() with
     * #ZEVR_SERIAL_CLEAR_ERRORS).
     * @param[out] lineStatus  optional: the line-status record, filled also
     *                         when the request fails
     * @return the line's error flags; throws zevr::Error on failure (whose
     *         error_out() holds the flags)
     */
    std::uint32_t line_errors(ZevrComStat* lineStatus = nullptr) { return line_errors(lineStatus, detail::Throw()); }
    /**
     * As line_errors(ZevrComStat*).
     * @param[out] lineStatus  optional: the line-status record
     * @param[out] ec          cleared, or the failure
     * @return the line's error flags
     */
    std::uint32_t line_errors(ZevrComStat* lineStatus, std::error_code& ec) noexcept {
        return line_errors(lineStatus, detail::Store{ec});
    }

    /** Resets the transport of a USB channel (ZEVORCommResetTransportChannel()); throws zevr::Error on failure. */
    void reset() { reset(detail::Throw()); }
    /**
     * As reset().
     * @param[out] ec  cleared, or the failure
     */
    void reset(std::error_code& ec) noexcept { reset(detail::Store{ec}); }

    // ---- configuration ----

    /**
     * Reads a serial channel's configuration record (ZEVORCommGetConfig()).
     * A channel of another kind fails with #ZEVR_ERR_NAME_OR_KIND; the
     * record is then left as it was.
     * Throws zevr::Error on failure.
     * @param[out] record  the record
     */
    void get_config(ZevrSerialConfigRecord& record) { get_config(record, detail::Throw()); }
    /**
     * As get_config(ZevrSerialConfigRecord&).
     * @param[out] record  the record
     * @param[out] ec      cleared, or the failure
     */
    void get_config(ZevrSerialConfigRecord& record, std::error_code& ec) noexcept {
        get_config(record, detail::Store{ec});
    }
    /**
     * Reads the system-wide USB time-out through a USB channel; another kind
     * fails as for the serial record.
     * Throws zevr::Error on failure.
     * @param[out] record  the record
     */
    void get_config(ZevrUsbTimeoutRecord& record) { get_config(record, detail::Throw()); }
    /**
     * As get_config(ZevrUsbTimeoutRecord&).
     * @param[out] record  the record
     * @param[out] ec      cleared, or the failure
     */
    void get_config(ZevrUsbTimeoutRecord& record, std::error_code& ec) noexcept {
        get_config(record, detail::Store{ec});
    }
    /**
     * Reads the configuration record of "tovparallel", which the driver
     * reads as well as writes; copied back whatever the result.
     * Throws zevr::Error on failure, as port_command().
     * @param[in,out] record  the record
     */
    void get_config(ZevrPortConfigRecord& record) { get_config(record, detail::Throw()); }
    /**
     * As get_config(ZevrPortConfigRecord&).
     * @param[in,out] record  the record
     * @param[out]    ec      cleared, or the failure
     */
    void get_config(ZevrPortConfigRecord& record, std::error_code& ec) noexcept {
        get_config(record, detail::Store{ec});
    }

    /**
     * Writes a serial channel's time-outs and configuration
     * (ZEVORCommSetConfig()). The library takes the record of the channel's
     * own kind: passed to a channel of another kind, this record is applied
     * as that kind's, and the call then fails with #ZEVR_ERR_NAME_OR_KIND.
     * Throws zevr::Error on failure.
     * @param[in] record  the record
     */
    void set_config(const ZevrSerialConfigRecord& record) { set_config(record, detail::Throw()); }
    /**
     * As set_config(const ZevrSerialConfigRecord&).
     * @param[in]  record  the record
     * @param[out] ec      cleared, or the failure
     */
    void set_config(const ZevrSerialConfigRecord& record, std::error_code& ec) noexcept {
        set_config(record, detail::Store{ec});
    }
    /**
     * Sets the system-wide USB time-out through a USB channel; another kind as
     * for the serial record.
     * Throws zevr::Error on failure.
     * @param[in] record  the record
     */
    void set_config(const ZevrUsbTimeoutRecord& record) { set_config(record, detail::Throw()); }
    /**
     * As set_config(const ZevrUsbTimeoutRecord&).
     * @param[in]  record  the record
     * @param[out] ec      cleared, or the failure
     */
    void set_config(const ZevrUsbTimeoutRecord& record, std::error_code& ec) noexcept {
        set_config(record, detail::Store{ec});
    }
    /**
     * Writes the port driver's settings block of "tovparallel"; the driver
     * may write the record back, which is copied back whatever the result.
     * Throws zevr::Error on failure, as port_command().
     * @param[in,out] record  the record
     */
    void set_config(ZevrPortConfigRecord& record) { set_config(record, detail::Throw()); }
    /**
     * As set_config(ZevrPortConfigRecord&).
     * @param[in,out] record  the record
     * @param[out]    ec      cleared, or the failure
     */
    void set_config(ZevrPortConfigRecord& record, std::error_code& ec) noexcept {
        set_config(record, detail::Store{ec});
    }

private:
    /** @cond INTERNAL */
    template <class Report>
    void open(const char* name, std::uint8_t options, Report report) {
        const std::int32_t result = ZEVORCommOpen(name, &options, &errorOut_);
        if (result < 0) return report.failed(detail::failure_of(result), errorOut_, "ZEVORCommOpen");
        number_ = result;
        report.done();
    }

    template <class Report>
    void close(Report report) {
        // The channel is freed whatever the close returns.
        const std::int32_t result = ZEVORCommClose(release(), nullptr, &errorOut_);
        if (result != ZEVR_OK) return report.failed(detail::failure_of(result), errorOut_, "ZEVORCommClose");
        report.done();
    }

    void close_quietly() noexcept {
        if (number_ >= 0) ZEVORCommClose(release(), nullptr, nullptr);
    }

    // A count, unsigned: see detail::counted_result().
    template <class Report>
    std::size_t counted(std::int32_t result, std::uint32_t length, Report report, const char* function) {
        if (!detail::counted_result(result, length)) {
            report.failed(detail::failure_of(result), errorOut_, function);
            return 0;
        }
        report.done();
        return static_cast<std::uint32_t>(result);
    }

    // A call whose one success is the given result.
    template <class Report>
    void exactly(std::int32_t result, std::int32_t success, Report report, const char* function) {
        if (result != success) return report.failed(detail::failure_of(result), errorOut_, function);
        report.done();
    }

    template <class Report>
    bool refuse_long(std::size_t size, Report report, const char* function) {
        if (detail::fits_length(size)) return false;
        errorOut_ = 0;
        report.failed(detail::too_long(), 0, function);
        return true;
    }

    template <class Report>
    std::size_t write_command(ConstBytes command, Report report) {
        if (refuse_long(command.size(), report, "ZEVORCommWriteCommand")) return 0;
        const std::uint32_t length = static_cast<std::uint32_t>(command.size());
        // A serial or USB channel only reads the command bytes.
        const std::int32_t result =
            ZEVORCommWriteCommand(number_, nullptr, const_cast<void*>(command.data()), length, &errorOut_);
        return counted(result, length, report, "ZEVORCommWriteCommand");
    }

    template <class Report>
    std::uint32_t serial_request(std::int32_t request, std::uint32_t value, Report report) {
        const std::int32_t result = ZEVORCommWriteCommand(number_, &request, nullptr, value, &errorOut_);
        exactly(result, ZEVR_SERIAL_REQUEST_DONE, report, "ZEVORCommWriteCommand");
        return errorOut_;
    }

    template <class Report>
    std::size_t write_data(ConstBytes data, Report report) {
        if (refuse_long(data.size(), report, "ZEVORCommWriteData")) return 0;
        const std::uint32_t length = static_cast<std::uint32_t>(data.size());
        const std::int32_t result = ZEVORCommWriteData(number_, nullptr, data.data(), length, &errorOut_);
        return counted(result, length, report, "ZEVORCommWriteData");
    }

    template <class Report>
    std::size_t read_data(Bytes room, Report report) {
        if (refuse_long(room.size(), report, "ZEVORCommReadData")) return 0;
        const std::uint32_t length = static_cast<std::uint32_t>(room.size());
        const std::int32_t result = ZEVORCommReadData(number_, nullptr, room.data(), length, &errorOut_);
        return counted(result, length, report, "ZEVORCommReadData");
    }

    template <class Report>
    std::size_t read_status(Bytes room, Report report) {
        if (refuse_long(room.size(), report, "ZEVORCommReadStatus")) return 0;
        const std::uint32_t length = static_cast<std::uint32_t>(room.size());
        const std::int32_t result = ZEVORCommReadStatus(number_, nullptr, room.data(), length, &errorOut_);
        return counted(result, length, report, "ZEVORCommReadStatus");
    }

    // The port channel answers a whole request with its length, never short.
    template <class Report>
    void port_command(Bytes buffer, Report report) {
        if (refuse_long(buffer.size(), report, "ZEVORCommWriteCommand")) return;
        const std::uint32_t length = static_cast<std::uint32_t>(buffer.size());
        const std::int32_t result = ZEVORCommWriteCommand(number_, nullptr, buffer.data(), length, &errorOut_);
        exactly(result, static_cast<std::int32_t>(length), report, "ZEVORCommWriteCommand");
    }

    template <class Report>
    void write_port(std::uint16_t port, ConstBytes data, Report report) {
        if (refuse_long(data.size(), report, "ZEVORCommWriteData")) return;
        const std::uint32_t length = static_cast<std::uint32_t>(data.size());
        const std::int32_t result = ZEVORCommWriteData(number_, &port, data.data(), length, &errorOut_);
        exactly(result, static_cast<std::int32_t>(length), report, "ZEVORCommWriteData");
    }

    template <class Report>
    void read_port(std::uint16_t port, Bytes room, Report report) {
        if (refuse_long(room.size(), report, "ZEVORCommReadData")) return;
        const std::uint32_t length = static_cast<std::uint32_t>(room.size());
        const std::int32_t result = ZEVORCommReadData(number_, &port, room.data(), length, &errorOut_);
        exactly(result, static_cast<std::int32_t>(length), report, "ZEVORCommReadData");
    }

    static void* status_bytes(StatusReply* status) noexcept { return status ? &status->record : nullptr; }
    static std::int32_t* status_length(StatusReply* status) noexcept {
        if (!status) return nullptr;
        status->length = static_cast<std::int32_t>(sizeof(status->record));
        return &status->length;
    }

    template <class Report>
    std::size_t send(ConstBytes block, std::uint32_t address, std::uint32_t unit, StatusReply* status, Report report) {
        if (refuse_long(block.size(), report, "ZEVORCommSendData")) return 0;
        const std::uint32_t length = static_cast<std::uint32_t>(block.size());
        const std::int32_t result = ZEVORCommSendData(number_, nullptr, block.data(), length, address, unit,
                                                      status_bytes(status), status_length(status), &errorOut_);
        return counted(result, length, report, "ZEVORCommSendData");
    }

    template <class Report>
    std::size_t receive(Bytes room, std::uint32_t address, std::uint32_t unit, StatusReply* status, Report report) {
        if (refuse_long(room.size(), report, "ZEVORCommReceiveData")) return 0;
        const std::uint32_t length = static_cast<std::uint32_t>(room.size());
        const std::int32_t result = ZEVORCommReceiveData(number_, nullptr, room.data(), length, address, unit,
                                                         status_bytes(status), status_length(status), &errorOut_);
        return counted(result, length, report, "ZEVORCommReceiveData");
    }

    template <class Report>
    void control(std::int32_t request, std::uint32_t value, StatusReply* reply, Report report) {
        const std::int32_t result = ZEVORCommSendControl(number_, request, &value, nullptr, status_bytes(reply),
                                                         status_length(reply), &errorOut_);
        exactly(result, ZEVR_OK, report, "ZEVORCommSendControl");
    }

    template <class Report>
    std::uint32_t line_errors(ZevrComStat* lineStatus, Report report) {
        std::int32_t room = static_cast<std::int32_t>(sizeof(ZevrComStat));
        const std::int32_t result = ZEVORCommSendControl(number_, ZEVR_SERIAL_CLEAR_ERRORS, nullptr, nullptr,
                                                         lineStatus, lineStatus ? &room : nullptr, &errorOut_);
        exactly(result, ZEVR_OK, report, "ZEVORCommSendControl");
        return errorOut_;
    }

    template <class Report>
    void reset(Report report) {
        const std::int32_t result = ZEVORCommResetTransportChannel(number_, nullptr, &errorOut_);
        exactly(result, ZEVR_OK, report, "ZEVORCommResetTransportChannel");
    }

    // One configuration call on a copy of the record in room for any kind's.
    // The port's record is the driver's as much as the caller's: it comes
    // back whatever the result, and any result but its size is the driver's
    // status or a system error value. Another record comes back on success,
    // and a result that is another kind's size says the channel is of that kind.
    template <class Record, class Succeeded, class Report>
    void config(bool writing, Record& record, Record detail::AnyConfig::*part, Succeeded succeeded, Report report) {
        constexpr bool portRecord = std::is_same<Record, ZevrPortConfigRecord>::value;
        detail::AnyConfig any;
        std::memset(&any, 0, sizeof(any));
        any.*part = record;
        const std::int32_t result = writing ? ZEVORCommSetConfig(number_, nullptr, &any, nullptr, &errorOut_)
                                            : ZEVORCommGetConfig(number_, nullptr, &any, nullptr, &errorOut_);
        const bool ok = succeeded(result);
        if (ok || portRecord) record = any.*part;
        if (!ok) {
            const char* function = writing ? "ZEVORCommSetConfig" : "ZEVORCommGetConfig";
            const std::error_code failure = portRecord ? detail::failure_of(result) : detail::config_failure(result);
            return report.failed(failure, errorOut_, function);
        }
        report.done();
    }

    template <class Report>
    void get_config(ZevrSerialConfigRecord& record, Report report) {
        config(false, record, &detail::AnyConfig::serial, detail::is_serial_read_size, report);
    }
    template <class Report>
    void get_config(ZevrUsbTimeoutRecord& record, Report report) {
        config(
            false, record, &detail::AnyConfig::usb, [](std::int32_t result) { return result == ZEVR_USB_TIMEOUT_SIZE; },
            report);
    }
    template <class Report>
    void get_config(ZevrPortConfigRecord& record, Report report) {
        config(
            false, record, &detail::AnyConfig::port,
            [](std::int32_t result) { return result == ZEVR_PORT_CONFIG_SIZE; }, report);
    }
    template <class Report>
    void set_config(const ZevrSerialConfigRecord& record, Report report) {
        ZevrSerialConfigRecord copy = record;
        config(
            true, copy, &detail::AnyConfig::serial,
            [](std::int32_t result) { return result == ZEVR_SERIAL_CONFIG_SIZE; }, report);
    }
    template <class Report>
    void set_config(const ZevrUsbTimeoutRecord& record, Report report) {
        ZevrUsbTimeoutRecord copy = record;
        config(
            true, copy, &detail::AnyConfig::usb, [](std::int32_t result) { return result == ZEVR_USB_TIMEOUT_SIZE; },
            report);
    }
    template <class Report>
    void set_config(ZevrPortConfigRecord& record, Report report) {
        config(
            true, record, &detail::AnyConfig::port, [](std::int32_t result) { return result == ZEVR_PORT_CONFIG_SIZE; },
            report);
    }
    /** @endcond */

    std::int32_t number_ = -1;
    std::uint32_t errorOut_ = 0;
};

}  // namespace zevr

#endif /* ZEVRLINK_HPP */
