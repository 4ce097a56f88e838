/*
 * zevrsim_main.c - loading, devices and dispatch of the test driver.
 *
 * Divisions: the device table; dispatch; load and unload. A tool's memory is
 * set up and released by zevrsim_tool.c.
 */
#include "zevrsim.h"

/* Publishes each row of a device table as a named device with a DOS link, and routes the requests
   that arrive on them. Open, cleanup and close succeed at once; device control requests are packed
   into a ZevrsimRequest and handed to the tool, port or control handler by the device's kind;
   other request types are refused. Tools, port and mutex live in zevrsim_state, and the mutex is
   held while a handler runs. Loading sets up that state before the first device exists, and
   teardown deletes the devices before freeing tool memory. */
ZevrsimState zevrsim_state;

/* ---- the device table ---- */

/* The table as written: the open-only rows seven a line. */
/* clang-format off */
#define DEVICE_NAMES(name) L"\\Device\\" name, L"\\DosDevices\\" name
#define OPEN_ONLY(unit) {DEVICE_NAMES(L"usbqa-" #unit), ZEVRSIM_KIND_RESERVED, 0}

static const struct {
    const WCHAR* device;
    const WCHAR* link;
    enum ZevrsimKind kind;
    uint32_t tool;
} device_table[] = {
    {DEVICE_NAMES(L"usbqa-0"), ZEVRSIM_KIND_TOOL, ZEVRSIM_USBQA_0},
    {DEVICE_NAMES(L"usbqa-1"), ZEVRSIM_KIND_TOOL, ZEVRSIM_USBQA_0 + 1},
    {DEVICE_NAMES(L"usbqa-2"), ZEVRSIM_KIND_TOOL, ZEVRSIM_USBQA_0 + 2},
    {DEVICE_NAMES(L"usbqa-3"), ZEVRSIM_KIND_TOOL, ZEVRSIM_USBQA_0 + 3},
    {DEVICE_NAMES(L"usbqb-0"), ZEVRSIM_KIND_TOOL, ZEVRSIM_USBQB_0},
    {DEVICE_NAMES(L"usbqc-0"), ZEVRSIM_KIND_TOOL, ZEVRSIM_USBQC_0},
    {DEVICE_NAMES(L"usbqd-0"), ZEVRSIM_KIND_RESERVED, 0},
    {DEVICE_NAMES(L"usbqd-1"), ZEVRSIM_KIND_RESERVED, 0},
    {DEVICE_NAMES(L"usbqd-2"), ZEVRSIM_KIND_RESERVED, 0},
    {DEVICE_NAMES(L"usbqd-3"), ZEVRSIM_KIND_RESERVED, 0},
    /* usbqa-10 .. usbqa-58, open and close only: a table full of USB
     * channels for the open benchmarks. */
    OPEN_ONLY(10), OPEN_ONLY(11), OPEN_ONLY(12), OPEN_ONLY(13), OPEN_ONLY(14), OPEN_ONLY(15), OPEN_ONLY(16),
    OPEN_ONLY(17), OPEN_ONLY(18), OPEN_ONLY(19), OPEN_ONLY(20), OPEN_ONLY(21), OPEN_ONLY(22), OPEN_ONLY(23),
    OPEN_ONLY(24), OPEN_ONLY(25), OPEN_ONLY(26), OPEN_ONLY(27), OPEN_ONLY(28), OPEN_ONLY(29), OPEN_ONLY(30),
    OPEN_ONLY(31), OPEN_ONLY(32), OPEN_ONLY(33), OPEN_ONLY(34), OPEN_ONLY(35), OPEN_ONLY(36), OPEN_ONLY(37),
    OPEN_ONLY(38), OPEN_ONLY(39), OPEN_ONLY(40), OPEN_ONLY(41), OPEN_ONLY(42), OPEN_ONLY(43), OPEN_ONLY(44),
    OPEN_ONLY(45), OPEN_ONLY(46), OPEN_ONLY(47), OPEN_ONLY(48), OPEN_ONLY(49), OPEN_ONLY(50), OPEN_ONLY(51),
    OPEN_ONLY(52), OPEN_ONLY(53), OPEN_ONLY(54), OPEN_ONLY(55), OPEN_ONLY(56), OPEN_ONLY(57), OPEN_ONLY(58),
    {DEVICE_NAMES(L"LPTGATE0"), ZEVRSIM_KIND_PORT, 0},
    {DEVICE_NAMES(L"zevrsim-control"), ZEVRSIM_KIND_CONTROL, 0},
};
/* clang-format on */

/* ---- dispatch ---- */

static NTSTATUS complete(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    /* For buffered requests this is the number of bytes copied back to the caller, so a failure
       returns no data. */
    irp->IoStatus.Information = NT_SUCCESS(status) ? information : 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    /* The IRP may be gone once completed, hence the status comes from the parameter. */
    return status;
}

static NTSTATUS NTAPI dispatch_open_close(PDEVICE_OBJECT device, PIRP irp)
{
    (void)device;
    return complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS NTAPI dispatch_unsupported(PDEVICE_OBJECT device, PIRP irp)
{
    (void)device;
    return complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
}

static NTSTATUS NTAPI dispatch_control(PDEVICE_OBJECT device, PIRP irp)
{
    ZevrsimDevice* ext = device->DeviceExtension;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ZevrsimRequest request;
    NTSTATUS status;

    request.code = stack->Parameters.DeviceIoControl.IoControlCode;
    request.system = irp->AssociatedIrp.SystemBuffer;
    request.inSize = stack->Parameters.DeviceIoControl.InputBufferLength;
    request.outSize = stack->Parameters.DeviceIoControl.OutputBufferLength;
    request.mdl = irp->MdlAddress;
    /* Handlers that return no data can leave this alone. */
    request.information = 0;

    /* Waits without a timeout, so requests to all devices run one at a time, and a control request
       cannot change a tool in the middle of a transfer. */
    KeWaitForSingleObject(&zevrsim_state.lock, Executive, KernelMode, FALSE, NULL);
    switch (ext->kind) {
    case ZEVRSIM_KIND_TOOL:
        status = zevrsim_tool_request(&zevrsim_state.tools[ext->tool], &request);
        break;
    case ZEVRSIM_KIND_PORT:
        status = zevrsim_port_request(&zevrsim_state.port, &request);
        break;
    case ZEVRSIM_KIND_CONTROL:
        status = zevrsim_control_request(&zevrsim_state, &request);
        break;
    /* Reserved devices end here: they open and close but take no requests. */
    default:
        status = STATUS_INVALID_DEVICE_REQUEST;
        break;
    }
    KeReleaseMutex(&zevrsim_state.lock, FALSE);
    return complete(irp, status, request.information);
}

/* ---- load and unload ---- */

static void remove_devices(PDRIVER_OBJECT driver)
{
    while (driver->DeviceObject != NULL) {
        PDEVICE_OBJECT device = driver->DeviceObject;
        ZevrsimDevice* ext = device->DeviceExtension;
        /* Null when creating the link failed. The extension goes away with the device, so the link
           must be deleted first. */
        if (ext->link != NULL) {
            UNICODE_STRING link;
            RtlInitUnicodeString(&link, ext->link);
            IoDeleteSymbolicLink(&link);
        }
        IoDeleteDevice(device); /* unlinks it from driver->DeviceObject */
    }
}

static void release_all(PDRIVER_OBJECT driver)
{
    unsigned i;
    remove_devices(driver);
    for (i = 0; i < ZEVRSIM_TOOLS; i++) {
        zevrsim_tool_release(&zevrsim_state.tools[i]);
    }
}

static VOID NTAPI driver_unload(PDRIVER_OBJECT driver)
{
    release_all(driver);
}

static NTSTATUS create_device(PDRIVER_OBJECT driver, unsigned entry)
{
    UNICODE_STRING name;
    UNICODE_STRING link;
    PDEVICE_OBJECT device;
    ZevrsimDevice* ext;
    NTSTATUS status;

    RtlInitUnicodeString(&name, device_table[entry].device);
    status = IoCreateDevice(driver, sizeof(ZevrsimDevice), &name, FILE_DEVICE_UNKNOWN, 0, FALSE,
                            &device);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    ext = device->DeviceExtension;
    ext->kind = device_table[entry].kind;
    ext->tool = device_table[entry].tool;
    /* Stays null unless the link is created, so cleanup won't delete a link this device does not
       own. */
    ext->link = NULL;
    RtlInitUnicodeString(&link, device_table[entry].link);
    status = IoCreateSymbolicLink(&link, &name);
    if (NT_SUCCESS(status)) {
        ext->link = device_table[entry].link;
    }
    /* On a link failure the device remains in the driver's list, where remove_devices finds it. */
    return status;
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    unsigned i;
    NTSTATUS status = STATUS_SUCCESS;
    (void)registryPath;

    /* Dispatch first: a device can be opened as soon as its link exists. */
    for (i = 0; i <= IRP_MJ_MAXIMUM_FUNCTION; i++) {
        driver->MajorFunction[i] = dispatch_unsupported;
    }
    driver->MajorFunction[IRP_MJ_CREATE] = dispatch_open_close;
    driver->MajorFunction[IRP_MJ_CLEANUP] = dispatch_open_close;
    driver->MajorFunction[IRP_MJ_CLOSE] = dispatch_open_close;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = dispatch_control;
    driver->DriverUnload = driver_unload;

    KeInitializeMutex(&zevrsim_state.lock, 0);
    sim_port_init(&zevrsim_state.port);
    /* Stops at the first failure, which also skips the device loop: if tool 2 fails, tools 0 and 1
       hold memory and no device exists. */
    for (i = 0; i < ZEVRSIM_TOOLS && NT_SUCCESS(status); i++) {
        status = zevrsim_tool_setup(&zevrsim_state.tools[i], zevrsim_default_memory(i), 1);
    }
    for (i = 0; i < sizeof device_table / sizeof device_table[0] && NT_SUCCESS(status); i++) {
        status = create_device(driver, i);
    }
    if (!NT_SUCCESS(status)) {
        /* Unload is not called for a driver whose entry fails, so partial work is undone here;
           tools not yet set up have null memory and are passed over. */
        release_all(driver);
        return status;
    }

    return STATUS_SUCCESS;
}
