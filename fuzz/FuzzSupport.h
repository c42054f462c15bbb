#pragma once
// What the fuzz targets share: a Qt application object, a virtual clock
// (the wait loops run in simulated milliseconds, nothing really sleeps), an
// input reader, and a line whose every wait delivers the fuzzer's bytes
// into the controller's receive ring, a few at a time, as the serial port's
// receive event would while the program waits for a reply.

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/AppCore.h"
#include "app/ModuleSession.h"
#include "platform/PortNames.h"
#include "platform/TickTimer.h"

namespace qm9::fuzz {

// Stops the run with a message: libFuzzer records the input as a crash.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}
#define QM9_FUZZ_CHECK(cond)                  \
    do {                                      \
        if (!(cond)) ::qm9::fuzz::Fail(#cond); \
    } while (0)

// The application object (the serial port and the timers are QObjects) and
// the virtual clock: every sleep advances the tick counter instead. The
// application object lives until the process ends (libFuzzer leaves through
// exit(), past any order of static destructors).
inline void InitProcess(int* argc, char*** argv) {
    static QCoreApplication* app = new QCoreApplication(*argc, *argv);
    (void)app;
    static uint32_t now = 0;
    SetTickSource([] { return now; });
    SetSleepHook([](int ms) { now += static_cast<uint32_t>(ms); });
}

// Reads the fuzzer's bytes front to back; past the end it reads zeros.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
        return v;
    }
    bool flag() { return byte() & 1; }
    // Up to `max` bytes (fewer at the end).
    std::vector<uint8_t> bytes(size_t max) {
        const size_t n = std::min(max, size_ - pos_);
        std::vector<uint8_t> out(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return out;
    }
    std::vector<uint8_t> rest() { return bytes(size_ - pos_); }
    size_t left() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A window that plays the line: each wait of the line delivers the next
// `chunk` bytes of the stream (all of them when chunk is 0).
class LineView : public AppView {
public:
    ModuleSession* controller = nullptr;
    std::vector<uint8_t> stream;
    size_t position = 0;
    size_t chunk = 0;

    void play() {
        if (!controller || position >= stream.size()) return;
        const size_t n = chunk ? std::min(chunk, stream.size() - position) : stream.size() - position;
        controller->link.RxDeliver(stream.data() + position, static_cast<int>(n));
        position += n;
    }
    void setGauge(int percent) override { QM9_FUZZ_CHECK(percent >= 0 && percent <= 100); }
};

// Keys of the fuzzers' own making (not any deployment's).
inline DeploymentKeys FuzzKeys() {
    DeploymentKeys k;
    const char code[] = "271828182";
    const char first[] = "FZ1D-CODE-ONE-@1";
    const char second[] = "FZ2D-CODE-TWO-@2";
    std::copy_n(code, 9, k.ProgramModeCode.begin());
    std::copy_n(first, 16, k.FirstIdCode.begin());
    std::copy_n(second, 16, k.SecondIdCode.begin());
    k.loaded = true;
    return k;
}

// True when `needle` occurs in `hay`.
inline bool Contains(const std::vector<uint8_t>& hay, const uint8_t* needle, size_t n) {
    return std::search(hay.begin(), hay.end(), needle, needle + n) != hay.end();
}

// A log panel that checks every line as it is written: no key may appear,
// as text or as a byte dump, unless the fuzzer itself fed those bytes in (a
// module may send anything back, and the receive dump shows it).
class KeyScanLog : public LogSink {
public:
    DeploymentKeys keys = FuzzKeys();
    const std::vector<uint8_t>* fed = nullptr;

    void append(const QString& line) override {
        ++count_;
        check(line, keys.ProgramModeCode.data(), keys.ProgramModeCode.size());
        check(line, keys.FirstIdCode.data(), keys.FirstIdCode.size());
        check(line, keys.SecondIdCode.data(), keys.SecondIdCode.size());
    }
    int lineCount() const override { return count_; }
    void clear() override { count_ = 0; }

private:
    void check(const QString& line, const uint8_t* key, size_t n) {
        if (fed && Contains(*fed, key, n)) return;
        const QString text = QString::fromLatin1(reinterpret_cast<const char*>(key), static_cast<int>(n));
        const QString dump = ByteDump(key, static_cast<int>(n)).trimmed();
        if (line.contains(text) || line.contains(dump)) Fail("a key appears in the log");
    }
    int count_ = 0;
};

// The main window's core on a line played by the fuzzer: keys of the
// fuzzers' own, every port it might open one that does not exist.
struct LineWorld {
    LineView view;
    KeyScanLog log;
    std::unique_ptr<AppCore> app;

    LineWorld() {
        app = std::make_unique<AppCore>(&view, &log);
        app->options().showSent = 1;
        app->options().showReceived = 1;
        app->ApplyDisplayFlags();
        app->session().UseKeys(log.keys);
        const QString noPort = QStringLiteral("/nonexistent/qm9-fuzz-port");
        app->settings().port = noPort;
        app->session().link.Line->setPortName(noPort);
        view.controller = &app->session();
        app->session().link.Line->setWhileWaiting([this] { view.play(); });
    }
    // The ring empty, and `stream` on the line from the next wait on.
    void Play(std::vector<uint8_t> stream, size_t chunk) {
        app->session().link.RxFlush();
        view.stream = std::move(stream);
        view.position = 0;
        view.chunk = chunk;
        log.fed = &view.stream;
    }
};

// The ring never counts more than it can hold, and every byte it counts
// can be looked at (the sanitizer sees a read outside the ring).
inline void CheckRing(ModuleSession& c) {
    const int available = c.link.RxAvailable();
    QM9_FUZZ_CHECK(available >= 0 && available < ModuleLink::kRingSize);
    if (available > 0) (void)c.link.RxPeek(available - 1);
}

}  // namespace qm9::fuzz

// Each fuzz target is one translation unit that includes this header once.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qm9::fuzz::InitProcess(argc, argv);
    return 0;
}
