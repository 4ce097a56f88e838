// header_compiles.cpp - zevrlink.hpp alone, compiled (not linked) as C++17
// and C++20 with every warning an error. Every member function is called in
// both its forms, so that each template is compiled; the assertions hold what
// the types promise.
#include "zevrlink.hpp"

#include <array>
#include <cstring>
#include <string>
#include <vector>
#if __cplusplus >= 202002L && defined(__has_include)
#if __has_include(<span>)
#include <span>
#endif
#endif

using Buffer = std::vector<std::uint8_t>;

static_assert(!std::is_copy_constructible<zevr::Channel>::value, "one owner per channel");
static_assert(std::is_nothrow_move_constructible<zevr::Channel>::value, "");
static_assert(std::is_nothrow_move_assignable<zevr::Channel>::value, "");
static_assert(std::is_base_of<std::system_error, zevr::Error>::value, "");
static_assert(std::is_error_code_enum<ZevrResult>::value, "ec == ZEVR_ERR_BUSY");

static_assert(std::is_constructible<zevr::Bytes, Buffer&>::value, "");
static_assert(!std::is_constructible<zevr::Bytes, const Buffer&>::value, "no room in const bytes");
static_assert(std::is_constructible<zevr::ConstBytes, const std::vector<std::uint16_t>&>::value, "");
static_assert(std::is_constructible<zevr::ConstBytes, const std::array<char, 4>&>::value, "");
static_assert(!std::is_constructible<zevr::ConstBytes, const std::vector<std::string>&>::value,
              "elements must be trivially copyable");
static_assert(std::is_convertible<zevr::Bytes, zevr::ConstBytes>::value, "");
static_assert(!std::is_convertible<zevr::ConstBytes, zevr::Bytes>::value, "");
#ifdef __cpp_lib_span
static_assert(std::is_constructible<zevr::Bytes, std::span<std::uint8_t>>::value, "");
static_assert(!std::is_constructible<zevr::Bytes, std::span<const std::uint8_t>>::value, "");
static_assert(std::is_constructible<zevr::ConstBytes, std::span<const std::uint32_t, 4>>::value, "");
#endif

using Counted = decltype(std::declval<zevr::Channel&>().send(zevr::ConstBytes(), 0, 0));
static_assert(std::is_same<Counted, std::size_t>::value, "a count is unsigned");
static_assert(noexcept(std::declval<zevr::Channel&>().receive(zevr::Bytes(), 0, 0, std::declval<std::error_code&>())),
              "the error_code forms do not throw");

std::size_t zevr_every_call(zevr::Channel& channel, Buffer& room, const Buffer& data);

std::size_t zevr_every_call(zevr::Channel& channel, Buffer& room, const Buffer& data) {
    std::error_code ec;
    zevr::StatusReply status;
    ZevrComStat lineStatus;
    ZevrSerialConfigRecord serial;
    ZevrUsbTimeoutRecord usb = {5000};
    ZevrPortConfigRecord port;
    std::size_t total = zevr::identification().size();

    zevr::Channel opened("tovusb-0");
    zevr::Channel shared("tovparallel", ZEVR_OPEN_SHARE, ec);
    zevr::Channel plain("serial-0", ec);
    zevr::Channel adopted = zevr::Channel::adopt(opened.release());
    adopted = std::move(plain);
    total += static_cast<std::size_t>(adopted.number()) + adopted.error_out() + (adopted ? 1u : 0u);

    total += channel.write_command(data) + channel.write_command(data, ec);
    total += channel.serial_request(ZEVR_SERIAL_PURGE, 0x0F) + channel.serial_request(ZEVR_SERIAL_ESCAPE, 5, ec);
    total += channel.write_data(data) + channel.write_data({data.data(), data.size()}, ec);
    total += channel.read_data(room) + channel.read_data(room, ec);
    total += channel.read_status(room) + channel.read_status(room, ec);
    channel.port_command(room);
    channel.port_command(room, ec);
    channel.write_port(0x378, data);
    channel.write_port(0x378, data, ec);
    channel.read_port(0x379, room);
    channel.read_port(0x379, room, ec);
    total += channel.send(data, 0x1000, 2) + channel.send(data, 0x1000, 2, &status);
    total += channel.send(data, 0x1000, 2, ec) + channel.send(data, 0x1000, 2, &status, ec);
    total += channel.receive(room, 0x1000, 2) + channel.receive(room, 0x1000, 2, &status);
    total += channel.receive(room, 0x1000, 2, ec) + channel.receive(room, 0x1000, 2, &status, ec);
#ifdef __cpp_lib_span
    total += channel.receive(std::span<std::uint8_t>(room), 0, 0, ec);
#endif
    channel.control();
    channel.control(0, 0, &status, ec);
    total += channel.line_errors(&lineStatus) + channel.line_errors(nullptr, ec);
    channel.reset();
    channel.reset(ec);
    channel.get_config(serial);
    channel.get_config(serial, ec);
    channel.get_config(usb);
    channel.get_config(usb, ec);
    channel.get_config(port);
    channel.get_config(port, ec);
    channel.set_config(serial);
    channel.set_config(serial, ec);
    channel.set_config(usb);
    channel.set_config(usb, ec);
    channel.set_config(port);
    channel.set_config(port, ec);
    channel.close(ec);
    channel.close();
    if (ec == ZEVR_ERR_BUSY || ec.category() == zevr::port_category()) ++total;
    total += std::strlen(zevr::result_name(ec));
    return total;
}
