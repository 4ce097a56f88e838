// raw_primitives.cpp - the four raw exports (raw_primitives.h).
#include "io/raw_primitives.h"

extern "C" int32_t ZEVR_CALL ZEVORCommWriteCommand(int32_t channel, const int32_t* request, void* buffer,
                                                   uint32_t length, uint32_t* errorOut) {
    return zevr::io::write_command(channel, request, buffer, length, errorOut);
}

extern "C" int32_t ZEVR_CALL ZEVORCommWriteData(int32_t channel, const uint16_t* portAddress, const void* buffer,
                                                uint32_t length, uint32_t* errorOut) {
    return zevr::io::write_data(channel, portAddress, buffer, length, errorOut);
}

extern "C" int32_t ZEVR_CALL ZEVORCommReadData(int32_t channel, const uint16_t* portAddress, void* buffer,
                                               uint32_t length, uint32_t* errorOut) {
    return zevr::io::read_data(channel, portAddress, buffer, length, errorOut);
}

extern "C" int32_t ZEVR_CALL ZEVORCommReadStatus(int32_t channel, void* /*reserved*/, void* buffer,
                                                 uint32_t length, uint32_t* errorOut) {
    return zevr::io::read_status(channel, buffer, length, errorOut);
}
