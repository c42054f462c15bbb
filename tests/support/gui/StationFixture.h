#pragma once
// The station window under test, offscreen: each slot joined in process to
// a socket of a fixture that simulated modules are put into and taken out
// of, on the virtual clock; the operator's scanner, buttons and answers.

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTranslator>

#include "gui/StationWindow.h"
#include "tests/support/ProgramRuns.h"
#include "tests/support/SimLink.h"
#include "tests/support/TestPaths.h"
#include "tests/support/gui/GuiDriver.h"
#include "tests/support/gui/StationSockets.h"

namespace qm9::test {

using gui::StationConfig;
using gui::StationWindow;

inline bool WaitFor(const std::function<bool()>& condition, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.hasExpired(ms)) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

class Station : public ::testing::Test {
protected:
    // The station's texts as an English-speaking technician reads them.
    Station() {
        if (english.load(QStringLiteral(":/i18n/qm9update_en"))) QCoreApplication::installTranslator(&english);
    }
    ~Station() override { QCoreApplication::removeTranslator(&english); }

    // A window of `count` slots (A, B, ...), each on its own socket; on the
    // virtual clock unless `realTime`.
    void Open(int count, bool automatic = true, bool realTime = false) {
        if (!realTime) clock.emplace();
        for (int i = 0; i < count; ++i) {
            sockets.push_back(std::make_unique<Socket>());
            terminals.push_back(std::make_unique<Terminal>());
            ASSERT_FALSE(terminals.back()->path().isEmpty());
        }
        config.name = QStringLiteral("line-1");
        config.records = {records()};
        config.automatic = automatic;
        for (int i = 0; i < count; ++i)
            config.slotList.append({QString(QChar(u'A' + i)), terminals[static_cast<size_t>(i)]->path()});
        if (configure) configure(config);
        MakeWindow();
    }
    // The window again, on the same sockets (a restart of the program).
    void Reopen() {
        CloseWindow();
        MakeWindow();
    }
    void MakeWindow() {
        StationWindow::Setup setup;
        setup.settingsPath = scratch.filePath("station.ini");
        setup.programSettingsPath = scratch.filePath("qm9update.ini");
        setup.config = config;
        setup.keysFile = test::TestKeysFile();
        setup.links = [this](int slot) -> std::unique_ptr<ByteLink> {
            return std::make_unique<SocketLink>(*sockets[static_cast<size_t>(slot)]);
        };
        window = std::make_unique<StationWindow>(std::move(setup));
        test::ShowActive(window.get());
    }
    void CloseWindow() {
        if (!window) return;
        window->cutShort();
        for (auto& socket : sockets) socket->release();
        window.reset();
    }
    void TearDown() override { CloseWindow(); }
    // Answers the stop question with the button `button`.
    void AnswerStop(const char* button) {
        op.on("StopQuestion", [this, button](QDialog& d) {
            questions << d.findChild<QLabel*>("StopText")->text();
            return test::Click(d, button);
        });
    }

    QString records() const { return scratch.filePath("units.jsonl"); }
    std::vector<QJsonObject> Records() const {
        return QFile::exists(records()) ? test::ReadRecord(records()) : std::vector<QJsonObject>{};
    }
    QWidget* Tile(int slot) const { return window->findChild<QWidget*>(QStringLiteral("SlotTile%1").arg(slot + 1)); }
    template <typename T = QLabel>
    T* Part(int slot, const char* name) const {
        return Tile(slot)->findChild<T*>(QLatin1String(name));
    }
    QString Text(int slot, const char* name) const { return Part(slot, name)->text(); }
    bool StateIs(int slot, const QString& state) const { return Text(slot, "SlotState") == state; }
    // Waits until slot `slot` shows `state` (and `verdict`, when given).
    void Expect(int slot, const char* state, const char* verdict = nullptr) {
        const bool shown = WaitFor([&] {
            return StateIs(slot, QLatin1String(state)) && (!verdict || Text(slot, "SlotVerdict") == QLatin1String(verdict));
        });
        EXPECT_TRUE(shown) << "slot " << slot << ": " << Text(slot, "SlotState").toStdString() << " "
                           << Text(slot, "SlotVerdict").toStdString() << " / "
                           << Part<QWidget>(slot, "SlotLog")->property("plainText").toString().toStdString();
    }
    // Lets every slot poll a good many times.
    void LetTimePass(uint32_t ms = 20000) {
        const uint32_t until = clock->now() + ms;
        EXPECT_TRUE(WaitFor([&] { return clock->now() >= until; }));
        // What the slots said meanwhile is shown.
        test::Pump();
    }
    void Scan(int slot, const QString& id) {
        auto* field = Part<QLineEdit>(slot, "SlotScanner");
        field->setFocus();
        for (const QChar c : id) test::PressKey(field, c.unicode());
        field->setText(id);  // the offscreen platform has no keyboard layout to type with
        test::PressKey(field, Qt::Key_Return);
    }
    QColor VerdictColour(int slot) const { return Part(slot, "SlotVerdict")->palette().color(QPalette::WindowText); }

    QTranslator english;
    QTemporaryDir scratch;
    // The station's configuration (Open fills it, `configure` changes it).
    StationConfig config;
    std::function<void(StationConfig&)> configure;
    QStringList questions;  // the stop questions asked
    std::optional<sim::VirtualClock> clock;
    std::vector<std::unique_ptr<Socket>> sockets;
    std::vector<std::unique_ptr<Terminal>> terminals;
    std::unique_ptr<StationWindow> window;
    OperatorScript op;
};

inline const char* const kWaiting = "waiting for a module";
inline const char* const kVerdict = "verdict";
inline const char* const kTakeOut = "take the module out";

}  // namespace qm9::test
