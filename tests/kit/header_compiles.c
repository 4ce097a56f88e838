/*
 * header_compiles.c - zevrlink.h alone, compiled (not linked) as C89, C99, C11
 * and C++ with every warning an error. Each export is assigned to its
 * function-pointer type, which fails to compile when the two differ.
 */
#include "zevrlink.h"

int zevr_pointer_types_match(void);

int zevr_pointer_types_match(void) {
    PFN_ZEVORCommOpen open = ZEVORCommOpen;
    PFN_ZEVORCommClose close = ZEVORCommClose;
    PFN_ZEVORCommInfo info = ZEVORCommInfo;
    PFN_ZEVORCommWriteCommand writeCommand = ZEVORCommWriteCommand;
    PFN_ZEVORCommWriteData writeData = ZEVORCommWriteData;
    PFN_ZEVORCommReadData readData = ZEVORCommReadData;
    PFN_ZEVORCommReadStatus readStatus = ZEVORCommReadStatus;
    PFN_ZEVORCommSendData sendData = ZEVORCommSendData;
    PFN_ZEVORCommReceiveData receiveData = ZEVORCommReceiveData;
    PFN_ZEVORCommSendControl sendControl = ZEVORCommSendControl;
    PFN_ZEVORCommResetTransportChannel reset = ZEVORCommResetTransportChannel;
    PFN_ZEVORCommGetConfig getConfig = ZEVORCommGetConfig;
    PFN_ZEVORCommSetConfig setConfig = ZEVORCommSetConfig;
    return open && close && info && writeCommand && writeData && readData && readStatus && sendData &&
           receiveData && sendControl && reset && getConfig && setConfig;
}
