// commands.cpp - the table of subcommands with their help texts.
#include "commands.h"

#include <stdint.h>

namespace cli {

namespace {

// Holds the fixed data that the command-line parser works from: the subcommands, each with its
// help texts, argument counts, options and handler, and the options common to all of them. Both
// lists are built once, on first use, and handed out by reference. The parser looks up a command
// by name, then searches that entry's options; the handler stored in the entry later reads the
// values by the same option names. A change to a name or a count here therefore has to fit the
// code of the handler.
constexpr size_t kAny = SIZE_MAX;

const OptionEntry kUnit = {Option::Unit, "N",
                           "bytes per target address step, 0 to 65534 (default 1; 0 keeps the address fixed)", 'u'};

std::vector<CommandEntry> make_table() {
    return {
        {"info",
         "",
         "show the library's identification",
         "Prints the identification text of the library in use.",
         0,
         0,
         {},
         run_info},
        {"probe",
         "[--units N]",
         "try every connection name and list what opens",
         "Opens every connection keyword with the units 0..N, and \"tovparallel\", and closes\n"
         "again what it opened. Each name is listed as opened, busy (open in another channel,\n"
         "of this or another program) or absent (with the system error). A program that\n"
         "cannot use the channel table every program shares opens nothing: the probe stops\n"
         "at the first -17, with the system error of the mapping (or 1460 while another\n"
         "program is still setting the table up).",
         0,
         0,
         {{Option::Units, "N", "highest unit number to try (default 3)"}},
         run_probe},
        {"send",
         "NAME ADDRESS FILE [--unit N]",
         "send a file to a target address",
         "Sends the contents of FILE as one framed block to ADDRESS inside the tool on the\n"
         "USB channel NAME, and shows the status record of the last chunk. FILE is read a\n"
         "piece at a time, and the tool sees the chunks one call for the whole file makes.\n"
         "A file larger than one block (4294967295 bytes), or one that would run past\n"
         "target address 0xffffffff, is refused before anything is sent. FILE - is standard\n"
         "input, redirected from a file. Ctrl-C ends the transfer at the end of a piece.",
         3,
         3,
         {kUnit},
         run_send},
        {"receive",
         "NAME ADDRESS LENGTH FILE [--unit N]",
         "receive a block into a file",
         "Receives LENGTH bytes (e.g. 4096, 512K, 4M) from ADDRESS inside the tool on the USB\n"
         "channel NAME as one framed block and writes them to FILE, a piece at a time. FILE\n"
         "is created before the transfer starts and put in place at its end: a delivery that\n"
         "comes back short, or a Ctrl-C, leaves no new file, and an existing one as it was.\n"
         "FILE - is standard output (the report then goes to stderr).",
         4,
         4,
         {kUnit},
         run_receive},
        {"raw",
         "NAME write-command BYTES... | write-data BYTES... | read-data LENGTH | read-status "
         "LENGTH",
         "one raw primitive: bytes as they are, no framing",
         "Calls one raw primitive on channel NAME. BYTES are hex bytes (\"01 c1 ff\" or\n"
         "\"01c1ff\"). On \"tovparallel\" write-command takes the port command buffer (at least\n"
         "6 bytes) and shows it as the driver left it, and the data primitives move one byte\n"
         "per driver request at the I/O port --port.",
         2,
         kAny,
         {{Option::Port, "ADDR", "I/O port address for write-data and read-data on \"tovparallel\""}},
         run_raw},
        {"control",
         "NAME [--request N] [--value V] [--reply-length L]",
         "send a control request",
         "USB: request 0 sends a control block and shows the tool's status record.\n"
         "Serial: request 0 passes the escape function V, 1 the purge flags V, and 2 reads\n"
         "and clears the line's error state and shows the line status.",
         1,
         1,
         {{Option::Request, "N", "request type (default 0)"},
          {Option::Value, "V", "serial requests 0 and 1: the function code or purge flags"},
          {Option::ReplyLength, "L", "reply bytes wanted, 0 to 12 (default 8 for USB, 12 for serial)"}},
         run_control},
        {"reset",
         "NAME",
         "reset the USB transport",
         "Asks the USB driver to reset the transport of channel NAME.",
         1,
         1,
         {},
         run_reset},
        {"config",
         "NAME [changes]",
         "show or change the channel's configuration",
         "Shows the configuration record of channel NAME in words: for a serial port its\n"
         "time-outs, line settings and properties; for USB the system-wide USB time-out; for\n"
         "\"tovparallel\" the port driver's two blocks. With changes, writes them and shows\n"
         "the record read back.",
         1,
         1,
         {{Option::UsbTimeout, "MS",
           "USB: the time-out in milliseconds, for every USB channel of every program while one has the "
           "library loaded"},
          {Option::ReadInterval, "MS", "serial: ReadIntervalTimeout"},
          {Option::ReadTotalMultiplier, "MS", "serial: ReadTotalTimeoutMultiplier"},
          {Option::ReadTotalConstant, "MS", "serial: ReadTotalTimeoutConstant"},
          {Option::WriteTotalMultiplier, "MS", "serial: WriteTotalTimeoutMultiplier"},
          {Option::WriteTotalConstant, "MS", "serial: WriteTotalTimeoutConstant"},
          {Option::Baud, "RATE", "serial: baud rate"},
          {Option::DataBits, "N", "serial: data bits (5 to 8)"},
          {Option::Parity, "P", "serial: none, odd, even, mark or space"},
          {Option::StopBits, "S", "serial: 1, 1.5 or 2"},
          {Option::PortSettings, "BYTES", "\"tovparallel\": the 21 bytes of driver data of the settings block"}},
         run_config},
        {"bench",
         "NAME [--size BYTES] [--unit N] [--address ADDR]",
         "measure throughput both ways, with verification",
         "Sends a block of pseudo-random bytes to the tool on USB channel NAME, receives it\n"
         "back, checks that it is identical and reports the throughput of each direction.\n"
         "A block that comes back different is explained: where the first difference is,\n"
         "in which chunk, and the likely cause (a block past the end of the tool's memory,\n"
         "or a unit size that lays chunks over one another). Ctrl-C ends it at the end of a\n"
         "piece.",
         1,
         1,
         {{Option::Size, "BYTES", "block size (default 4M)", 's'},
          kUnit,
          {Option::Address, "ADDR", "target address (default 0x1000)", 'a'}},
         run_bench},
        {"status",
         "[--watch]",
         "who holds which channel, system-wide, and the shared values",
         "Reads the library's shared region (never writes it) and lists every taken channel:\n"
         "its kind, device path, the process that holds it (id, program, start time), its\n"
         "share count and whether that process is gone (a stale slot, reclaimed by the next\n"
         "open of its device or when the table fills), and an initialisation of the region\n"
         "still in progress, by whom. Then the sequence counter, the USB time-out, the attach\n"
         "count and the platform class. With --watch, again every second until Ctrl-C (with\n"
         "--json, one object per line).",
         0,
         0,
         {{Option::Watch, nullptr, "refresh every second until Ctrl-C", 'w'}},
         run_status,
         false},
        {"trace",
         "[--pid P] [--channel C] [--count N] [--seconds S] [--timeline FILE]",
         "show every program's calls into the library, live",
         "Records every call any process makes into the library while it runs, and shows\n"
         "each as it returns: time, process and thread, export, channel, the arguments that\n"
         "matter, result, error-out value and duration. Data bytes are never recorded. Runs\n"
         "until Ctrl-C, --count records or --seconds; then shows what was still pending and\n"
         "how many records were missed. With --json, one object per line. With --timeline,\n"
         "the calls shown are also written to FILE as a timeline for a trace viewer (see\n"
         "zevrlink timeline --help), complete however the trace ends.",
         0,
         0,
         {{Option::Pid, "P", "only the calls of process P"},
          {Option::Channel, "C", "only the calls on channel C"},
          {Option::Count, "N", "stop after N records shown"},
          {Option::Seconds, "S", "stop after S seconds"},
          {Option::Timeline, "FILE", "also write the calls shown to FILE, a Trace Event Format file"}},
         run_trace},
        {"timeline",
         "TRACE.jsonl [OUT.json]",
         "turn a saved trace --json into a timeline for a trace viewer",
         "Reads what zevrlink trace --json printed, saved to TRACE.jsonl, and writes the\n"
         "timeline trace --timeline makes of the same records: a Trace Event Format file\n"
         "({\"traceEvents\": [...]}) that Perfetto's UI and chrome://tracing open. Each call\n"
         "is a span on its process's thread, named by the export, with its channel,\n"
         "arguments, result and error-out value; each process is named by its program and\n"
         "bitness; the bytes each process moved by framed transfers are a counter; records\n"
         "missed or lost are marked with their counts. Without OUT.json, or with \"-\", the\n"
         "file goes to stdout.",
         1,
         2,
         {},
         run_timeline,
         false},
    };
}

}  // namespace

const std::vector<CommandEntry>& command_table() {
    // Built at the first call and kept until the program ends; C++ makes this first call safe
    // between threads. The parser keeps pointers to entries and to options inside them, so the
    // table must stay unchanged and must not be returned by value.
    static const std::vector<CommandEntry> table = make_table();
    return table;
}

// Matches the whole name, with case, and gives null for an unknown one. "help" is not in the
// table, so it comes back as null too; the parser deals with that word before it asks here.
const CommandEntry* find_command(const std::string& name) {
    for (const CommandEntry& entry : command_table()) {
        if (name == entry.name) return &entry;
    }
    return nullptr;
}

const std::vector<OptionEntry>& global_options() {
    static const std::vector<OptionEntry> options = {
        {Option::Json, nullptr, "print one JSON object with the result on stdout", 'j'},
        {Option::Quiet, nullptr, "no text on stdout (--json still prints its object), no progress bar", 'q'},
        {Option::Progress, nullptr, "show progress bars even when stderr is not a terminal", 'p'},
        {Option::Version, nullptr, "show the tool's and the library's identification", 'V'},
        {Option::Help, nullptr, "show help", 'h'},
    };
    return options;
}

}  // namespace cli
