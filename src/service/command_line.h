#pragma once
// The command line of kelvari-service:
//
//   kelvari-service [--listen HOST:PORT] --db FILE --data DIR [--outbox DIR] [--demo] ...
//   kelvari-service admin COMMAND --db FILE --data DIR [options]

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "service/settings.h"

namespace kelvari::service {

// The usage text printed by --help and after a wrong argument.
std::string UsageText();

// Reads the serving options; false with a message for an unknown option or a bad value.
bool ParseServeArguments(const std::vector<std::string>& args, ServiceSettings& settings,
                         std::string& error);

// "--name value" pairs and "--flag" switches of the admin commands. `flags` names the options
// that take no value.
struct OptionList {
    std::map<std::string, std::string> values;
    std::vector<std::string> positional;

    bool Has(const std::string& name) const { return values.count(name) > 0; }
    std::string Get(const std::string& name, const std::string& fallback = {}) const;
};
bool ParseOptions(const std::vector<std::string>& args, const std::vector<std::string>& flags,
                  OptionList& out, std::string& error);

// "127.0.0.1:8640" or "[::1]:8640" into host and port; false when malformed.
bool ParseListenAddress(const std::string& text, std::string& host, int& port);

}  // namespace kelvari::service
