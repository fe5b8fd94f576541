#pragma once
// The command line of a program the project builds, read as every one of them reads it: -h and
// --help print the help, --version the name and version, both on standard output with status 0;
// a mistake is one line on standard error with the program's name, status 1. Header-only, so
// that the build-time tools use it without linking the host.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <string>

#include "voranth/version.h"

namespace host {

/// CLI11's message as one plain sentence.
inline std::string PlainParseError(const CLI::ParseError& e) {
    std::string message = e.what();
    for (char& c : message) c = c == '\n' ? ' ' : c;
    while (!message.empty() && message.back() == ' ') message.pop_back();
    // "--script: At Most 1 required but received 2": an option given more than once.
    const size_t tooMany = message.find(": At Most 1 required but received ");
    if (tooMany != std::string::npos) return message.substr(0, tooMany) + " may be given only once";
    for (const std::string extras : {"The following argument was not expected: ",
                                     "The following arguments were not expected: "}) {
        if (message.rfind(extras, 0) != 0) continue;
        const std::string rest = message.substr(extras.size());
        if (rest.find(' ') != std::string::npos) return "unexpected arguments " + rest;
        return (rest.rfind("-", 0) == 0 ? "unknown option " : "unexpected argument ") + rest;
    }
    return message;
}

/// The version line of --version: "NAME 1.2.3".
inline std::string VersionLine(const std::string& name) {
    return name + " " VORANTH_VERSION;
}

/// Gives `app` the help and version flags every program answers.
inline void AddStandardFlags(CLI::App& app, const std::string& name) {
    app.name(name);
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.set_version_flag("--version", VersionLine(name), "Print the version and exit");
}

/// Parses a tool's command line (after AddStandardFlags). Returns -1 to go on, otherwise the exit
/// status: 0 once the help or the version is printed, 1 after a message on standard error.
inline int ParseToolCommandLine(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help() << std::flush;
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::cout << VersionLine(app.get_name()) << "\n" << std::flush;
        return 0;
    } catch (const CLI::ParseError& e) {
        std::fflush(stdout);
        std::cerr << app.get_name() << ": " << PlainParseError(e) << " (" << app.get_name()
                  << " --help lists the options)\n";
        return 1;
    }
    return -1;
}

}  // namespace host
