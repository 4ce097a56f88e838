/*
 * exports.h - the library's exports, one row each: what the recorder numbers
 * its calls by, what the module definition exports and what the tool, the
 * tests and the benchmarks look up in the DLL. Each row is
 *   X(Name, result, member, (parameters), (arguments))
 * for the export ZEVORComm<Name>, whose type is PFN_ZEVORComm<Name> in
 * zevrlink.h; member is its name in a table of entries. A row's place is its
 * call's number in trace records (from 1): new rows go at the end. Plain C89,
 * for the header checks of the kit.
 */
#ifndef ZEVR_EXPORTS_H
#define ZEVR_EXPORTS_H

#define ZEVR_EXPORTS(X)                                                                                               \
    X(Open, int32_t, open, (const char* name, const uint8_t* options, uint32_t* errorOut), (name, options, errorOut)) \
    X(Close, int32_t, close, (int32_t channel, void* reserved, uint32_t* errorOut), (channel, reserved, errorOut))    \
    X(Info, int32_t, info, (char* buffer, int32_t* length), (buffer, length))                                         \
    X(WriteCommand, int32_t, writeCommand,                                                                            \
      (int32_t channel, const int32_t* request, void* buffer, uint32_t length, uint32_t* errorOut),                   \
      (channel, request, buffer, length, errorOut))                                                                   \
    X(WriteData, int32_t, writeData,                                                                                  \
      (int32_t channel, const uint16_t* portAddress, const void* buffer, uint32_t length, uint32_t* errorOut),        \
      (channel, portAddress, buffer, length, errorOut))                                                               \
    X(ReadData, int32_t, readData,                                                                                    \
      (int32_t channel, const uint16_t* portAddress, void* buffer, uint32_t length, uint32_t* errorOut),              \
      (channel, portAddress, buffer, length, errorOut))                                                               \
    X(ReadStatus, int32_t, readStatus,                                                                                \
      (int32_t channel, void* reserved, void* buffer, uint32_t length, uint32_t* errorOut),                           \
      (channel, reserved, buffer, length, errorOut))                                                                  \
    X(SendData, int32_t, sendData,                                                                                    \
      (int32_t channel, void* reserved, const void* buffer, uint32_t length, uint32_t address, uint32_t unitSize,     \
       void* status, int32_t* statusLength, uint32_t* errorOut),                                                      \
      (channel, reserved, buffer, length, address, unitSize, status, statusLength, errorOut))                         \
    X(ReceiveData, int32_t, receiveData,                                                                              \
      (int32_t channel, void* reserved, void* buffer, uint32_t length, uint32_t address, uint32_t unitSize,           \
       void* status, int32_t* statusLength, uint32_t* errorOut),                                                      \
      (channel, reserved, buffer, length, address, unitSize, status, statusLength, errorOut))                         \
    X(SendControl, int32_t, sendControl,                                                                              \
      (int32_t channel, int32_t request, const uint32_t* value, void* reserved, void* reply, int32_t* replyLength,    \
       uint32_t* errorOut),                                                                                           \
      (channel, request, value, reserved, reply, replyLength, errorOut))                                              \
    X(ResetTransportChannel, int32_t, resetTransportChannel, (int32_t channel, void* reserved, uint32_t* errorOut),   \
      (channel, reserved, errorOut))                                                                                  \
    X(GetConfig, int32_t, getConfig,                                                                                  \
      (int32_t channel, void* reserved, void* config, void* reserved2, uint32_t* errorOut),                           \
      (channel, reserved, config, reserved2, errorOut))                                                               \
    X(SetConfig, int32_t, setConfig,                                                                                  \
      (int32_t channel, void* reserved, void* config, void* reserved2, uint32_t* errorOut),                           \
      (channel, reserved, config, reserved2, errorOut))

#endif
