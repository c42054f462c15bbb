#pragma once
// Narrow interfaces between the core and its front ends. The desktop program
// implements them with widgets, qm9cli with standard output and error, the
// tests in memory. The core contains no widget code.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace qm9 {

// The log panel: append a line, count lines, clear.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void append(const QString& line) = 0;
    virtual int lineCount() const = 0;
    virtual void clear() = 0;
};

// What the start-up port dialog is filled with and what it hands back.
struct PortDialogModel {
    QString caption;                 // set before showing
    QStringList ports;               // list box items, sorted as text
    int selected = -1;               // selected list item
    QString shownPort = "COM11";     // static text above the list
    QStringList writeSpeeds;         // write-speed box items
    int writeSpeedIndex = 0;
    int comSpeedIndex = 1;           // hidden speed radio group
    bool autoCheck = false;          // "Auto Check"
    bool autoCheckEnabled = true;
};

// Everything the connection announces to, or asks of, the program around
// it. A front end overrides what it shows; the defaults do nothing, so a
// tool or a test implements only what it looks at. Nothing here is needed
// for the exchanges themselves: the line waits for its bytes itself.
class ControllerHost {
public:
    virtual ~ControllerHost() = default;
    // Plain message box (OpenPort, the range message of the file loaders).
    virtual void showMessage(const QString&) {}
    // Error box with one button (ShowLastError).
    virtual void showError(const QString&) {}
    // The main window's progress gauge, 0..100.
    virtual void setGauge(int) {}
    // Progress of long work in bytes (done of total), for front ends that
    // draw a rate.
    virtual void progressBytes(qint64, qint64) {}
    // The main window's status-bar text.
    virtual void setStatusText(const QString&) {}
    // The address of the block being written or compared ("FFFC0000");
    // empty between stages.
    virtual void setBlockAddress(const QString&) {}
    // Start-up port dialog. Returns true when confirmed with "Open"; the
    // rewrite-mode dialog reached from it puts the session in rewrite mode.
    // Without a dialog there is no choice: cancelled.
    virtual bool choosePort(PortDialogModel&) { return false; }
    // Wait dialog of a module search.
    virtual void beginSearchWait(const QString&, const QString&) {}
    virtual void setSearchWaitLabel(const QString&) {}
    virtual void endSearchWait() {}
    // The main window's update commands (tool button and firmware menu).
    virtual void disableUpdateCommands() {}
    // Close the main window (port dialog cancelled at start-up).
    virtual void closeMainWindow() {}
};

// A host that shows nothing; handy for tools and tests.
class NullHost : public ControllerHost {};

// A log panel held in memory.
class MemoryLog : public LogSink {
public:
    void append(const QString& line) override { lines.append(line); }
    int lineCount() const override { return static_cast<int>(lines.size()); }
    void clear() override { lines.clear(); }
    QStringList lines;
};

}  // namespace qm9
