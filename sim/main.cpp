// qm9sim: the simulated QM9 module on a pseudo-terminal.
//
// Prints "READY <path>" once the terminal is served, serves until SIGINT,
// SIGTERM or SIGHUP, then removes its link and writes the files asked for.
// SIGUSR1 switches the module off and on again. --modules N serves N
// modules, each on its own terminal with its own READY line.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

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

// One served module with its files.
struct Module {
    qm9::sim::SimProgramOptions options;
    std::unique_ptr<qm9::sim::PtyServer> server;
    std::ofstream log;
};

bool WriteResults(Module& m) {
    bool written = true;
    if (!m.options.flashOut.empty()) {
        const auto flash = m.server->withDevice([](qm9::sim::SimDevice& d) { return d.flash(); });
        written &= WriteFile(m.options.flashOut, reinterpret_cast<const char*>(flash.data()), flash.size());
    }
    if (!m.options.statsPath.empty()) {
        const std::string json = m.server->statsJson();
        written &= WriteFile(m.options.statsPath, json.data(), json.size());
    }
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // program folder and arguments; no event loop
    const qm9::sim::ModuleArguments split = qm9::sim::SplitModuleArguments(app.arguments());
    if (!split.ok) {
        std::cerr << "qm9sim: " << split.error << "\n";
        return 2;
    }
    std::vector<std::unique_ptr<Module>> modules;
    for (const QStringList& arguments : split.modules) {
        const qm9::sim::SimOptionsResult parsed = qm9::sim::ParseSimOptions(arguments);
        if (parsed.help) {
            std::cout << parsed.text;
            return 0;
        }
        if (!parsed.ok) {
            std::cerr << "qm9sim: " << parsed.text << "\n";
            return 2;
        }
        if (modules.empty())
            for (const std::string& w : parsed.warnings) std::cerr << "qm9sim: " << w << "\n";
        auto m = std::make_unique<Module>();
        m->options = parsed.options;
        modules.push_back(std::move(m));
    }

    // The stop signals and the power-cycle signal are taken by sigwait
    // below; block them before the servers' threads exist so that they
    // inherit the mask.
    sigset_t handledSignals;
    sigemptyset(&handledSignals);
    sigaddset(&handledSignals, SIGINT);
    sigaddset(&handledSignals, SIGTERM);
    sigaddset(&handledSignals, SIGHUP);
    sigaddset(&handledSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &handledSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    for (auto& m : modules) {
        const qm9::sim::SimProgramOptions& options = m->options;
        if (!options.logPath.empty()) {
            m->log.open(options.logPath, std::ios::trunc);
            if (!m->log) {
                std::cerr << "qm9sim: cannot write " << options.logPath << "\n";
                return 2;
            }
        }
        const qm9::sim::SimConfig& c = options.config;
        m->server = std::make_unique<qm9::sim::PtyServer>(c, options.pty);
        if (m->log.is_open()) {
            char head[200];
            std::snprintf(head, sizeof head,
                          "qm9sim: type %d, user area from 0x%08X, start %s, command speed %u bps%s", c.cpuType,
                          qm9::UserAreaStartFor(c.romSizeIndex), qm9::sim::StateName(c.initialState), c.commandBps,
                          c.pacing ? ", pacing" : "");
            m->log << head << std::endl;
            std::ofstream* log = &m->log;
            m->server->setTranscript([log](const std::string& line) { *log << line << std::endl; });
        }
    }
    for (auto& m : modules) {
        std::string error;
        if (!m->server->start(&error)) {
            std::cerr << "qm9sim: " << error << "\n";
            return 1;
        }
        std::cout << "READY " << m->server->path() << std::endl;
    }

    int signalNumber = 0;
    while (sigwait(&handledSignals, &signalNumber) == 0 && signalNumber == SIGUSR1)
        for (auto& m : modules) m->server->powerCycle();
    bool written = true;
    for (auto& m : modules) {
        m->server->stop();
        if (m->log.is_open()) m->log << "qm9sim: stopped by signal " << signalNumber << std::endl;
        written &= WriteResults(*m);
    }
    return written ? 0 : 1;
}
