// qm9sim: the simulated QM9 module on a pseudo-terminal.
//
// Prints "READY <path>" once the terminal is served, serves until SIGINT,
// SIGTERM or SIGHUP, then removes its link and writes the files asked for.
// SIGUSR1 switches the module off and on again.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iostream>

#include <QCoreApplication>

#include "settings/Target.h"
#include "sim/PtyServer.h"
#include "sim/SimOptions.h"

namespace {

bool WriteFile(const std::string& path, const char* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    out.close();
    if (!out) std::cerr << "qm9sim: cannot write " << path << "\n";
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // program folder and arguments; no event loop
    const qm9::sim::SimOptionsResult parsed = qm9::sim::ParseSimOptions(app.arguments());
    if (parsed.help) {
        std::cout << parsed.text;
        return 0;
    }
    if (!parsed.ok) {
        std::cerr << "qm9sim: " << parsed.text << "\n";
        return 2;
    }
    for (const std::string& w : parsed.warnings) std::cerr << "qm9sim: " << w << "\n";
    const qm9::sim::SimProgramOptions& options = parsed.options;

    // The stop signals and the power-cycle signal are taken by sigwait
    // below; block them before the server's thread exists so that it
    // inherits the mask.
    sigset_t handledSignals;
    sigemptyset(&handledSignals);
    sigaddset(&handledSignals, SIGINT);
    sigaddset(&handledSignals, SIGTERM);
    sigaddset(&handledSignals, SIGHUP);
    sigaddset(&handledSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &handledSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::ofstream log;
    if (!options.logPath.empty()) {
        log.open(options.logPath, std::ios::trunc);
        if (!log) {
            std::cerr << "qm9sim: cannot write " << options.logPath << "\n";
            return 2;
        }
    }

    const qm9::sim::SimConfig& c = options.config;
    qm9::sim::PtyServer server(c, options.pty);
    if (log.is_open()) {
        char head[200];
        std::snprintf(head, sizeof head, "qm9sim: type %d, user area from 0x%08X, start %s, command speed %u bps%s",
                      c.cpuType, qm9::UserAreaStartFor(c.romSizeIndex), qm9::sim::StateName(c.initialState), c.commandBps,
                      c.pacing ? ", pacing" : "");
        log << head << std::endl;
        server.setTranscript([&log](const std::string& line) { log << line << std::endl; });
    }
    std::string error;
    if (!server.start(&error)) {
        std::cerr << "qm9sim: " << error << "\n";
        return 1;
    }
    std::cout << "READY " << server.path() << std::endl;

    int signalNumber = 0;
    while (sigwait(&handledSignals, &signalNumber) == 0 && signalNumber == SIGUSR1) server.powerCycle();
    server.stop();
    if (log.is_open()) log << "qm9sim: stopped by signal " << signalNumber << std::endl;

    bool written = true;
    if (!options.flashOut.empty()) {
        const auto flash = server.withDevice([](qm9::sim::SimDevice& d) { return d.flash(); });
        written &= WriteFile(options.flashOut, reinterpret_cast<const char*>(flash.data()), flash.size());
    }
    if (!options.statsPath.empty()) {
        const std::string json = server.statsJson();
        written &= WriteFile(options.statsPath, json.data(), json.size());
    }
    return written ? 0 : 1;
}
