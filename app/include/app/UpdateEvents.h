#pragma once
// What the core announces to a front end and asks of it while it works with
// a module: everything of ControllerHost (messages, progress, questions,
// the search's wait), and of an update the stage title, the block address,
// the progress dialog, the verdict and its sound. Every method has a
// default that shows nothing, so a front end overrides what it shows.

#include <memory>

#include <QString>

#include "app/UpdateResult.h"
#include "boot/BootClient.h"
#include "platform/FrontEnd.h"

namespace qm9 {

// The update's progress and verdict dialog: a headline (the stage, then OK
// or NG in large coloured letters) and a line below it. The defaults show
// nothing: a front end without a window keeps them.
class ProgressDialog {
public:
    enum class Colour { Default, Blue, Red };
    virtual ~ProgressDialog() = default;
    virtual void setOkEnabled(bool) {}
    virtual void setEnabled(bool) {}
    virtual void setHeadline(const QString&) {}
    virtual void setSubline(const QString&) {}
    virtual void setHeadlineSize(int) {}
    virtual void setHeadlineColour(Colour) {}
    virtual void showModeless() {}
    virtual void bringToFront() {}
    // Keeps the verdict in view until the operator has acknowledged it.
    // Front ends without an operator at a window (qm9cli, tests in memory)
    // return at once: their verdict is the result line.
    virtual void waitForAcknowledgement() {}
    // Close and release.
    virtual void closeDialog() {}
};

// What a front end shows of an update, beyond ControllerHost: the stage
// title, the block address, the progress dialog, sounds. The defaults show
// nothing.
class AppView : public ControllerHost {
public:
    virtual void setTitle(const QString&) {}                    // the stage's title
    virtual void setMainEnabled(bool) {}                        // the whole window
    virtual void setUpdateCommandsEnabled(bool) {}              // the update button and menu
    virtual std::unique_ptr<ProgressDialog> createProgressDialog() {
        return std::make_unique<ProgressDialog>();
    }
    virtual void playSound(bool) {}                             // asynchronous
    virtual void bringToFront() {}
    // A line of the program's own beyond the specified log texts (the
    // image's identity). A front end that keeps such lines apart from the
    // log takes it and returns true; otherwise it goes to the log.
    virtual bool note(const QString&) { return false; }
    // Events of an update for front ends that follow it: the step it
    // enters, and its result once the verdict is announced.
    virtual void stage(UpdateStep) {}
    virtual void verdict(const UpdateResult&) {}
};

// A line of the program's own (not a specified log text): where the front
// end keeps such lines (events.note()), else in the link's log, always shown.
void Note(ModuleLink& link, AppView& events, const QString& text);

}  // namespace qm9
