// files.h - whole-file reads and writes for the transfer commands.
#ifndef ZEVRLINK_CLI_FILES_H
#define ZEVRLINK_CLI_FILES_H

#include <stdint.h>

#include <string>
#include <vector>

namespace cli {

// Each returns an empty string on success, else the reason in words.
std::string read_whole_file(const std::string& path, std::vector<uint8_t>& bytes);
std::string write_whole_file(const std::string& path, const uint8_t* bytes, size_t size);

}  // namespace cli

#endif
