/*
 * Lets a test run the core without a window: calls that would change the screen are stored in
 * public fields, and questions to the operator are answered from fields the test sets beforehand.
 * Progress dialogs write to one string list owned by the view, so the order of calls can be
 * compared as text. A few calls, such as the search wait and the status text, leave no trace.
 */
#pragma once
// An AppView held in memory: records what the core asked of the window.

#include <QStringList>

#include "app/AppCore.h"

namespace qm9::test {

class MemoryProgressDialog : public ProgressDialog {
public:
    explicit MemoryProgressDialog(QStringList* events) : events_(events) {}
    // The flag is logged as a number, so enabling gives ok:1 and disabling ok:0.
    void setOkEnabled(bool on) override { ev(QStringLiteral("ok:%1").arg(on)); }
    void setEnabled(bool on) override { ev(QStringLiteral("enabled:%1").arg(on)); }
    void setHeadline(const QString& t) override { ev(QStringLiteral("label1:") + t); }
    void setSubline(const QString& t) override { ev(QStringLiteral("label2:") + t); }
    void setHeadlineSize(int p) override { ev(QStringLiteral("font:%1").arg(p)); }
    void setHeadlineColour(Colour c) override {
        // Any colour other than blue and red is logged as default.
        ev(QStringLiteral("colour:") + (c == Colour::Blue ? "blue" : c == Colour::Red ? "red" : "default"));
    }
    void showModeless() override { ev(QStringLiteral("show")); }
    void bringToFront() override { ev(QStringLiteral("front")); }
    void closeDialog() override { ev(QStringLiteral("close")); }

private:
    void ev(const QString& e) {
        // With a null list the dialog accepts every call and records nothing.
        if (events_) events_->append(e);
    }
    QStringList* events_;
};

class MemoryView : public AppView {
public:
    MemoryLog log;
    QStringList messages;  // message boxes and error boxes, in order
    QStringList errors;    // error boxes only
    QStringList titles;    // every stage title shown
    // Shared by all dialogs of this view and never cleared here; entries do not say which dialog
    // wrote them.
    QStringList dialogEvents;
    QStringList sounds;
    QString address;  // the block address last shown
    int gauge = 0;
    bool mainEnabled = true;
    bool updateCommandsEnabled = true;
    bool closed = false;
    int dialogsCreated = 0;
    // The port dialog: what the operator does.
    bool confirmPortDialog = true;
    QString choosePortName;   // select this item when not empty
    bool chooseAutoCheck = false;
    // Any negative value leaves the mode alone; 0 or more takes effect only when core is set too.
    int setRewriteMode = -1;  // 0/1: act as if the rewrite dialog set it
    PortDialogModel lastPortDialog;
    AppCore* core = nullptr;

    void showMessage(const QString& t) override { messages.append(t); }
    void showError(const QString& t) override {
        // An error goes into both lists, so messages keeps the overall order.
        messages.append(t);
        errors.append(t);
    }
    void setGauge(int p) override { gauge = p; }
    void setStatusText(const QString&) override {}
    bool choosePort(PortDialogModel& m) override;
    void beginSearchWait(const QString&, const QString&) override {}
    void setSearchWaitLabel(const QString&) override {}
    void endSearchWait() override {}
    void disableUpdateCommands() override { updateCommandsEnabled = false; }
    void closeMainWindow() override { closed = true; }
    void setTitle(const QString& t) override { titles.append(t); }
    void setBlockAddress(const QString& a) override { address = a; }
    void setMainEnabled(bool on) override { mainEnabled = on; }
    void setUpdateCommandsEnabled(bool on) override { updateCommandsEnabled = on; }
    std::unique_ptr<ProgressDialog> createProgressDialog() override {
        ++dialogsCreated;
        // The dialog keeps a pointer to dialogEvents, so it must not be used after this view is
        // gone.
        return std::make_unique<MemoryProgressDialog>(&dialogEvents);
    }
    void playSound(bool success) override { sounds.append(success ? "success" : "failure"); }
    void bringToFront() override {}
};

}  // namespace qm9::test
