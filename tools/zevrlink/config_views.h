// config_views.h - each kind's configuration record shown and changed.
#ifndef ZEVRLINK_CLI_CONFIG_VIEWS_H
#define ZEVRLINK_CLI_CONFIG_VIEWS_H

#include <vector>

#include "arguments.h"
#include "connection.h"

namespace cli {

// The options that change each kind's record (made at first use, inside
// main, rather than before it).
const std::vector<Option>& serial_options();
const std::vector<Option>& usb_options();
const std::vector<Option>& port_options();

// The values of each kind's changes, checked before the channel is opened:
// a bad one throws UsageError.
void check_serial_changes(const Invocation& inv);
void check_usb_changes(const Invocation& inv);
void check_port_changes(const Invocation& inv);

// Each reads the record, applies the changes the options ask for (then reads
// it back) and shows it. Returns the exit status.
int config_serial(Invocation& inv, Channel& channel);
int config_usb(Invocation& inv, Channel& channel);
int config_port(Invocation& inv, Channel& channel);

}  // namespace cli

#endif
