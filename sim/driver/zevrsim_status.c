/*
 * zevrsim_status.c - the status a request fails with, so that the Win32
 * caller's GetLastError() gives back the scripted error.
 *
 * Common errors use the status a real driver would return; every other error
 * from 1 to 65535 travels as a Win32-facility status (0xC007xxxx), which the
 * system's status-to-error translation hands back unchanged. Each mapping is
 * checked under Wine by the fixture's self-test (probe/zevrsim_selftest.c).
 */
#include "zevrsim.h"

static const struct {
    uint32_t error;
    NTSTATUS status;
} status_table[] = {
    {1, STATUS_INVALID_DEVICE_REQUEST},   /* ERROR_INVALID_FUNCTION */
    {2, STATUS_NO_SUCH_FILE},             /* ERROR_FILE_NOT_FOUND */
    {5, STATUS_ACCESS_DENIED},            /* ERROR_ACCESS_DENIED */
    {6, STATUS_INVALID_HANDLE},           /* ERROR_INVALID_HANDLE */
    {8, STATUS_NO_MEMORY},                /* ERROR_NOT_ENOUGH_MEMORY */
    {21, STATUS_DEVICE_NOT_READY},        /* ERROR_NOT_READY */
    {23, STATUS_DATA_ERROR},              /* ERROR_CRC */
    {31, STATUS_UNSUCCESSFUL},            /* ERROR_GEN_FAILURE */
    {87, STATUS_INVALID_PARAMETER},       /* ERROR_INVALID_PARAMETER */
    {121, STATUS_IO_TIMEOUT},             /* ERROR_SEM_TIMEOUT */
    {122, STATUS_BUFFER_TOO_SMALL},       /* ERROR_INSUFFICIENT_BUFFER */
    {995, STATUS_CANCELLED},              /* ERROR_OPERATION_ABORTED */
    {1117, STATUS_IO_DEVICE_ERROR},       /* ERROR_IO_DEVICE */
    {1167, STATUS_DEVICE_NOT_CONNECTED},  /* ERROR_DEVICE_NOT_CONNECTED */
    {1450, STATUS_INSUFFICIENT_RESOURCES} /* ERROR_NO_SYSTEM_RESOURCES */
};

#define WIN32_FACILITY_STATUS 0xC0070000u

NTSTATUS zevrsim_status_from_error(uint32_t error)
{
    unsigned i;
    for (i = 0; i < sizeof status_table / sizeof status_table[0]; i++) {
        if (status_table[i].error == error) {
            return status_table[i].status;
        }
    }
    /* 0 would read back as success; wider values do not fit the facility. */
    if (error == 0 || error > 0xFFFFu) {
        return STATUS_UNSUCCESSFUL;
    }
    return (NTSTATUS)(WIN32_FACILITY_STATUS | error);
}
