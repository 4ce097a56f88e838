// library.h - loading the library, for the commands that call it. status
// only reads the shared region, so it runs without: a program that loads the
// library attaches, and the first to attach creates and initialises the region.
#ifndef ZEVRLINK_CLI_LIBRARY_H
#define ZEVRLINK_CLI_LIBRARY_H

#include <string>

namespace cli {

// Loads the library once; false with the reason when it cannot be loaded.
bool load_library(std::string* reason);

}  // namespace cli

#endif
