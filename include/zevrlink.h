/**
 * @file zevrlink.h
 * @brief The public interface of ZEVRLINK.DLL: functions, result codes,
 *        records, version macros and header-only result helpers.
 *
 * This header is the whole contract between a caller and the library. It is
 * usable from C89, C99, C11 and C++, compiles without warnings in all of them
 * and does not include windows.h.
 *
 * @mainpage ZEVRLINK
 *
 * ZEVRLINK is a host-side communications library for development tools
 * attached by a serial port, a parallel port or USB. A caller opens a channel
 * by a connection name (ZEVORCommOpen()), then moves raw bytes over it
 * (ZEVORCommWriteCommand(), ZEVORCommWriteData(), ZEVORCommReadData(),
 * ZEVORCommReadStatus()), sends and receives framed blocks to a target address
 * inside a USB tool (ZEVORCommSendData(), ZEVORCommReceiveData()), issues
 * control requests (ZEVORCommSendControl(), ZEVORCommResetTransportChannel()),
 * reads or writes the channel's configuration (ZEVORCommGetConfig(),
 * ZEVORCommSetConfig()) and closes it again (ZEVORCommClose()).
 *
 * The parts of this reference:
 *   - @ref results : what every function returns, and zevr_result_name();
 *   - @ref records : the byte layouts exchanged with callers, tools and drivers;
 *   - @ref functions : every export, each parameter and each result;
 *   - @ref loading : version macros and function-pointer types for callers
 *     that load the DLL with LoadLibrary and GetProcAddress.
 *   - zevrlink.hpp : the library for C++ callers, header-only over this one.
 *
 * @section rules Rules true of every function
 *
 *   - Every function is a synchronous call on the caller's thread: it returns
 *     when the platform or driver request it makes has completed. The library
 *     starts no thread and allocates nothing; buffers belong to the caller and
 *     are used only during the call.
 *   - Channel numbers run from 0 to 49 (#ZEVR_CHANNEL_COUNT channels). A number
 *     outside that range gives #ZEVR_ERR_CHANNEL at once.
 *   - A channel that is not open in the calling process (a free one, or one
 *     that another process opened) is refused before any pointer argument is
 *     looked at, and not by every function alike: ZEVORCommClose(), the raw
 *     primitives and the configuration functions answer #ZEVR_ERR_CHANNEL;
 *     the framed transfers, ZEVORCommSendControl() and
 *     ZEVORCommResetTransportChannel() answer #ZEVR_ERR_NAME_OR_KIND, as they
 *     do for a kind of channel they cannot use.
 *   - Zero or positive results are successes (a channel number, a byte count
 *     or a fixed size); negative results are the codes of #ZevrResult. There
 *     are two exceptions: a "tovparallel" channel, whose raw and configuration
 *     calls pass on the port driver's status or a system error value, which
 *     may be positive; and a byte count of 2 GiB or more, which reads negative
 *     (see @ref bigcounts).
 *   - Nothing is retried, and a failed call leaves the channel open and usable;
 *     a failed open leaves no trace, and a failed close frees the channel all
 *     the same.
 *
 * @section errorout The error-out value
 *
 * Every function but ZEVORCommInfo() takes an optional pointer to a 32-bit
 * error-out value as its last argument. When it is given:
 *   - it is set to 0 on entry;
 *   - when a platform or driver call fails, it receives the system error value
 *     (what GetLastError() reports on Windows);
 *   - when a required pointer is missing (#ZEVR_ERR_NULL_POINTER), it receives
 *     the channel number;
 *   - serial request #ZEVR_SERIAL_CLEAR_ERRORS leaves the line's error flags
 *     there, also on success.
 *
 * A null error-out pointer is allowed everywhere and changes no result.
 *
 * @section concurrency What may run at the same time
 *
 * Channels live in one table shared by every process that has the library
 * loaded, 32-bit and 64-bit processes alike; on Windows, by the processes of
 * one user in one session, elevated or not.
 *   - Opens and closes may run at the same time in any number of threads and
 *     processes: each free channel goes to exactly one opener, and a device
 *     open in one process is seen as taken (#ZEVR_ERR_BUSY) in all. The
 *     channels a process left open when it ended count as taken until an
 *     open needs one of them: an open of one of their devices, or an open
 *     that finds no channel free, frees every channel of that process first
 *     (and resets the transport of its USB tools, which it may have left in
 *     the middle of a transfer). The table lives only while some process has
 *     the library loaded: when the process that ended was the only one, the
 *     table ended with it, nothing is left to free and no reset is sent. A
 *     program that may follow one killed in the middle of a transfer (a
 *     debugger restarted alone, say) calls ZEVORCommResetTransportChannel()
 *     on a tool it opens before its first transfer.
 *   - A channel belongs to the process that opened it: in any other process
 *     it is not open, and each function answers it as it answers a free
 *     channel (see the rules above).
 *   - Calls on different channels may run at the same time, in one process or
 *     in several. Every command block takes its own sequence value, across
 *     all channels and processes.
 *   - Calls on the same channel are not serialised by the library: issue one
 *     call at a time per channel, and do not close a channel while another
 *     thread is still using it. Two calls on one channel at once interleave
 *     their requests on the wire.
 *   - The USB time-out is one value for the whole system: setting it on one
 *     channel changes it for every USB channel of every process.
 *
 * @section bigcounts Counts of 2 GiB or more
 *
 * A framed transfer moves up to 4 GiB - 1 bytes in one call, but its result
 * is a signed 32-bit value: a count of 2 GiB (0x80000000) or more reads
 * negative. ZEVORCommSendData() of 0xFFFFFFF3 bytes returns -13 when it has
 * sent them all, which is not #ZEVR_ERR_BUSY. The same holds for the byte
 * counts of the raw data and status functions on serial and USB channels.
 * A caller that moves such blocks takes the result as unsigned and compares
 * it with the length it asked for: no more than that length, it is the count
 * moved; more, it is a result code. zevr_transfer_succeeded() makes the test.
 * It is exact for every length below 0xFFFFFF00 (4 GiB - 256): every result
 * code is a small negative number, above that length as unsigned. Within the
 * last 256 lengths below 4 GiB a code as unsigned may be no more than the
 * length; a caller that must tell every failure apart there moves the block
 * in two calls.
 */
#ifndef ZEVRLINK_H
#define ZEVRLINK_H

#include <stddef.h>
#include <stdint.h>

/* ---- Calling convention ------------------------------------------------- */

/**
 * @def ZEVR_CALL
 * The calling convention of every export: __cdecl on 32-bit Windows (the
 * caller removes the arguments), the platform's only one elsewhere.
 */
#if defined(_WIN32) && !defined(_WIN64)
#define ZEVR_CALL __cdecl
#else
#define ZEVR_CALL
#endif

/**
 * @def ZEVR_EXTERN_C
 * C linkage for the exports when the header is read by a C++ compiler.
 */
#ifdef __cplusplus
#define ZEVR_EXTERN_C extern "C"
#else
#define ZEVR_EXTERN_C
#endif

/** @cond INTERNAL */
/* The helpers below are inline in C99 and C++; C89 has no inline, but every
 * compiler of interest knows a spelling of its own, and a static function that
 * is marked inline draws no warning when a file does not use it. */
#if defined(__cplusplus)
#define ZEVR_INLINE inline
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L
#define ZEVR_INLINE static inline
#elif defined(__GNUC__) || defined(__clang__)
#define ZEVR_INLINE static __inline__
#elif defined(_MSC_VER)
#define ZEVR_INLINE static __inline
#else
#define ZEVR_INLINE static
#endif

/* Compile-time size checks: the language's own where it has one; otherwise an
 * array type whose size is negative when the check fails. */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1600))
#define ZEVR_SIZE_CHECK(name, cond) static_assert(cond, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ZEVR_SIZE_CHECK(name, cond) _Static_assert(cond, #name)
#else
#define ZEVR_SIZE_CHECK(name, cond) typedef char zevr_size_check_##name[(cond) ? 1 : -1]
#endif
/** @endcond */

/**
 * @defgroup loading Version and dynamic loading
 * What a caller can test at compile time, and the types of the exports for
 * callers that load the DLL at run time.
 *
 * A caller that loads the library itself writes, for example:
 * @code
 *   HMODULE dll = LoadLibraryA("ZEVRLINK.DLL");
 *   PFN_ZEVORCommOpen open = (PFN_ZEVORCommOpen)GetProcAddress(dll, "ZEVORCommOpen");
 * @endcode
 * Every export is found by its plain name, on 32-bit and 64-bit Windows alike.
 * @{
 */

#define ZEVR_VERSION_MAJOR 1   /**< major version of the library this header belongs to */
#define ZEVR_VERSION_MINOR 40  /**< minor version */
#define ZEVR_VERSION_PATCH 0   /**< patch level */
#define ZEVR_VERSION_BUILD 222 /**< build number */

/** A version as one number, for comparisons in the preprocessor. */
#define ZEVR_MAKE_VERSION(major, minor, patch) (((major) << 16) | ((minor) << 8) | (patch))

/** This header's version: `#if ZEVR_VERSION >= ZEVR_MAKE_VERSION(1, 40, 0)`. */
#define ZEVR_VERSION ZEVR_MAKE_VERSION(ZEVR_VERSION_MAJOR, ZEVR_VERSION_MINOR, ZEVR_VERSION_PATCH)

/** The version as the identification text spells it. */
#define ZEVR_VERSION_STRING "1.40.00 (222)"

/** The identification text that ZEVORCommInfo() returns (35 characters). */
#define ZEVR_IDENTIFICATION "ZEVRLINK.DLL, version " ZEVR_VERSION_STRING

/** @} */

/** Number of channels in the shared channel table; channel numbers are 0 to 49. */
#define ZEVR_CHANNEL_COUNT 50

/* ---- Result codes ------------------------------------------------------- */

/**
 * @defgroup results Result codes
 * What the functions return. Zero or positive is success: a channel number, a
 * byte count or one of the fixed sizes below. Each function lists the codes it
 * can return. A byte count of 2 GiB or more reads negative; see @ref bigcounts
 * and zevr_transfer_succeeded().
 *
 * On a "tovparallel" (port driver) channel the raw and configuration functions
 * report a failure as a positive system error value or as the driver's status,
 * which may be any non-zero value, negative ones included.
 * @{
 */

/** The result codes. */
enum ZevrResult {
    ZEVR_OK = 0,                   /**< done */
    ZEVR_ERR_CHANNEL = -1,         /**< bad channel number, or the channel is not open or not usable here */
    ZEVR_ERR_NO_SLOT = -2,         /**< all 50 channels are taken */
    ZEVR_ERR_NAME_OR_KIND = -3,    /**< unknown connection name, or this kind of channel does not offer the call */
    ZEVR_ERR_OPEN = -4,            /**< the device, port or port access library could not be opened */
    ZEVR_ERR_NOT_OFFERED = -5,     /**< the operation or request type is not offered on this kind of channel */
    ZEVR_ERR_COMMAND_WRITE = -6,   /**< the command write or serial-line request failed */
    ZEVR_ERR_DATA_WRITE = -7,      /**< the data write failed */
    ZEVR_ERR_DATA_READ = -8,       /**< the data read failed */
    ZEVR_ERR_STATUS_READ = -9,     /**< the status read failed */
    ZEVR_ERR_CLOSE = -10,          /**< releasing the handle or library failed (the channel was freed anyway) */
    ZEVR_ERR_CONFIG_READ = -11,    /**< reading the serial configuration failed */
    ZEVR_ERR_CONFIG_WRITE = -12,   /**< writing the serial configuration failed */
    ZEVR_ERR_BUSY = -13,           /**< the device is already open in another channel (of this or another process) */
    ZEVR_ERR_RESET = -14,          /**< the USB driver refused the transport reset */
    ZEVR_ERR_CLAIM = -15,          /**< the port driver refused the claim of the port */
    ZEVR_ERR_NULL_POINTER = -16,   /**< a required pointer argument is null */
    ZEVR_ERR_NO_SHARED_TABLE = -17 /**< the channel table shared by every program could not be used */
};

#define ZEVR_SERIAL_REQUEST_DONE 1  /**< ZEVORCommWriteCommand(): a serial request done */
#define ZEVR_USB_TIMEOUT_SIZE 4     /**< the USB time-out record read or written */
#define ZEVR_SERIAL_CONFIG_SIZE 136 /**< the serial configuration record written */
#define ZEVR_PORT_CONFIG_SIZE 61    /**< the port configuration record read or written */

/**
 * The enumerator's name of a result, e.g. "ZEVR_ERR_OPEN".
 *
 * Header-only: nothing of it is exported by the DLL.
 * @param[in] result  a result of any function of this library
 * @return "ZEVR_OK" for zero and every positive result (a success: a channel,
 *         a count or a size); the name of a code of #ZevrResult; "ZEVR_UNKNOWN"
 *         for any other negative value (a port driver's status, see above).
 *         Never null; the text is static.
 */
ZEVR_INLINE const char* zevr_result_name(int32_t result) {
    switch (result) {
    case ZEVR_ERR_CHANNEL: return "ZEVR_ERR_CHANNEL";
    case ZEVR_ERR_NO_SLOT: return "ZEVR_ERR_NO_SLOT";
    case ZEVR_ERR_NAME_OR_KIND: return "ZEVR_ERR_NAME_OR_KIND";
    case ZEVR_ERR_OPEN: return "ZEVR_ERR_OPEN";
    case ZEVR_ERR_NOT_OFFERED: return "ZEVR_ERR_NOT_OFFERED";
    case ZEVR_ERR_COMMAND_WRITE: return "ZEVR_ERR_COMMAND_WRITE";
    case ZEVR_ERR_DATA_WRITE: return "ZEVR_ERR_DATA_WRITE";
    case ZEVR_ERR_DATA_READ: return "ZEVR_ERR_DATA_READ";
    case ZEVR_ERR_STATUS_READ: return "ZEVR_ERR_STATUS_READ";
    case ZEVR_ERR_CLOSE: return "ZEVR_ERR_CLOSE";
    case ZEVR_ERR_CONFIG_READ: return "ZEVR_ERR_CONFIG_READ";
    case ZEVR_ERR_CONFIG_WRITE: return "ZEVR_ERR_CONFIG_WRITE";
    case ZEVR_ERR_BUSY: return "ZEVR_ERR_BUSY";
    case ZEVR_ERR_RESET: return "ZEVR_ERR_RESET";
    case ZEVR_ERR_CLAIM: return "ZEVR_ERR_CLAIM";
    case ZEVR_ERR_NULL_POINTER: return "ZEVR_ERR_NULL_POINTER";
    case ZEVR_ERR_NO_SHARED_TABLE: return "ZEVR_ERR_NO_SHARED_TABLE";
    default: return result >= 0 ? "ZEVR_OK" : "ZEVR_UNKNOWN";
    }
}

/**
 * What a result means, in one sentence: lower case, no full stop, English.
 *
 * Header-only: nothing of it is exported by the DLL.
 * @param[in] result  a result of any function of this library
 * @return the meaning of a code of #ZevrResult, "done" for zero and every
 *         positive result, and a neutral sentence for any other negative
 *         value. Never null; the text is static.
 */
ZEVR_INLINE const char* zevr_result_text(int32_t result) {
    switch (result) {
    case ZEVR_ERR_CHANNEL: return "bad channel number, or the channel is not open or not usable here";
    case ZEVR_ERR_NO_SLOT: return "all 50 channels are taken";
    case ZEVR_ERR_NAME_OR_KIND: return "unknown connection name, or this kind of channel does not offer the call";
    case ZEVR_ERR_OPEN: return "the device, port or port access library could not be opened";
    case ZEVR_ERR_NOT_OFFERED: return "the operation or request type is not offered on this kind of channel";
    case ZEVR_ERR_COMMAND_WRITE: return "the command write or serial-line request failed";
    case ZEVR_ERR_DATA_WRITE: return "the data write failed";
    case ZEVR_ERR_DATA_READ: return "the data read failed";
    case ZEVR_ERR_STATUS_READ: return "the status read failed";
    case ZEVR_ERR_CLOSE: return "releasing the handle or library failed (the channel was freed anyway)";
    case ZEVR_ERR_CONFIG_READ: return "reading the serial configuration failed";
    case ZEVR_ERR_CONFIG_WRITE: return "writing the serial configuration failed";
    case ZEVR_ERR_BUSY: return "the device is already open in another channel (of this or another process)";
    case ZEVR_ERR_RESET: return "the USB driver refused the transport reset";
    case ZEVR_ERR_CLAIM: return "the port driver refused the claim of the port";
    case ZEVR_ERR_NULL_POINTER: return "a required pointer argument is null";
    case ZEVR_ERR_NO_SHARED_TABLE: return "the channel table shared by every program could not be used";
    default: return result >= 0 ? "done" : "not a result code of this library (a port driver's status?)";
    }
}

/** @} */

/* ---- Requests and options ----------------------------------------------- */

/**
 * @defgroup requests Requests, options and limits
 * Values passed to the functions.
 * @{
 */

/** ZEVORCommOpen() option bit: share an open "tovparallel" channel of this process. */
#define ZEVR_OPEN_SHARE 0x01

#define ZEVR_SERIAL_ESCAPE 0       /**< serial request: EscapeCommFunction with the given function code */
#define ZEVR_SERIAL_PURGE 1        /**< serial request: PurgeComm with the given flags */
#define ZEVR_SERIAL_CLEAR_ERRORS 2 /**< serial request: ClearCommError; the error flags go to the error-out value */

#define ZEVR_MAX_CHUNK 65534u /**< largest chunk of a framed transfer, in bytes */
#define ZEVR_BLOCK_RECEIVE 0  /**< ZevrCommandBlock::type of a receive chunk */
#define ZEVR_BLOCK_SEND 1     /**< ZevrCommandBlock::type of a send chunk */
#define ZEVR_BLOCK_CONTROL 2  /**< ZevrCommandBlock::type of a control request */

/** @} */

/* ---- Records ------------------------------------------------------------ */

/**
 * @defgroup records Records
 * The byte layouts exchanged with callers, tools and drivers. All multi-byte
 * fields are little-endian; the packed records have unaligned fields. The
 * sizes are checked when this header is compiled.
 * @{
 */

#pragma pack(push, 1)

/** The 18-byte command block announcing a chunk (or a control request) to a USB tool. */
typedef struct ZevrCommandBlock {
    uint8_t type;      /**< #ZEVR_BLOCK_RECEIVE, #ZEVR_BLOCK_SEND or #ZEVR_BLOCK_CONTROL */
    uint8_t sequence;  /**< 0xC0 | the 6-bit sequence value */
    uint32_t length;   /**< data bytes in this chunk (0 for control) */
    uint32_t address;  /**< target address of the chunk's first byte (0 for control) */
    uint32_t timeout;  /**< the USB time-out in ms / 10 + 1 (0 for control) */
    uint32_t reserved; /**< zero */
} ZevrCommandBlock;

/** The 8-byte status record a USB tool answers with; its bytes belong to the tool. */
typedef struct ZevrStatusRecord {
    uint8_t bytes[8]; /**< as the tool sent them */
} ZevrStatusRecord;

/** The 12-byte record of one port-driver byte request. */
typedef struct ZevrPortByteRecord {
    uint16_t direction; /**< 1 = write the data byte, 0 = read a byte */
    uint32_t status;    /**< preset 0xFFFFFFFF; the driver writes 0 for success */
    uint16_t reserved;  /**< zero */
    uint16_t port;      /**< I/O port address */
    uint16_t data;      /**< write: the byte; read: the byte read, in the low 8 bits */
} ZevrPortByteRecord;

/** The port driver's information block (36 bytes). */
typedef struct ZevrPortInfoBlock {
    int32_t status;         /**< preset 0xFFFFFFFF by the library; 0 = success */
    uint8_t driverData[32]; /**< belongs to the port driver and the caller */
} ZevrPortInfoBlock;

/** The port driver's settings block (25 bytes). */
typedef struct ZevrPortSettingsBlock {
    int32_t status;         /**< preset 0xFFFFFFFF by the library; 0 = success */
    uint8_t driverData[21]; /**< belongs to the port driver and the caller */
} ZevrPortSettingsBlock;

/** The configuration record of a "tovparallel" channel (61 bytes). */
typedef struct ZevrPortConfigRecord {
    ZevrPortInfoBlock info;         /**< offset 0 */
    ZevrPortSettingsBlock settings; /**< offset 36 */
} ZevrPortConfigRecord;

#pragma pack(pop)

/** The configuration record of a USB channel: the system-wide USB time-out (4 bytes). */
typedef struct ZevrUsbTimeoutRecord {
    uint32_t timeoutMs; /**< milliseconds; 5000 until changed; 0 allowed */
} ZevrUsbTimeoutRecord;

/*
 * The serial configuration record holds three platform structures in their
 * 32-bit platform layout. They are spelt out so that callers need not include
 * windows.h; the field names follow the platform's.
 */

/** The platform's COMMTIMEOUTS (20 bytes). */
typedef struct ZevrCommTimeouts {
    uint32_t readIntervalTimeout;         /**< ReadIntervalTimeout, ms */
    uint32_t readTotalTimeoutMultiplier;  /**< ReadTotalTimeoutMultiplier, ms per byte */
    uint32_t readTotalTimeoutConstant;    /**< ReadTotalTimeoutConstant, ms */
    uint32_t writeTotalTimeoutMultiplier; /**< WriteTotalTimeoutMultiplier, ms per byte */
    uint32_t writeTotalTimeoutConstant;   /**< WriteTotalTimeoutConstant, ms */
} ZevrCommTimeouts;

/** The platform's DCB (28 bytes). */
typedef struct ZevrDcb {
    uint32_t dcbLength; /**< DCBlength: 28 */
    uint32_t baudRate;  /**< BaudRate, bits per second */
    uint32_t flags;     /**< the platform's bit fields: fBinary bit 0, fParity bit 1, ... */
    uint16_t reserved;  /**< wReserved */
    uint16_t xonLim;    /**< XonLim */
    uint16_t xoffLim;   /**< XoffLim */
    uint8_t byteSize;   /**< ByteSize, bits per byte */
    uint8_t parity;     /**< Parity: 0 none, 1 odd, 2 even, 3 mark, 4 space */
    uint8_t stopBits;   /**< StopBits: 0 one, 1 one and a half, 2 two */
    char xonChar;       /**< XonChar */
    char xoffChar;      /**< XoffChar */
    char errorChar;     /**< ErrorChar */
    char eofChar;       /**< EofChar */
    char evtChar;       /**< EvtChar */
    uint16_t reserved1; /**< wReserved1 */
} ZevrDcb;

/** The platform's COMMCONFIG (52 bytes). */
typedef struct ZevrCommConfig {
    uint32_t size;            /**< dwSize */
    uint16_t version;         /**< wVersion */
    uint16_t reserved;        /**< wReserved */
    ZevrDcb dcb;              /**< dcb */
    uint32_t providerSubType; /**< dwProviderSubType */
    uint32_t providerOffset;  /**< dwProviderOffset */
    uint32_t providerSize;    /**< dwProviderSize */
    uint16_t providerData[1]; /**< wcProviderData */
} ZevrCommConfig;

/** The platform's COMMPROP (64 bytes). */
typedef struct ZevrCommProp {
    uint16_t packetLength;       /**< wPacketLength */
    uint16_t packetVersion;      /**< wPacketVersion */
    uint32_t serviceMask;        /**< dwServiceMask */
    uint32_t reserved1;          /**< dwReserved1 */
    uint32_t maxTxQueue;         /**< dwMaxTxQueue */
    uint32_t maxRxQueue;         /**< dwMaxRxQueue */
    uint32_t maxBaud;            /**< dwMaxBaud */
    uint32_t provSubType;        /**< dwProvSubType */
    uint32_t provCapabilities;   /**< dwProvCapabilities */
    uint32_t settableParams;     /**< dwSettableParams */
    uint32_t settableBaud;       /**< dwSettableBaud */
    uint16_t settableData;       /**< wSettableData */
    uint16_t settableStopParity; /**< wSettableStopParity */
    uint32_t currentTxQueue;     /**< dwCurrentTxQueue */
    uint32_t currentRxQueue;     /**< dwCurrentRxQueue */
    uint32_t provSpec1;          /**< dwProvSpec1 */
    uint32_t provSpec2;          /**< dwProvSpec2 */
    uint16_t provChar[1];        /**< wcProvChar */
} ZevrCommProp;

/** The platform's COMSTAT (12 bytes): the line-status record. */
typedef struct ZevrComStat {
    uint32_t flags;    /**< the platform's bit fields: fCtsHold bit 0, ... */
    uint32_t inQueue;  /**< cbInQue */
    uint32_t outQueue; /**< cbOutQue */
} ZevrComStat;

/** The configuration record of a serial channel (136 bytes). */
typedef struct ZevrSerialConfigRecord {
    ZevrCommTimeouts timeouts; /**< offset 0: read and written */
    ZevrCommConfig config;     /**< offset 20: read and written */
    ZevrCommProp properties;   /**< offset 72: read only */
} ZevrSerialConfigRecord;

/** @} */

/** @cond INTERNAL */
ZEVR_SIZE_CHECK(command_block, sizeof(ZevrCommandBlock) == 18);
ZEVR_SIZE_CHECK(status_record, sizeof(ZevrStatusRecord) == 8);
ZEVR_SIZE_CHECK(port_byte_record, sizeof(ZevrPortByteRecord) == 12);
ZEVR_SIZE_CHECK(port_info_block, sizeof(ZevrPortInfoBlock) == 36);
ZEVR_SIZE_CHECK(port_settings_block, sizeof(ZevrPortSettingsBlock) == 25);
ZEVR_SIZE_CHECK(port_config_record, sizeof(ZevrPortConfigRecord) == 61);
ZEVR_SIZE_CHECK(usb_timeout_record, sizeof(ZevrUsbTimeoutRecord) == 4);
ZEVR_SIZE_CHECK(comm_timeouts, sizeof(ZevrCommTimeouts) == 20);
ZEVR_SIZE_CHECK(dcb, sizeof(ZevrDcb) == 28);
ZEVR_SIZE_CHECK(comm_config, sizeof(ZevrCommConfig) == 52);
ZEVR_SIZE_CHECK(comm_prop, sizeof(ZevrCommProp) == 64);
ZEVR_SIZE_CHECK(com_stat, sizeof(ZevrComStat) == 12);
ZEVR_SIZE_CHECK(serial_config_record, sizeof(ZevrSerialConfigRecord) == 136);
ZEVR_SIZE_CHECK(serial_config_offset, offsetof(ZevrSerialConfigRecord, config) == 20);
ZEVR_SIZE_CHECK(serial_properties_offset, offsetof(ZevrSerialConfigRecord, properties) == 72);
/** @endcond */

/* ---- Functions ---------------------------------------------------------- */

/**
 * @defgroup functions Functions
 * The exports of ZEVRLINK.DLL. Each one returns a signed 32-bit result (see
 * @ref results) and follows the error-out rule of the main page.
 *
 * Raw primitives (ZEVORCommWriteCommand(), ZEVORCommWriteData(),
 * ZEVORCommReadData(), ZEVORCommReadStatus()): on a serial channel the COM
 * port is one byte stream each way; on a USB channel writes go to the write
 * pipe, data reads come from the read pipe and status reads from the status
 * pipe; on the "tovparallel" channel each function says what it does.
 * "parallel-N" channels and channels not open in this process give
 * #ZEVR_ERR_CHANNEL, "wexusb-N" #ZEVR_ERR_NOT_OFFERED, before any buffer is
 * looked at.
 * @{
 */

/**
 * Open a channel by connection name.
 *
 * The keywords are looked for in the order listed under name, case-sensitively
 * and anywhere in the name; the first that occurs decides. The unit number is
 * then read at the offset of the keyword's length from the start of the name
 * (right after a keyword that starts it), as a signed decimal number: optional
 * white space, an optional sign, then digits up to the first other
 * character. So "tovusb-00" opens what "tovusb-0" opens, and so does
 * "xtovusb-0" (whose "-0" at offset 7 reads as 0), while "TOVUSB-0" holds no
 * keyword and gives #ZEVR_ERR_NAME_OR_KIND. A well-formed name starts with
 * its keyword.
 *
 * @param[in]  name     zero-terminated connection name: "serial-N" (COM N+1),
 *                      "tovusb-N", "rixusb-N", "kalmusb-N", "nepusb-N" (USB
 *                      tools), "tovparallel" (the parallel port through its
 *                      driver), "parallel-N" (LPT N+1, open and close only),
 *                      "wexusb-N" (open and close only)
 * @param[in]  options  optional: bit 0 (#ZEVR_OPEN_SHARE) of the byte shares an
 *                      open "tovparallel" channel of this process instead of
 *                      failing with #ZEVR_ERR_BUSY; null is no options
 * @param[out] errorOut optional error-out value
 * @return the channel number, 0 to 49 (a shared open returns the channel it
 *         shares), or:
 * @retval ZEVR_ERR_NO_SHARED_TABLE the channel table that every program
 *                                shares could not be used: it could not be
 *                                mapped, or another program has been setting
 *                                it up for longer than the wait (system error
 *                                in errorOut: the mapping's, or 1460,
 *                                ERROR_TIMEOUT). Nothing is opened on a table
 *                                of this program's own; every open tries
 *                                again, and ZEVORCommInfo() works all the same
 * @retval ZEVR_ERR_NO_SLOT       no free channel
 * @retval ZEVR_ERR_NAME_OR_KIND  a null name, no keyword in the name, or no
 *                                valid unit number at the keyword's offset
 * @retval ZEVR_ERR_BUSY          the device is open already, in any process
 * @retval ZEVR_ERR_OPEN          the platform could not open it (system error
 *                                in errorOut)
 * @retval ZEVR_ERR_CLAIM         the port driver refused the claim of the port
 *                                (system error in errorOut)
 */
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommOpen(const char* name, const uint8_t* options, uint32_t* errorOut);

/**
 * Close a channel. A shared "tovparallel" channel is released by the close
 * that matches its last open; earlier closes only count down.
 *
 * @param[in]  channel  the channel number
 * @param[in]  reserved never read; pass null
 * @param[out] errorOut optional error-out value
 * @retval ZEVR_OK          closed (or one holder of a shared channel less)
 * @retval ZEVR_ERR_CHANNEL bad channel number, or a channel not open in this
 *                          process (free, or another process's)
 * @retval ZEVR_ERR_CLOSE   releasing the handle or library failed (system
 *                          error in errorOut); the channel is freed anyway
 */
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommClose(int32_t channel, void* reserved, uint32_t* errorOut);

/**
 * Copy the identification text, #ZEVR_IDENTIFICATION.
 *
 * @param[out]    buffer receives the text with its terminating zero (36 bytes)
 *                       when *length is 36 or more; otherwise its first
 *                       *length bytes, without a terminator (nothing when
 *                       *length is 0 or negative)
 * @param[in,out] length in: the room in buffer, in bytes; out: 36 when the
 *                       whole text fitted, else unchanged
 * @retval ZEVR_OK               copied
 * @retval ZEVR_ERR_NULL_POINTER buffer or length is null; nothing is written
 */
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommInfo(char* buffer, int32_t* length);

/**
 * Write a command.
 *
 * @param[in]  channel  the channel number
 * @param[in]  request  serial channels only, and read only when buffer is
 *                      null: #ZEVR_SERIAL_ESCAPE, #ZEVR_SERIAL_PURGE or
 *                      #ZEVR_SERIAL_CLEAR_ERRORS; ignored elsewhere
 * @param[in,out] buffer the command bytes; on "tovparallel" the port command
 *                      buffer (at least 6 bytes, status at bytes 2 to 5),
 *                      which the driver may rewrite; null on a serial channel
 *                      asks for the serial request instead
 * @param[in]  length   bytes in buffer; for a serial escape or purge request
 *                      the function code or the purge flags
 * @param[out] errorOut optional error-out value; request
 *                      #ZEVR_SERIAL_CLEAR_ERRORS puts the line's error flags
 *                      there
 * @return the byte count written (serial: as the write reports; USB: as the
 *         driver reports); #ZEVR_SERIAL_REQUEST_DONE for a serial request; on
 *         "tovparallel" length on success, else the driver's status or the
 *         system error value (which is then also stored in the buffer's status
 *         field). Failures:
 * @retval ZEVR_ERR_COMMAND_WRITE the write or the serial request failed, or a
 *                                serial request was null or unknown
 * @retval ZEVR_ERR_NULL_POINTER  a null buffer on a USB channel, or a
 *                                "tovparallel" buffer of fewer than 6 bytes
 *                                (the channel number in errorOut)
 * @retval ZEVR_ERR_CHANNEL       bad channel number, a channel not open in
 *                                this process (free, or another process's),
 *                                or "parallel-N"
 * @retval ZEVR_ERR_NOT_OFFERED   a "wexusb-N" channel
 */
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommWriteCommand(int32_t channel, const int32_t* request, void* buffer,
                                                      uint32_t length, uint32_t* errorOut);

/**
 * Write data.
 *
 * @param[in]  channel     the channel number
 * @param[in]  portAddress the I/O port address; read on "tovparallel" only
 *                         (required there), ignored elsewhere
 * @param[in]  buffer      the bytes to write
 * @param[in]  length      bytes in buffer
 * @param[out] errorOut    optional error-out value
 * @return the byte count written (serial: as the write reports, which can be
 *         less than length when the write time-out expires; USB: length). On
 *         "tovparallel", one driver request per byte: length, or the first
 *         failing byte's driver status (-1 when the driver left the preset) or
 *         system error value; length 0 returns 0. Failures:
 * @retval ZEVR_ERR_DATA_WRITE    the write failed (system error in errorOut)
 * @retval ZEVR_ERR_NULL_POINTER  buffer (or on "tovparallel" portAddress) is
 *                                null (the channel number in errorOut)
 * @retval ZEVR_ERR_CHANNEL       bad channel number, a channel not open in
 *                                this process (free, or another process's),
 *                                or "parallel-N"
 * @retval ZEVR_ERR_NOT_OFFERED   a "wexusb-N" channel
 */
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommWriteData(int32_t channel, const uint16_t* portAddress, const void* buffer,
                                                   uint32_t length, uint32_t* errorOut);

/**
 * Read data.
 *
 * @param[in]  channel     the channel number
 * @param[in]  portAddress the I/O port address; read on "tovparallel" only
 *                         (required there), ignored elsewhere
 * @param[out] buffer      room for the bytes read
 * @param[in]  length      room in buffer, in bytes
 * @param[out] errorOut    optional error-out value
 * @return the byte count read, as the platform or driver reports it (a serial
 *         read whose time-out expires before any byte arrives returns 0). On
 *         "tovparallel" as ZEVORCommWriteData(). Failures:
 * @retval ZEVR_ERR_DATA_READ     the read failed (system error in errorOut)
 * @retval ZEVR_ERR_NULL_POINTER  buffer (or on "tovparallel" portAddress) is
 *                                null (the channel number in errorOut)
 * @retval ZEVR_ERR_CHANNEL       bad channel number, a channel not open in
 *                                this process (free, or another process's),
 *                                or "parallel-N"
 * @retval ZEVR_ERR_NOT_OFFERED   a "wexusb-N" channel
 */
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommReadData(int32_t channel, const uint16_t* portAddress, void* buffer,
                                                  uint32_t length, uint32_t* errorOut);

/**
 * Read status bytes: on a serial channel from the same line as the data, on a
 * USB channel from the status pipe.
 *
 * @param[in]  channel  the channel number
 * @param[in]  reserved never read; pass null
 * @param[out] buffer   room for the bytes read
 * @param[in]  length   room in buffer, in bytes
 * @param[out] errorOut optional error-out value
 * @return the byte count read, or:
 * @retval ZEVR_ERR_STATUS_READ   the read failed (system error in errorOut)
 * @retval ZEVR_ERR_NULL_POINTER  buffer is null (the channel number in errorOut)
 * @retval ZEVR_ERR_CHANNEL       bad channel number, a channel not open in
 *                                this process (free, or another process's),
 *                                or "parallel-N"
 * @retval ZEVR_ERR_NOT_OFFERED   a "tovparallel" or "wexusb-N" channel
 */
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommReadStatus(int32_t channel, void* reserved, void* buffer, uint32_t length,
                                                    uint32_t* errorOut);

/**
 * Send a block to a target address inside a USB tool.
 *
 * The block is cut into chunks of at most #ZEVR_MAX_CHUNK bytes, each but the
 * last a whole number of units of unitSize bytes; each chunk is announced by a
 * ZevrCommandBlock, written, and answered by a ZevrStatusRecord. The target
 * address advances by chunk / unitSize per chunk. A serial channel writes the
 * whole block raw, as ZEVORCommWriteData() would.
 *
 * @param[in]  channel      the channel number
 * @param[in]  reserved     never read; pass null
 * @param[in]  buffer       the block
 * @param[in]  length       bytes in the block; 0 sends nothing and returns 0
 * @param[in]  address      the target address of the block's first byte
 * @param[in]  unitSize     bytes per target address; 0 keeps the address
 *                          fixed; only the low 16 bits count, and 65535 with a
 *                          non-zero length gives #ZEVR_ERR_NOT_OFFERED
 * @param[out] status       optional: receives up to *statusLength bytes (at
 *                          most 8) of the last chunk's status record
 * @param[in,out] statusLength optional: in, the room in status; out, the count
 *                          copied (0 on a serial channel). Both status and
 *                          statusLength are needed for a copy
 * @param[out] errorOut     optional error-out value
 * @return the bytes sent, or the failing step's code (system error in
 *         errorOut); a serial channel returns the raw write's result. A count
 *         of 2 GiB or more reads negative: tell it from a code with
 *         zevr_transfer_succeeded() (see @ref bigcounts). Failures:
 * @retval ZEVR_ERR_COMMAND_WRITE a command block write failed
 * @retval ZEVR_ERR_DATA_WRITE    a chunk write failed
 * @retval ZEVR_ERR_STATUS_READ   a status read failed (this wins over the
 *                                chunk's own failure)
 * @retval ZEVR_ERR_NULL_POINTER  buffer is null (the channel number in errorOut)
 * @retval ZEVR_ERR_NOT_OFFERED   unit size 65535, or a "wexusb-N" channel
 * @retval ZEVR_ERR_NAME_OR_KIND  a channel not open in this process (free, or
 *                                another process's), or one that is not serial
 *                                or USB
 * @retval ZEVR_ERR_CHANNEL       bad channel number
 */
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommSendData(int32_t channel, void* reserved, const void* buffer, uint32_t length,
                                                  uint32_t address, uint32_t unitSize, void* status,
                                                  int32_t* statusLength, uint32_t* errorOut);

/**
 * Receive a block from a target address inside a USB tool; chunks, addresses
 * and the status copy as in ZEVORCommSendData(). A serial channel reads the
 * block raw, as ZEVORCommReadData() would.
 *
 * @param[in]  channel      the channel number
 * @param[in]  reserved     never read; pass null
 * @param[out] buffer       room for the block
 * @param[in]  length       bytes asked for; 0 receives nothing and returns 0
 * @param[in]  address      the target address of the block's first byte
 * @param[in]  unitSize     bytes per target address, as in ZEVORCommSendData()
 * @param[out] status       optional: receives up to *statusLength bytes (at
 *                          most 8) of the last chunk's status record
 * @param[in,out] statusLength optional: in, the room in status; out, the count
 *                          copied (0 on a serial channel)
 * @param[out] errorOut     optional error-out value
 * @return the bytes received, which may be less than length when the tool
 *         delivers less, or the failing step's code (system error in
 *         errorOut). A count of 2 GiB or more reads negative: tell it from a
 *         code with zevr_transfer_succeeded() (see @ref bigcounts). Failures:
 * @retval ZEVR_ERR_COMMAND_WRITE a command block write failed
 * @retval ZEVR_ERR_DATA_READ     a chunk read failed
 * @retval ZEVR_ERR_STATUS_READ   a status read failed (this wins over the
 *                                chunk's own failure)
 * @retval ZEVR_ERR_NULL_POINTER  buffer is null (the channel number in errorOut)
 * @retval ZEVR_ERR_NOT_OFFERED   unit size 65535, or a "wexusb-N" channel
 * @retval ZEVR_ERR_NAME_OR_KIND  a channel not open in this process (free, or
 *                                another process's), or one that is not serial
 *                                or USB
 * @retval ZEVR_ERR_CHANNEL       bad channel number
 */
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommReceiveData(int32_t channel, void* reserved, void* buffer, uint32_t length,
                                                     uint32_t address, uint32_t unitSize, void* status,
                                                     int32_t* statusLength, uint32_t* errorOut);

/**
 * Whether a transfer succeeded, its count read whole: the result taken as
 * unsigned is no more than the length asked for (see @ref bigcounts).
 *
 * For ZEVORCommSendData() and ZEVORCommReceiveData(), and for
 * ZEVORCommWriteData(), ZEVORCommReadData() and ZEVORCommReadStatus() on
 * serial and USB channels; not for "tovparallel", whose failures are the
 * driver's values. Header-only: nothing of it is exported by the DLL.
 * @code
 *   int32_t result = ZEVORCommSendData(channel, NULL, image, length, address, 2, NULL, NULL, &error);
 *   if (zevr_transfer_succeeded(result, length)) sent = (uint32_t)result;
 *   else printf("%s\n", zevr_result_text(result));
 * @endcode
 * @param[in] result    the function's result
 * @param[in] requested the length passed to it
 * @return non-zero when result is a count, (uint32_t)result bytes, however
 *         it reads as a signed value; 0 when it is a result code. Exact for
 *         every length below 0xFFFFFF00; above, a code may pass for a count.
 */
ZEVR_INLINE int zevr_transfer_succeeded(int32_t result, uint32_t requested) {
#ifdef __cplusplus
    return static_cast<uint32_t>(result) <= requested;
#else
    return (uint32_t)result <= requested;
#endif
}

/**
 * Send an out-of-band request.
 *
 * Serial channels: request #ZEVR_SERIAL_ESCAPE (escape function),
 * #ZEVR_SERIAL_PURGE (purge) or #ZEVR_SERIAL_CLEAR_ERRORS (clear the line's
 * errors: their flags go to errorOut, and up to 12 bytes of the line-status
 * record, a ZevrComStat, to reply). USB channels: request 0 sends a control
 * command block and copies its status record to reply as the framed
 * transfers do.
 *
 * @param[in]  channel     the channel number
 * @param[in]  request     the request, as above
 * @param[in]  value       serial escape and purge: the function code or the
 *                         purge flags (null counts as 0); not read otherwise
 * @param[in]  reserved    never read; pass null
 * @param[out] reply       optional: the status record (USB) or line-status
 *                         record (serial clear errors)
 * @param[in,out] replyLength optional: in, the room in reply; out, on USB the
 *                         count copied (at most 8). Both reply and replyLength
 *                         are needed for a copy
 * @param[out] errorOut    optional error-out value
 * @retval ZEVR_OK                done
 * @retval ZEVR_ERR_NOT_OFFERED   a request the channel's kind does not offer,
 *                                or a "wexusb-N" channel
 * @retval ZEVR_ERR_COMMAND_WRITE the serial request or the command block write
 *                                failed (system error in errorOut)
 * @retval ZEVR_ERR_STATUS_READ   the status read failed (system error in errorOut)
 * @retval ZEVR_ERR_NAME_OR_KIND  a channel not open in this process (free, or
 *                                another process's), or one that is not serial
 *                                or USB
 * @retval ZEVR_ERR_CHANNEL       bad channel number
 */
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommSendControl(int32_t channel, int32_t request, const uint32_t* value,
                                                     void* reserved, void* reply, int32_t* replyLength,
                                                     uint32_t* errorOut);

/**
 * Ask the USB driver to reset the transport of a USB channel.
 *
 * @param[in]  channel  the channel number
 * @param[in]  reserved never read; pass null
 * @param[out] errorOut optional error-out value
 * @retval ZEVR_OK               reset
 * @retval ZEVR_ERR_RESET        the driver refused (system error in errorOut)
 * @retval ZEVR_ERR_NOT_OFFERED  a "wexusb-N" channel
 * @retval ZEVR_ERR_NAME_OR_KIND a channel not open in this process (free, or
 *                               another process's), or one that is not USB
 * @retval ZEVR_ERR_CHANNEL      bad channel number
 */
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommResetTransportChannel(int32_t channel, void* reserved, uint32_t* errorOut);

/**
 * Read the channel's configuration record.
 *
 * @param[in]  channel   the channel number
 * @param[in]  reserved  never read; pass null
 * @param[out] config    the record of the channel's kind: a
 *                       ZevrSerialConfigRecord, a ZevrUsbTimeoutRecord or, on
 *                       "tovparallel", a ZevrPortConfigRecord (which the
 *                       driver reads as well as writes)
 * @param[in]  reserved2 never read; pass null
 * @param[out] errorOut  optional error-out value
 * @return serial: 20 plus the configuration size the platform reports (72);
 *         USB: #ZEVR_USB_TIMEOUT_SIZE; "tovparallel": #ZEVR_PORT_CONFIG_SIZE,
 *         or the driver's status or the system error value. Failures:
 * @retval ZEVR_ERR_CONFIG_READ  reading the serial configuration failed
 *                               (system error in errorOut)
 * @retval ZEVR_ERR_NULL_POINTER config is null (the channel number in errorOut)
 * @retval ZEVR_ERR_CHANNEL      bad channel number, a channel not open in this
 *                               process (free, or another process's), or
 *                               "parallel-N"
 * @retval ZEVR_ERR_NOT_OFFERED  a "wexusb-N" channel
 */
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommGetConfig(int32_t channel, void* reserved, void* config, void* reserved2,
                                                   uint32_t* errorOut);

/**
 * Write the channel's configuration record. A USB channel's record sets the
 * one system-wide USB time-out.
 *
 * @param[in]  channel   the channel number
 * @param[in]  reserved  never read; pass null
 * @param[in,out] config the record of the channel's kind, as for
 *                       ZEVORCommGetConfig() (serial: the time-outs and the
 *                       configuration are written, the properties are not;
 *                       "tovparallel": the driver may write back)
 * @param[in]  reserved2 never read; pass null
 * @param[out] errorOut  optional error-out value
 * @return serial: #ZEVR_SERIAL_CONFIG_SIZE; USB: #ZEVR_USB_TIMEOUT_SIZE;
 *         "tovparallel": #ZEVR_PORT_CONFIG_SIZE, or the driver's status or the
 *         system error value. Failures:
 * @retval ZEVR_ERR_CONFIG_WRITE writing the serial configuration failed
 *                               (system error in errorOut)
 * @retval ZEVR_ERR_NULL_POINTER config is null (the channel number in errorOut)
 * @retval ZEVR_ERR_CHANNEL      bad channel number, a channel not open in this
 *                               process (free, or another process's), or
 *                               "parallel-N"
 * @retval ZEVR_ERR_NOT_OFFERED  a "wexusb-N" channel
 */
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommSetConfig(int32_t channel, void* reserved, void* config, void* reserved2,
                                                   uint32_t* errorOut);

/** @} */

/**
 * @addtogroup loading
 * @{
 */
/** The type of ZEVORCommOpen(), for GetProcAddress. */
typedef int32_t(ZEVR_CALL* PFN_ZEVORCommOpen)(const char* name, const uint8_t* options, uint32_t* errorOut);
/** The type of ZEVORCommClose(). */
typedef int32_t(ZEVR_CALL* PFN_ZEVORCommClose)(int32_t channel, void* reserved, uint32_t* errorOut);
/** The type of ZEVORCommInfo(). */
typedef int32_t(ZEVR_CALL* PFN_ZEVORCommInfo)(char* buffer, int32_t* length);
/** The type of ZEVORCommWriteCommand(). */
typedef int32_t(ZEVR_CALL* PFN_ZEVORCommWriteCommand)(int32_t channel, const int32_t* request, void* buffer,
                                                      uint32_t length, uint32_t* errorOut);
/** The type of ZEVORCommWriteData(). */
typedef int32_t(ZEVR_CALL* PFN_ZEVORCommWriteData)(int32_t channel, const uint16_t* portAddress, const void* buffer,
                                                   uint32_t length, uint32_t* errorOut);
/** The type of ZEVORCommReadData(). */
typedef int32_t(ZEVR_CALL* PFN_ZEVORCommReadData)(int32_t channel, const uint16_t* portAddress, void* buffer,
                                                  uint32_t length, uint32_t* errorOut);
/** The type of ZEVORCommReadStatus(). */
typedef int32_t(ZEVR_CALL* PFN_ZEVORCommReadStatus)(int32_t channel, void* reserved, void* buffer, uint32_t length,
                                                    uint32_t* errorOut);
/** The type of ZEVORCommSendData(). */
typedef int32_t(ZEVR_CALL* PFN_ZEVORCommSendData)(int32_t channel, void* reserved, const void* buffer, uint32_t length,
                                                  uint32_t address, uint32_t unitSize, void* status,
                                                  int32_t* statusLength, uint32_t* errorOut);
/** The type of ZEVORCommReceiveData(). */
typedef int32_t(ZEVR_CALL* PFN_ZEVORCommReceiveData)(int32_t channel, void* reserved, void* buffer, uint32_t length,
                                                     uint32_t address, uint32_t unitSize, void* status,
                                                     int32_t* statusLength, uint32_t* errorOut);
/** The type of ZEVORCommSendControl(). */
typedef int32_t(ZEVR_CALL* PFN_ZEVORCommSendControl)(int32_t channel, int32_t request, const uint32_t* value,
                                                     void* reserved, void* reply, int32_t* replyLength,
                                                     uint32_t* errorOut);
/** The type of ZEVORCommResetTransportChannel(). */
typedef int32_t(ZEVR_CALL* PFN_ZEVORCommResetTransportChannel)(int32_t channel, void* reserved, uint32_t* errorOut);
/** The type of ZEVORCommGetConfig(). */
typedef int32_t(ZEVR_CALL* PFN_ZEVORCommGetConfig)(int32_t channel, void* reserved, void* config, void* reserved2,
                                                   uint32_t* errorOut);
/** The type of ZEVORCommSetConfig(). */
typedef int32_t(ZEVR_CALL* PFN_ZEVORCommSetConfig)(int32_t channel, void* reserved, void* config, void* reserved2,
                                                   uint32_t* errorOut);
/** @} */

#endif /* ZEVRLINK_H */
