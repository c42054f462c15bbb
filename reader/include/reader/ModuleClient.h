#pragma once
// The module's own command protocol over a line: identification (model and
// ROM version), the program-mode command that hands the module to its
// loader, the maintenance commands (transmitter, pass-through, EEPROM), and
// the search for a module over the ports.

#include <cstdint>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "link/ModuleLink.h"
#include "settings/DeploymentKeys.h"

namespace qm9 {

// How one command to the module ended, with its evidence: whether it did
// what was asked, whether a sound reply came at all (false: silence, or
// bytes that were no reply), whether bytes came that were not a sound reply
// (asking again may help where silence would not), whether a sound reply
// said no (its status was an error: asking again cannot change that), and
// for the version and model inquiries the nine characters as the module
// sent them.
struct ModuleResult {
    bool ok = false;
    bool answered = false;
    bool broken = false;
    bool refused = false;
    QByteArray text;
};

// How a search for the module ended: whether a module answered (its
// version is then the client's Version()), and why not.
struct SearchResult {
    bool found = false;
    // A module answered the mode setting but not the version inquiry.
    bool versionUnanswered = false;
    // The operator cancelled the port dialog: the main window is closing
    // and nothing may use the module any more.
    bool dialogCancelled = false;
    // The port dialog was confirmed with no port listed.
    bool noPortListed = false;
};

class ModuleClient {
public:
    explicit ModuleClient(ModuleLink& line) : link(line) {}
    ModuleClient(const ModuleClient&) = delete;
    ModuleClient& operator=(const ModuleClient&) = delete;

    ModuleLink& link;

    // Identification and program mode. A version or model that comes is
    // kept (Version(), Model()); one that does not leaves the previous.
    static uint8_t ReaderChecksum(const uint8_t* frame);
    ModuleResult SendModeSet();
    ModuleResult ReadRomVersion(bool logIt);
    ModuleResult ReadModelName(bool logIt);
    // Sends the program-mode code (nothing without the deployment's keys)
    // and leaves the port at the loader's 19200 bps whatever came back:
    // refused when the module said no to the code.
    ModuleResult EnterProgramMode();
    ModuleResult ReceiveStatusReply(int minimum);
    // Waits (on the running stopwatch, up to `timeoutMs`) for a whole reply
    // frame of at least `minimum` bytes at the start of the ring and checks
    // it (reader/ReaderFrame.h): ok when it is there and sound; nothing is
    // consumed. A frame that fails the check, or is whole but shorter than
    // the command needs, is no reply: broken, at once.
    ModuleResult ReceiveFrame(int minimum, uint32_t timeoutMs);

    // Maintenance.
    ModuleResult SendTxOnOff(uint8_t value);
    ModuleResult SendPassThrough(uint8_t command, const uint8_t* payload, int payloadLength, uint8_t* reply,
                                 int& replyLength);
    ModuleResult SendEepromCommand(uint8_t area, uint8_t firstWord, const uint8_t* data, uint8_t count);
    ModuleResult ReadEeprom(uint8_t area, uint8_t firstWord, uint8_t* destination, uint8_t count);
    ModuleResult SendEepromInit(int variant);

    // The search.
    SearchResult ConnectReader(int bpsMode);
    // The start-up check of what `search` found: a module found is asked
    // its model (an unsupported one gets its error box); none found is
    // said in the log and disables the update. In rewrite mode the port
    // counts as found. True when a module answered (or rewrite mode).
    bool CheckReaderFound(const SearchResult& search);
    SearchResult SearchReader(const QStringList& portList);
    SearchResult SearchReaderOnPort(const QString& portName);
    // Rewrite mode: a module left in its loader no longer answers its own
    // protocol, so its port is opened at the module's speed (Settings'
    // BaudRate) without a search. Sets rewrite mode; true when the port
    // opened.
    bool OpenForRewrite(const QString& port);
    SearchResult ProbeReader();
    // Whether a module is in the socket of port `portName`, asked at the
    // module speed of the settings without a line in the log or a wait
    // dialog (a slot polls with it about once a second). The port is closed
    // again; an answer leaves the version in Version().
    enum class Presence { PortMissing, NoAnswer, Answering };
    Presence ProbePresence(const QString& portName);
    // Asks the model name: ok for the supported one, all nine characters
    // as the module sent them (IsSupportedModelName). A module that does
    // not answer is not supported either.
    ModuleResult IsSupportedModel(bool logIt);
    void ShowLastError();

    // What the last check found: a module ready for an update, and why
    // not (the text of its error box or log line).
    bool Found() const { return found_; }
    QString LastError() const { return lastError_; }
    // Takes the module as found (or not) without asking it, for a caller
    // that knows by other means; or as not found for the reason `why`.
    void TakeAsFound(bool found) { found_ = found; }
    void TakeAsNotFound(const QString& why) {
        found_ = false;
        lastError_ = why;
    }
    // Rewrite mode: the module is taken to be in its loader (the port
    // dialog's 再書込み設定, or OpenForRewrite).
    bool InRewriteMode() const { return rewriteMode_; }
    void SetRewriteMode(bool on) { rewriteMode_ = on; }

    // The program-mode code lives here. Deployment secrets: never logged,
    // dumped, shown or written.
    DeploymentKeys Keys;

    // A text as it can be shown: up to its first zero byte (nine characters
    // at most), every byte that is not printable ASCII as \xNN (a device may
    // send bytes a terminal would act on).
    static QString ShownText(const QByteArray& text);
    // The version and model the module last sent, as they can be shown;
    // empty before it sent any.
    QString Version() const { return ShownText(version_); }
    QString Model() const { return ShownText(model_); }
    // The nine characters of the last model reply as they can be shown
    // (non-printable bytes, zero bytes among them, as \xNN); empty when the
    // last model inquiry got no answer.
    QString ModelReplyText() const;
    // The last model inquiry was answered with the supported model.
    bool LastModelSupported() const;

private:
    ModuleResult readText(QByteArray& kept, const QString& logPrefix, bool logIt, bool logTimeout);

    bool found_ = false;
    QString lastError_;
    bool rewriteMode_ = false;
    QByteArray version_;
    QByteArray model_;
    QByteArray modelReply_;  // empty when the last model inquiry got no answer
};

}  // namespace qm9
