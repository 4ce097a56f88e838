/*
 * zevrsim_port.c - the requests of the port driver device (\\.\LPTGATE0).
 *
 * Every port request is buffered: the system buffer holds the caller's record
 * on the way in and the answer on the way out, so it is input and output of
 * the model at once.
 */
#include "zevrsim.h"

NTSTATUS zevrsim_port_request(SimPort* port, ZevrsimRequest* request)
{
    uint32_t returned;
    uint32_t error;

    if ((request->code & 3u) != METHOD_BUFFERED) {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    if (!sim_port_request(port, request->code, request->system, request->inSize, request->system,
                          request->outSize, &returned, &error)) {
        return zevrsim_status_from_error(error);
    }
    /* The whole record goes back, as if the caller's storage was used in place. */
    request->information = request->outSize;
    return STATUS_SUCCESS;
}
