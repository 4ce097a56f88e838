// system_error_host.cpp - system error texts for the host build, whose
// simulated platform reports the same values as the real one; the texts are
// the real system's.
#include "result_text.h"

namespace cli {

namespace {

struct Entry {
    uint32_t error;
    const char* text;
};

const Entry kErrors[] = {
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {21, "The device is not ready."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {87, "The parameter is incorrect."},
    {121, "The semaphore timeout period has expired."},
    {122, "The data area passed to a system call is too small."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {193, "%1 is not a valid Win32 application."},
    {1167, "The device is not connected."},
    {1450, "Insufficient system resources exist to complete the requested service."},
};

}  // namespace

std::string system_error_text(uint32_t error, const std::string& subject) {
    for (const Entry& entry : kErrors) {
        if (entry.error == error) return fill_message(entry.text, subject);
    }
    return "unknown system error";
}

}  // namespace cli
