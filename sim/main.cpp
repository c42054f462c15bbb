// qm9sim: the simulated QM9 module on a pseudo-terminal.
//
// Prints "READY <path>" once the terminal is served, serves until SIGINT,
// SIGTERM or SIGHUP, then removes its link and writes the files asked for.
// SIGUSR1 switches the module off and on again. --modules N serves N
// modules, each on its own terminal with its own READY line. Modules are
// put into their sockets and taken out by lines on the --control FIFO
// (each answered on standard output) and by SIGUSR2.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

// The control FIFO: created at start-up (mode 0600), read line by line,
// removed on the way out. It is held open for writing too, so that a
// writer closing it never ends the reading.
class ControlFifo {
public:
    ~ControlFifo() {
        if (fd_ < 0) return;
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    bool open(const std::string& path, std::string& error) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            // A FIFO of this user left by a simulator that was killed is taken over.
            if (!S_ISFIFO(st.st_mode) || st.st_uid != ::getuid()) {
                error = path + ": exists and is not a FIFO of this user";
                return false;
            }
        } else if (::mkfifo(path.c_str(), 0600) != 0) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        path_ = path;
        return true;
    }
    int fd() const { return fd_; }
    // The whole lines written since the last call; a line longer than any
    // command is dropped.
    std::vector<std::string> takeLines() {
        std::vector<std::string> lines;
        char buffer[512];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] == '\n') {
                    if (!overlong_) lines.push_back(pending_);
                    pending_.clear();
                    overlong_ = false;
                } else if (pending_.size() < kMaxLine) {
                    pending_ += buffer[i];
                } else {
                    overlong_ = true;
                }
            }
        }
        return lines;
    }

private:
    static constexpr size_t kMaxLine = 80;
    int fd_ = -1;
    std::string path_;
    std::string pending_;
    bool overlong_ = false;
};

// Carries out a control line and answers it on standard output.
void Control(const std::string& line, std::vector<std::unique_ptr<Module>>& modules) {
    std::string shown;
    for (char c : line)
        if (c >= 0x20 && c < 0x7F) shown += c;
    const qm9::sim::ControlCommand c = qm9::sim::ParseControlLine(line, static_cast<int>(modules.size()));
    if (!c.ok) {
        std::cout << "ERROR " << shown << ": " << c.error << std::endl;
        return;
    }
    for (size_t k = 0; k < modules.size(); ++k)
        if (c.module == 0 || static_cast<size_t>(c.module) == k + 1) {
            qm9::sim::PtyServer& server = *modules[k]->server;
            if (c.insert) server.insertModule(c.commandBps);
            else if (c.drop) server.dropContacts(c.dropMs);
            else server.removeModule();
        }
    std::cout << "OK " << shown << std::endl;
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
    sigaddset(&handledSignals, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &handledSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    const int signalFd = ::signalfd(-1, &handledSignals, SFD_CLOEXEC);
    if (signalFd < 0) {
        std::cerr << "qm9sim: signalfd: " << std::strerror(errno) << "\n";
        return 1;
    }

    ControlFifo control;
    if (!split.control.empty()) {
        std::string error;
        if (!control.open(split.control, error)) {
            std::cerr << "qm9sim: --control " << error << "\n";
            return 1;
        }
    }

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
    while (signalNumber == 0) {
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {control.fd(), POLLIN, 0}};
        if (::poll(fds, control.fd() >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A signal sent before a control line is written is carried out before it.
        signalfd_siginfo info {};
        if ((fds[0].revents & POLLIN) && ::read(signalFd, &info, sizeof info) == sizeof info) {
            const int received = static_cast<int>(info.ssi_signo);
            if (received == SIGUSR1) {
                for (auto& m : modules) m->server->powerCycle();
            } else if (received == SIGUSR2) {
                for (size_t k = 0; k < modules.size(); ++k) {
                    const bool removed = modules[k]->server->removeModule();
                    if (!removed) modules[k]->server->insertModule();
                    std::cout << "OK " << (removed ? "remove " : "insert ") << k + 1 << std::endl;
                }
            } else {
                signalNumber = received;
                break;
            }
        }
        if (fds[1].revents & POLLIN)
            for (const std::string& line : control.takeLines())
                if (line.find_first_not_of(" \t\r") != std::string::npos) Control(line, modules);
    }
    bool written = true;
    for (auto& m : modules) {
        m->server->stop();
        if (m->log.is_open()) m->log << "qm9sim: stopped by signal " << signalNumber << std::endl;
        written &= WriteResults(*m);
    }
    return written ? 0 : 1;
}
