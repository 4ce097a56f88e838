/*
 * zevrlink.h - the public interface of ZEVRLINK.DLL.
 *
 * ZEVRLINK is a host-side communications library for development tools attached
 * by a serial port, a parallel port or USB. A caller opens a channel by a
 * connection name, then moves raw bytes over it, sends and receives framed
 * blocks to a target address inside a USB tool, issues control requests and
 * reads or writes the channel's configuration.
 *
 * Contents
 *   1. Calling convention and basic types
 *   2. Result codes
 *   3. Records exchanged with callers, tools and drivers
 *   4. Functions
 *
 * General rules, true of every function below:
 *   - Every function is a synchronous call on the caller's thread. The library
 *     starts no thread and allocates nothing; buffers belong to the caller.
 *   - Channel numbers run from 0 to 49. A number outside that range gives
 *     ZEVR_ERR_CHANNEL (-1) at once.
 *   - Most functions take an optional error-out pointer as their last argument.
 *     When it is given, the value is set to 0 on entry. A failing platform call
 *     stores the system error value there; a missing required pointer
 *     (ZEVR_ERR_NULL_POINTER) stores the channel number there. A null pointer is
 *     allowed everywhere and changes no result.
 *   - Channels live in one table shared by every process that has the library
 *     loaded: a device opened in one process is seen as taken (-13) in all.
 *     A channel opened by another process is, in this process, not open.
 *   - Calls on one channel are not serialised by the library: issue one call at
 *     a time per channel.
 *
 * This header is usable from C and C++ and does not include windows.h.
 */
#ifndef ZEVRLINK_H
#define ZEVRLINK_H

#include <stddef.h>
#include <stdint.h>

/* ---- 1. Calling convention and basic types ------------------------------ */

#if defined(_WIN32) && !defined(_WIN64)
#define ZEVR_CALL __cdecl
#else
#define ZEVR_CALL
#endif

#ifdef __cplusplus
#define ZEVR_EXTERN_C extern "C"
#define ZEVR_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define ZEVR_EXTERN_C
#define ZEVR_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Identification text returned by ZEVORCommInfo (35 characters). */
#define ZEVR_IDENTIFICATION "ZEVRLINK.DLL, version 1.40.00 (222)"
#define ZEVR_CHANNEL_COUNT 50

/* ---- 2. Result codes ------------------------------------------------------ */
/* Zero or positive is success: a channel number, a byte count or a fixed size.
 * On a "tovparallel" (port driver) channel, the raw and configuration functions
 * report a failure as a positive system error value or as the driver's status,
 * which may be any non-zero value, negative ones included. */
enum ZevrResult {
    ZEVR_OK = 0,
    ZEVR_ERR_CHANNEL = -1,         /* bad channel number, or channel not open / not usable here */
    ZEVR_ERR_NO_SLOT = -2,         /* all 50 channels are taken */
    ZEVR_ERR_NAME_OR_KIND = -3,    /* unknown connection name, or kind not usable by this call */
    ZEVR_ERR_OPEN = -4,            /* the device, port or port access library could not be opened */
    ZEVR_ERR_NOT_OFFERED = -5,     /* operation or request type not offered on this kind */
    ZEVR_ERR_COMMAND_WRITE = -6,   /* command write or serial-line request failed */
    ZEVR_ERR_DATA_WRITE = -7,      /* data write failed */
    ZEVR_ERR_DATA_READ = -8,       /* data read failed */
    ZEVR_ERR_STATUS_READ = -9,     /* status read failed */
    ZEVR_ERR_CLOSE = -10,          /* releasing the handle or library failed (channel freed anyway) */
    ZEVR_ERR_CONFIG_READ = -11,    /* reading the serial configuration failed */
    ZEVR_ERR_CONFIG_WRITE = -12,   /* writing the serial configuration failed */
    ZEVR_ERR_BUSY = -13,           /* the device is already open in another channel */
    ZEVR_ERR_RESET = -14,          /* the USB driver refused the transport reset */
    ZEVR_ERR_CLAIM = -15,          /* the port driver refused the claim of the port */
    ZEVR_ERR_NULL_POINTER = -16    /* a required pointer argument is null */
};

/* Fixed success values. */
#define ZEVR_SERIAL_REQUEST_DONE 1      /* ZEVORCommWriteCommand serial request */
#define ZEVR_USB_TIMEOUT_SIZE 4         /* USB time-out record read or written */
#define ZEVR_SERIAL_CONFIG_SIZE 136     /* serial configuration written */
#define ZEVR_PORT_CONFIG_SIZE 61        /* port configuration read or written */

/* Option bit for ZEVORCommOpen: share an open "tovparallel" channel. */
#define ZEVR_OPEN_SHARE 0x01

/* Serial requests of ZEVORCommWriteCommand (null buffer) and ZEVORCommSendControl. */
#define ZEVR_SERIAL_ESCAPE 0        /* EscapeCommFunction with the given function code */
#define ZEVR_SERIAL_PURGE 1         /* PurgeComm with the given flags */
#define ZEVR_SERIAL_CLEAR_ERRORS 2  /* ClearCommError; error flags to the error-out value */

/* Framed transfers and control requests. */
#define ZEVR_MAX_CHUNK 65534u
#define ZEVR_BLOCK_RECEIVE 0
#define ZEVR_BLOCK_SEND 1
#define ZEVR_BLOCK_CONTROL 2

/* ---- 3. Records ---------------------------------------------------------- */
/* All multi-byte fields are little-endian. Packed records have unaligned fields. */

#pragma pack(push, 1)

/* 18-byte command block announcing a chunk (or a control request) to a USB tool. */
typedef struct ZevrCommandBlock {
    uint8_t type;        /* ZEVR_BLOCK_RECEIVE, ZEVR_BLOCK_SEND or ZEVR_BLOCK_CONTROL */
    uint8_t sequence;    /* 0xC0 | 6-bit sequence value */
    uint32_t length;     /* data bytes in this chunk (0 for control) */
    uint32_t address;    /* target address of the chunk's first byte (0 for control) */
    uint32_t timeout;    /* USB time-out in ms / 10 + 1 (0 for control) */
    uint32_t reserved;   /* zero */
} ZevrCommandBlock;

/* 8-byte status record answered by a USB tool; opaque to the library. */
typedef struct ZevrStatusRecord {
    uint8_t bytes[8];
} ZevrStatusRecord;

/* 12-byte record of one port-driver byte request. */
typedef struct ZevrPortByteRecord {
    uint16_t direction;  /* 1 = write the data byte, 0 = read a byte */
    uint32_t status;     /* preset 0xFFFFFFFF; the driver writes 0 for success */
    uint16_t reserved;   /* zero */
    uint16_t port;       /* I/O port address */
    uint16_t data;       /* write: the byte; read: the byte read in the low 8 bits */
} ZevrPortByteRecord;

/* Port driver information block (36 bytes). */
typedef struct ZevrPortInfoBlock {
    int32_t status;          /* preset 0xFFFFFFFF by the library; 0 = success */
    uint8_t driverData[32];  /* belongs to the port driver and the caller */
} ZevrPortInfoBlock;

/* Port driver settings block (25 bytes). */
typedef struct ZevrPortSettingsBlock {
    int32_t status;          /* preset 0xFFFFFFFF by the library; 0 = success */
    uint8_t driverData[21];  /* belongs to the port driver and the caller */
} ZevrPortSettingsBlock;

/* Configuration record of a "tovparallel" channel (61 bytes). */
typedef struct ZevrPortConfigRecord {
    ZevrPortInfoBlock info;          /* offset 0 */
    ZevrPortSettingsBlock settings;  /* offset 36 */
} ZevrPortConfigRecord;

#pragma pack(pop)

/* Configuration record of a USB channel: the system-wide USB time-out. */
typedef struct ZevrUsbTimeoutRecord {
    uint32_t timeoutMs;  /* milliseconds; 5000 until changed; 0 allowed */
} ZevrUsbTimeoutRecord;

/* The serial configuration record holds three platform structures in their
 * 32-bit platform layout. They are spelt out here so that callers need not
 * include windows.h; the field names follow the platform's. */

typedef struct ZevrCommTimeouts {  /* COMMTIMEOUTS, 20 bytes */
    uint32_t readIntervalTimeout;
    uint32_t readTotalTimeoutMultiplier;
    uint32_t readTotalTimeoutConstant;
    uint32_t writeTotalTimeoutMultiplier;
    uint32_t writeTotalTimeoutConstant;
} ZevrCommTimeouts;

typedef struct ZevrDcb {  /* DCB, 28 bytes */
    uint32_t dcbLength;
    uint32_t baudRate;
    uint32_t flags;        /* the platform's bit fields: fBinary bit 0, fParity bit 1, ... */
    uint16_t reserved;
    uint16_t xonLim;
    uint16_t xoffLim;
    uint8_t byteSize;
    uint8_t parity;        /* 0 none, 1 odd, 2 even, 3 mark, 4 space */
    uint8_t stopBits;      /* 0 one, 1 one and a half, 2 two */
    char xonChar;
    char xoffChar;
    char errorChar;
    char eofChar;
    char evtChar;
    uint16_t reserved1;
} ZevrDcb;

typedef struct ZevrCommConfig {  /* COMMCONFIG, 52 bytes */
    uint32_t size;
    uint16_t version;
    uint16_t reserved;
    ZevrDcb dcb;
    uint32_t providerSubType;
    uint32_t providerOffset;
    uint32_t providerSize;
    uint16_t providerData[1];
} ZevrCommConfig;

typedef struct ZevrCommProp {  /* COMMPROP, 64 bytes */
    uint16_t packetLength;
    uint16_t packetVersion;
    uint32_t serviceMask;
    uint32_t reserved1;
    uint32_t maxTxQueue;
    uint32_t maxRxQueue;
    uint32_t maxBaud;
    uint32_t provSubType;
    uint32_t provCapabilities;
    uint32_t settableParams;
    uint32_t settableBaud;
    uint16_t settableData;
    uint16_t settableStopParity;
    uint32_t currentTxQueue;
    uint32_t currentRxQueue;
    uint32_t provSpec1;
    uint32_t provSpec2;
    uint16_t provChar[1];
} ZevrCommProp;

typedef struct ZevrComStat {  /* COMSTAT, 12 bytes: the line-status record */
    uint32_t flags;    /* the platform's bit fields: fCtsHold bit 0, ... */
    uint32_t inQueue;  /* cbInQue */
    uint32_t outQueue; /* cbOutQue */
} ZevrComStat;

/* Configuration record of a serial channel (136 bytes). */
typedef struct ZevrSerialConfigRecord {
    ZevrCommTimeouts timeouts;  /* offset 0: read and written */
    ZevrCommConfig config;      /* offset 20: read and written */
    ZevrCommProp properties;    /* offset 72: read only */
} ZevrSerialConfigRecord;

ZEVR_STATIC_ASSERT(sizeof(ZevrCommandBlock) == 18, "command block is 18 bytes");
ZEVR_STATIC_ASSERT(sizeof(ZevrStatusRecord) == 8, "status record is 8 bytes");
ZEVR_STATIC_ASSERT(sizeof(ZevrPortByteRecord) == 12, "port byte record is 12 bytes");
ZEVR_STATIC_ASSERT(sizeof(ZevrPortInfoBlock) == 36, "port info block is 36 bytes");
ZEVR_STATIC_ASSERT(sizeof(ZevrPortSettingsBlock) == 25, "port settings block is 25 bytes");
ZEVR_STATIC_ASSERT(sizeof(ZevrPortConfigRecord) == 61, "port configuration record is 61 bytes");
ZEVR_STATIC_ASSERT(sizeof(ZevrUsbTimeoutRecord) == 4, "USB time-out record is 4 bytes");
ZEVR_STATIC_ASSERT(sizeof(ZevrCommTimeouts) == 20, "COMMTIMEOUTS is 20 bytes");
ZEVR_STATIC_ASSERT(sizeof(ZevrDcb) == 28, "DCB is 28 bytes");
ZEVR_STATIC_ASSERT(sizeof(ZevrCommConfig) == 52, "COMMCONFIG is 52 bytes");
ZEVR_STATIC_ASSERT(sizeof(ZevrCommProp) == 64, "COMMPROP is 64 bytes");
ZEVR_STATIC_ASSERT(sizeof(ZevrComStat) == 12, "COMSTAT is 12 bytes");
ZEVR_STATIC_ASSERT(sizeof(ZevrSerialConfigRecord) == 136, "serial configuration record is 136 bytes");
ZEVR_STATIC_ASSERT(offsetof(ZevrSerialConfigRecord, config) == 20, "configuration at offset 20");
ZEVR_STATIC_ASSERT(offsetof(ZevrSerialConfigRecord, properties) == 72, "properties at offset 72");

/* ---- 4. Functions -------------------------------------------------------- */

/*
 * ZEVORCommOpen - open a channel by connection name.
 *   name     zero-terminated connection name: "serial-N" (COM N+1), "tovusb-N",
 *            "rixusb-N", "kalmusb-N", "nepusb-N" (USB tools), "tovparallel"
 *            (the parallel port through its driver), "parallel-N" (LPT N+1,
 *            open and close only), "wexusb-N" (open and close only).
 *   options  optional; bit 0 (ZEVR_OPEN_SHARE) of the byte shares an open
 *            "tovparallel" channel of this process instead of failing.
 *   errorOut optional error-out value.
 * Returns the channel number 0..49, or:
 *   -2 no free channel; -3 no keyword in the name, a null name, or no valid
 *   unit number after the keyword; -13 the device is open already (in any
 *   process); -4 the platform could not open it (system error in errorOut);
 *   -15 the port driver refused the claim (system error in errorOut).
 */
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommOpen(const char* name, const uint8_t* options,
                                              uint32_t* errorOut);

/*
 * ZEVORCommClose - close a channel. A shared "tovparallel" channel is released
 * by the close that matches its last open; earlier closes return 0.
 * Returns 0; -1 when the channel is not open in this process; -10 when the
 * release failed (system error in errorOut; the channel is freed anyway).
 */
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommClose(int32_t channel, void* reserved,
                                               uint32_t* errorOut);

/*
 * ZEVORCommInfo - copy the identification text.
 *   buffer  receives the text with its terminating zero (36 bytes) when *length
 *           is 36 or more; otherwise its first *length bytes, no terminator.
 *   length  in: room in buffer; out: 36 when the whole text fitted, else unchanged.
 * Returns 0, or -16 when buffer or length is null (nothing is written).
 */
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommInfo(char* buffer, int32_t* length);

/*
 * Raw primitives. On a serial channel the COM port is one byte stream each way;
 * on a USB channel writes go to the write pipe, data reads come from the read
 * pipe and status reads from the status pipe; on the "tovparallel" channel see
 * each function. "parallel-N" and closed channels give -1, "wexusb-N" -5.
 * A null buffer gives -16 with the channel number in errorOut.
 */

/*
 * ZEVORCommWriteCommand - write a command.
 *   request  serial only, read only when buffer is null: ZEVR_SERIAL_ESCAPE,
 *            ZEVR_SERIAL_PURGE (length = the function code or purge flags) or
 *            ZEVR_SERIAL_CLEAR_ERRORS (the line's error flags go to errorOut).
 *   buffer   the command; on "tovparallel" the port command buffer (at least 6
 *            bytes, status at bytes 2..5), which the driver may rewrite.
 * Returns the byte count written (serial: as the write reports; USB: as the
 * driver reports), 1 for a serial request, or -6 when it failed. On
 * "tovparallel": length on success, else the driver's status or the system
 * error value (which is then also stored in the status field); a buffer of
 * fewer than 6 bytes gives -16.
 */
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommWriteCommand(int32_t channel, const int32_t* request,
                                                      void* buffer, uint32_t length,
                                                      uint32_t* errorOut);

/*
 * ZEVORCommWriteData - write data. portAddress: the I/O port address, read on
 * "tovparallel" only (one driver request per byte).
 * Returns the count written (serial: as the write reports; USB: length), or -7.
 * On "tovparallel": length, or the first failing byte's driver status (-1 when
 * the driver left the preset) or system error value; length 0 returns 0.
 */
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommWriteData(int32_t channel, const uint16_t* portAddress,
                                                   const void* buffer, uint32_t length,
                                                   uint32_t* errorOut);

/*
 * ZEVORCommReadData - read data; results as ZEVORCommWriteData, with -8 for a
 * failed read and the count the platform or driver reports (a serial read that
 * times out with no byte returns 0).
 */
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommReadData(int32_t channel, const uint16_t* portAddress,
                                                  void* buffer, uint32_t length,
                                                  uint32_t* errorOut);

/*
 * ZEVORCommReadStatus - read status bytes (serial: the same line as data; USB:
 * the status pipe). Returns the count read, or -9; -5 on "tovparallel".
 */
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommReadStatus(int32_t channel, void* reserved,
                                                    void* buffer, uint32_t length,
                                                    uint32_t* errorOut);

/*
 * ZEVORCommSendData / ZEVORCommReceiveData - framed block transfer.
 * On a USB channel the block is cut into chunks of at most 65534 bytes (a whole
 * number of units of unitSize bytes); each chunk is announced by a command block,
 * moved, and answered by an 8-byte status record. The target address advances by
 * chunk / unitSize per chunk (unitSize 0 keeps it fixed; only its low 16 bits
 * count; 65535 with a non-zero length gives -5).
 *   status, statusLength  optional: up to *statusLength (at most 8) bytes of the
 *            last chunk's status record are copied, and *statusLength becomes the
 *            count copied (0 for a serial channel).
 * Returns the bytes moved (a receive may return less than length when the tool
 * delivers less), or the failing step's code: -6 command block, -7 data write,
 * -8 data read, -9 status read (which wins). A serial channel moves the whole
 * block raw and returns the raw call's result. Other kinds: -3 (-5 "wexusb").
 */
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommSendData(int32_t channel, void* reserved,
                                                  const void* buffer, uint32_t length,
                                                  uint32_t address, uint32_t unitSize,
                                                  void* status, int32_t* statusLength,
                                                  uint32_t* errorOut);
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommReceiveData(int32_t channel, void* reserved,
                                                     void* buffer, uint32_t length,
                                                     uint32_t address, uint32_t unitSize,
                                                     void* status, int32_t* statusLength,
                                                     uint32_t* errorOut);

/*
 * ZEVORCommSendControl - an out-of-band request.
 *   Serial: request 0 escape function, 1 purge (value = code or flags, null = 0),
 *           2 clear errors (the line's error flags go to errorOut; up to
 *           *replyLength bytes, at most 12, of the line-status record go to reply).
 *   USB:    request 0 sends a control command block and copies the status record
 *           to reply as the framed transfers do.
 * Returns 0, -5 for a request not offered, -6 when the request or block write
 * failed, -9 when the status read failed; other kinds -3 (-5 "wexusb").
 */
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommSendControl(int32_t channel, int32_t request,
                                                     const uint32_t* value, void* reserved,
                                                     void* reply, int32_t* replyLength,
                                                     uint32_t* errorOut);

/*
 * ZEVORCommResetTransportChannel - ask the USB driver to reset the transport.
 * Returns 0, -14 when refused (system error in errorOut), -5 "wexusb", else -3.
 */
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommResetTransportChannel(int32_t channel, void* reserved,
                                                               uint32_t* errorOut);

/*
 * ZEVORCommGetConfig / ZEVORCommSetConfig - read or write the channel's record:
 *   serial        ZevrSerialConfigRecord: read returns 20 + the configuration size
 *                 the platform reports (72), write returns 136; -11 / -12 on failure.
 *   USB           ZevrUsbTimeoutRecord, the one system-wide USB time-out: 4.
 *   "tovparallel" ZevrPortConfigRecord: 61, or the driver's status or system error.
 * "parallel-N" and closed channels -1, "wexusb-N" -5, a null config -16.
 */
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommGetConfig(int32_t channel, void* reserved, void* config,
                                                   void* reserved2, uint32_t* errorOut);
ZEVR_EXTERN_C int32_t ZEVR_CALL ZEVORCommSetConfig(int32_t channel, void* reserved, void* config,
                                                   void* reserved2, uint32_t* errorOut);

#endif /* ZEVRLINK_H */
