#pragma once
// The command line of qm9sim, turned into a device configuration and the
// files the program reads and writes.

#include <string>
#include <vector>

#include <QStringList>

#include "sim/PtyServer.h"
#include "sim/SimConfig.h"

namespace qm9::sim {

struct SimProgramOptions {
    SimConfig config;
    PtyOptions pty;
    std::string keysPath;   // the keys file in use
    std::string flashOut;   // final user-area content, on exit
    std::string statsPath;  // statistics as JSON, on exit
    std::string logPath;    // transcript, written as it happens
};

struct SimOptionsResult {
    bool ok = false;
    bool help = false;      // --help: `text` is the usage
    std::string text;       // the usage, or what is wrong
    std::vector<std::string> warnings;
    SimProgramOptions options;
};

// Parses the arguments (the first is the program) and reads the keys file
// and an initial flash file.
SimOptionsResult ParseSimOptions(const QStringList& arguments);

// --modules N and --module K:OPTION[=VALUE]: the arguments of each module
// (the shared ones plus its own options; with several modules each file
// and link name gets "-K" appended). --control PATH belongs to the program,
// not to a module.
struct ModuleArguments {
    bool ok = false;
    std::string error;
    std::vector<QStringList> modules;
    std::string control;  // the control FIFO; empty: none
};
ModuleArguments SplitModuleArguments(const QStringList& arguments);

// A line of the control FIFO: "insert K", "remove K" (K from 1 to
// `modules`), "insert all" or "remove all"; "insert K BPS" puts in a
// module whose command speed is BPS; "drop K SECONDS": the contacts of
// socket K's module drop out for that long (it is silent, then powers up
// again with what it held).
struct ControlCommand {
    bool ok = false;
    std::string error;  // what is wrong when not ok
    bool insert = false;
    bool drop = false;
    int module = 0;  // from 1; 0: every socket
    uint32_t commandBps = 0;  // insert: the module's command speed (0: the configured one)
    int dropMs = 0;           // drop: how long the contacts are open
};
ControlCommand ParseControlLine(const std::string& line, int modules);

// The example keys file of the source tree, looked for next to the program
// (../config, ./config) and in the working folder; empty when none is found.
std::string DefaultSimKeysFile();

}  // namespace qm9::sim
