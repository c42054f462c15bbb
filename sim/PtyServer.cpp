/*
 * Puts a SimDevice behind a pseudo-terminal, so that a host program can open the slave side as if
 * it were a serial port. start() makes the terminal and its link and starts run(), the thread that
 * takes in host bytes, opens and closes, hands them to the device and writes its answers to the
 * master when they fall due. mutex_ guards the device, the contact state and the transcript sink,
 * which callers on other threads also reach; the running thread alone handles the queue. Every
 * change of module power raises powerEpoch_, by which the thread recognises and discards answers
 * given before the change.
 */
#include "sim/PtyServer.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/PtySpeed.h"

namespace qm9::sim {

namespace {

// Reads errno, so call it straight after the failing call.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Resetting to -1 lets stop() run again without closing a number that has since been reused.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Links named qm9sim-<pid>[-<n>] whose process has gone point at terminals
// that may since belong to someone else: remove them.
void RemoveStaleLinks(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.rfind("qm9sim-", 0) != 0) continue;
        // strtol stops at the second dash, so "qm9sim-812-3" gives 812; a name without a number
        // gives 0 and is removed.
        const long pid = std::strtol(name.c_str() + 7, nullptr, 10);
        // Signal 0 only tests for existence. Any error other than ESRCH, such as EPERM for another
        // user's process, means the process may still live, so its link stays.
        if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
            ::unlink((folder + "/" + name).c_str());
    }
    ::closedir(dir);
}

// Gives an empty string when the path is missing or not a link. readlink() adds no terminator,
// hence the explicit length.
std::string ReadLink(const std::string& path) {
    char target[256];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

}  // namespace

// The settings are read back from device_ because config has been moved from. configuredBps_ keeps
// the original speed for insertModule(0), even after a module with another speed was put in.
PtyServer::PtyServer(SimConfig config, PtyOptions options)
    : device_(std::move(config)),
      options_(std::move(options)),
      pacing_(device_.config().pacing),
      configuredBps_(device_.config().commandBps),
      present_(options_.moduleInserted) {}

PtyServer::~PtyServer() { stop(); }

std::string PtyServer::DefaultLinkFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return std::string(runtime) + "/qm9sim";
    return "/tmp/qm9sim-" + std::to_string(::getuid());
}

bool PtyServer::start(std::string* error) {
    std::string failure;
    // Every failure leaves through here, so that stop() releases what was opened before it.
    const auto fail = [&](const std::string& why) {
        if (error) *error = why;
        stop();
        return false;
    };
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) return fail(SystemError("posix_openpt"));
    char name[128];
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0)
        return fail(SystemError("pseudo-terminal set-up"));
    slave_ = name;
    // Holding the slave open ourselves keeps the master from reporting a hang-up whenever the last
    // host closes its side.
    ownSlave_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ownSlave_ < 0) return fail(SystemError("open " + slave_));
    // Raw mode matters before any host arrives: with echo on, the device's own answers would come
    // back on the master as if the host had sent them.
    struct termios raw {};
    ::tcgetattr(ownSlave_, &raw);
    ::cfmakeraw(&raw);
    ::cfsetspeed(&raw, B19200);
    ::tcsetattr(ownSlave_, TCSANOW, &raw);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

    // Opens and closes of the slave after this point are the hosts'.
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0 || ::inotify_add_watch(inotify_, slave_.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        // ppoll() skips a negative descriptor, so onHostEvents() is then not called and openers_
        // stays at 1.
        CloseFd(inotify_);
        openers_ = 1;  // cannot tell: behave as if a host were always there
    }
    // stop() writes to this to get the thread out of a ppoll() that has no timeout.
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) return fail(SystemError("eventfd"));
    if (!publishLink(&failure)) return fail(failure);
    // Both times must be set before the thread exists, as it reads them without a lock; started_
    // is the zero of the transcript stamps.
    started_ = Clock::now();
    lineFree_ = started_;
    thread_ = std::thread(&PtyServer::run, this);
    return true;
}

// The thread is joined first, because it uses the descriptors and the queue released below.
void PtyServer::stop() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
    // Removed only while it still points at our terminal: another server may have put its own link
    // at the same path.
    if (!link_.empty() && ReadLink(link_) == slave_) ::unlink(link_.c_str());
    link_.clear();
    CloseFd(wake_);
    CloseFd(inotify_);
    CloseFd(ownSlave_);
    CloseFd(master_);
    queue_.clear();
}

bool PtyServer::publishLink(std::string* error) {
    if (!options_.publishLink) return true;
    std::string path = options_.linkPath;
    struct stat st {};
    if (path.empty()) {
        const std::string folder = DefaultLinkFolder();
        ::mkdir(folder.c_str(), 0700);
        // mkdir() may fail simply because the folder exists, so this test decides. lstat() does
        // not follow links, so a link to a folder is refused too.
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
            *error = folder + ": not a folder of this user";
            return false;
        }
        RemoveStaleLinks(folder);
        // Counts across all servers of the process: the first link is qm9sim-<pid>, the second
        // qm9sim-<pid>-2.
        static std::atomic<int> serial{0};
        const int n = ++serial;
        path = folder + "/qm9sim-" + std::to_string(::getpid());
        if (n > 1) {
            path += '-';
            path += std::to_string(n);
        }
    }
    // symlink() does not replace an existing entry, so an old link has to go first; a file or
    // folder is left alone and reported.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            *error = path + ": exists and is not a link";
            return false;
        }
        ::unlink(path.c_str());
    }
    if (::symlink(slave_.c_str(), path.c_str()) != 0) {
        *error = SystemError("link " + path);
        return false;
    }
    // Set only once the link exists, since stop() takes it as ours to remove.
    link_ = path;
    return true;
}

SimStats PtyServer::stats() {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_.stats();
}

std::string PtyServer::statsJson() {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_.statsJson();
}

// Call with mutex_ held. No timer ends a drop-out: the first call after contactsBack_ powers the
// module up, so the transcript shows the time of that call.
bool PtyServer::inContact() {
    if (dropped_ && Clock::now() >= contactsBack_) {
        dropped_ = false;
        present_ = true;
        device_.powerCycle();
        ++powerEpoch_;
        log("the contacts are back: the module powers up");
    }
    return present_;
}

// Returns false without a module in contact, which includes a drop-out still running: a second
// call does not prolong the first.
bool PtyServer::dropContacts(int ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!inContact()) return false;
    present_ = false;
    dropped_ = true;
    contactsBack_ = Clock::now() + std::chrono::milliseconds(ms);
    ++powerEpoch_;
    log("the module's contacts dropped out");
    return true;
}

void PtyServer::powerCycle() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!inContact()) return;
    device_.powerCycle();
    ++powerEpoch_;
}

bool PtyServer::insertModule(uint32_t commandBps) {
    std::lock_guard<std::mutex> lock(mutex_);
    // During a drop-out the module is still in the socket, so there is no room for another.
    if (inContact() || dropped_) return false;
    SimConfig config = device_.config();
    config.commandBps = commandBps > 0 ? commandBps : configuredBps_;
    SimDevice fresh(config);
    device_ = std::move(fresh);
    // The new device has not been given the transcript callback yet.
    if (sink_) device_.setTranscript([this](const std::string& line) { log(line); });
    present_ = true;
    ++powerEpoch_;
    log("a module was put in");
    return true;
}

bool PtyServer::removeModule() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!inContact() && !dropped_) return false;
    present_ = false;
    // Without this, inContact() would bring the removed module back once contactsBack_ had passed.
    dropped_ = false;
    ++powerEpoch_;
    log("the module was taken out");
    return true;
}

bool PtyServer::modulePresent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return inContact();
}

// Runs on the server thread. powerEpoch_ can be read without the lock; lineFree_ is reset so that
// discarded answers do not delay the next one.
void PtyServer::dropAnswersOfEarlierPower() {
    const uint64_t epoch = powerEpoch_.load();
    if (epoch == queueEpoch_) return;
    queue_.clear();
    queueEpoch_ = epoch;
    lineFree_ = Clock::now();
}

// The sink is called with mutex_ held, so it must not call the public methods that lock it: that
// would deadlock. An empty function turns the transcript off.
void PtyServer::setTranscript(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = std::move(sink);
    if (sink_) device_.setTranscript([this](const std::string& line) { log(line); });
    else device_.setTranscript(nullptr);
}

// Called with mutex_ held.
void PtyServer::log(const std::string& line) {
    if (!sink_) return;
    char stamp[24];
    std::snprintf(stamp, sizeof stamp, "[%9.3f] ",
                  std::chrono::duration<double>(Clock::now() - started_).count());
    sink_(stamp + line);
}

void PtyServer::run() {
    // Timed wake-ups as exact as the kernel allows: the default slack of
    // 50 us would make every paced answer that much late.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    bool blocked = false;  // the host is not reading: wait until the master takes bytes again
    for (;;) {
        const auto now = Clock::now();
        // Wake exactly when the next answer is due: a timeout rounded up to
        // whole milliseconds would make every paced answer late.
        timespec timeout{0, 0};
        const timespec* wait = nullptr;  // none: until something happens
        bool wantWrite = false;
        if (!queue_.empty()) {
            if (queue_.front().due > now) {
                // Rounded up, so that the thread does not wake just before the answer is due and
                // go round once more.
                const auto ns = std::chrono::ceil<std::chrono::nanoseconds>(queue_.front().due - now).count();
                timeout = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
                wait = &timeout;
            } else if (blocked) {
                // No timeout here: POLLOUT ends the wait once the host has read something.
                wantWrite = true;
            } else {
                // The zero timeout still lets ppoll() report waiting events, so a close or a new
                // request is handled before the answer goes out.
                wait = &timeout;
            }
        }
        pollfd fds[3] = {{wake_, POLLIN, 0},
                         {inotify_, POLLIN, 0},
                         {master_, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0}};
        // After EINTR the revents are still zero, and the loop just goes on to the flush.
        if (::ppoll(fds, 3, wait, nullptr) < 0 && errno != EINTR) break;
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) onHostEvents();
        if (fds[2].revents & POLLIN) onHostBytes();
        if ((fds[2].revents & (POLLHUP | POLLERR)) && !(fds[2].revents & POLLIN))
            ::usleep(10000);  // not expected while our own slave is open; never spin
        blocked = false;
        dropAnswersOfEarlierPower();
        const auto flush = Clock::now();
        while (!queue_.empty() && queue_.front().due <= flush) {
            Pending& p = queue_.front();
            if (openers_.load() == 0) {  // nobody listens: the bytes are lost on the line
                queue_.pop_front();
                continue;
            }
            const ssize_t n = ::write(master_, p.bytes.data(), p.bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                // On EAGAIN the answer stays at the front for the next try; after any other error
                // it is dropped, so that it cannot hold up the queue.
                blocked = errno == EAGAIN;
                if (!blocked) queue_.pop_front();
                break;
            }
            // After a partial write the rest keeps its place and due time.
            p.bytes.erase(p.bytes.begin(), p.bytes.begin() + n);
            if (p.bytes.empty()) queue_.pop_front();
        }
    }
}

void PtyServer::onHostEvents() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            // One read can return several events, each followed by a name of e->len bytes.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->mask & IN_OPEN) {
                // Only the step from none to one counts as the host opening the port; a second
                // program opening it changes just the count.
                if (openers_++ > 0) continue;
                std::vector<Output> out;
                uint64_t epoch = 0;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    log("host opened the port");
                    if (inContact()) device_.hostOpened();
                    out = device_.takeOutput();
                    // Taken under the same lock as the output, so schedule() can tell whether the
                    // power changed in between.
                    epoch = powerEpoch_.load();
                }
                schedule(std::move(out), true, Clock::now(), epoch);
            } else if ((e->mask & IN_CLOSE) && openers_.load() > 0 && --openers_ == 0) {
                // A closed port forgets what it had not read.
                ::tcflush(ownSlave_, TCIFLUSH);
                // Answers meant for the old session must not reach the next program that opens the
                // port.
                queue_.clear();
                std::lock_guard<std::mutex> lock(mutex_);
                log("host closed the port");
            }
        }
    }
}

void PtyServer::onHostBytes() {
    uint8_t buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return;
    const auto arrived = Clock::now();
    // The host's current setting, or 0 if it cannot be read.
    const uint32_t bps = PtyLineSpeed(master_);
    std::vector<Output> out;
    uint64_t epoch = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!inContact()) return;  // an empty socket: nobody listens
        device_.receive(buffer, static_cast<size_t>(n), bps);
        out = device_.takeOutput();
        epoch = powerEpoch_.load();
    }
    schedule(std::move(out), false, arrived, epoch);
}

// With pacing off, only output with honourDelay keeps its delay; answers to requests go out at
// once.
void PtyServer::schedule(std::vector<Output> outputs, bool honourDelay, Clock::time_point arrived, uint64_t epoch) {
    dropAnswersOfEarlierPower();
    if (epoch != queueEpoch_) return;  // the device was switched off after answering
        const auto seconds = [](double s) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    };
    for (Output& o : outputs) {
        if (pacing_) {
            // The answer starts after the request's wire time and the
            // operation, once the line is free, and is delivered whole.
            const auto start = std::max(arrived + seconds(o.delaySeconds), lineFree_);
            // Two answers to a request at 0 ms, each with 5 ms delay and 10 ms on the wire: the
            // first is due at 15 ms, the second starts then and is due at 25 ms.
            lineFree_ = start + seconds(o.wireSeconds());
            enqueue(std::move(o.bytes), start, lineFree_);
        } else {
            const auto at = honourDelay ? arrived + seconds(o.delaySeconds) : arrived;
            enqueue(std::move(o.bytes), at, at);
        }
    }
}

void PtyServer::enqueue(std::vector<uint8_t> bytes, Clock::time_point start, Clock::time_point end) {
    // Keeps due times from running backwards, since run() looks only at the front of the queue.
    const auto after = [this](Clock::time_point due) { return queue_.empty() ? due : std::max(due, queue_.back().due); };
    const size_t buffer = options_.adapterBufferBytes;
    if (options_.adapterLatencySeconds <= 0 || buffer == 0 || bytes.empty()) {
        queue_.push_back({std::move(bytes), after(end)});
        return;
    }
    // Each full buffer goes to the host once its last byte is in; the
    // rest waits for the latency timer after the answer's last byte.
    const size_t size = bytes.size();
    size_t at = 0;
    for (; size - at >= buffer; at += buffer) {
        // Bytes are spread evenly over the answer's time. With 130 bytes in 13 ms and a 62-byte
        // buffer, chunks are due at 6.2 and 12.4 ms, and the last 6 bytes at 13 ms plus the
        // latency.
        const auto due = start + (end - start) * static_cast<Clock::rep>(at + buffer) / static_cast<Clock::rep>(size);
        queue_.push_back({std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(at),
                                               bytes.begin() + static_cast<ptrdiff_t>(at + buffer)),
                          after(due)});
    }
    // An answer that fills its last buffer exactly leaves no rest and does not wait for the
    // latency timer.
    if (at < size) {
        const auto latency = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(options_.adapterLatencySeconds));
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(at));
        queue_.push_back({std::move(bytes), after(end + latency)});
    }
}

}  // namespace qm9::sim
