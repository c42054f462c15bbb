#pragma once
// The module's own command protocol over a line: identification (model and
// ROM version), the program-mode command that hands the module to its
// loader, the maintenance commands (transmitter, pass-through, EEPROM), and
// the search for a module over the ports.

#include <cstdint>

#include <QString>
#include <QStringList>

#include "link/ModuleLink.h"
#include "settings/DeploymentKeys.h"

namespace qm9 {

class ModuleClient {
public:
    explicit ModuleClient(ModuleLink& line) : link(line) {}
    ModuleClient(const ModuleClient&) = delete;
    ModuleClient& operator=(const ModuleClient&) = delete;

    ModuleLink& link;

    // Identification and program mode.
    static uint8_t ReaderChecksum(const uint8_t* frame);
    int SendModeSet();
    int ReadRomVersion(int logIt);
    int ReadModelName(int logIt);
    int EnterProgramMode();
    int ReceiveStatusReply(int minimum);
    // Waits (on the running stopwatch, up to `timeoutMs`) for a whole reply
    // frame of at least `minimum` bytes at the start of the ring and checks
    // it (reader/ReaderFrame.h): true when it is there and sound; nothing is
    // consumed. A frame that fails the check, or is whole but shorter than
    // the command needs, is no reply: false at once, LastReplyBroken set.
    bool ReceiveFrame(int minimum, uint32_t timeoutMs);
    // The last ReceiveFrame saw bytes that were not a sound reply (as
    // opposed to silence): asking again may help where silence would not.
    bool LastReplyBroken = false;

    // Maintenance.
    int SendTxOnOff(uint8_t value);
    int SendPassThrough(uint8_t command, const uint8_t* payload, int payloadLength, uint8_t* reply,
                        int& replyLength);
    int SendEepromCommand(uint8_t area, uint8_t firstWord, const uint8_t* data, uint8_t count);
    int ReadEeprom(uint8_t area, uint8_t firstWord, uint8_t* destination, uint8_t count);
    int SendEepromInit(int variant);

    // The search.
    int ConnectReader(int bpsMode);
    int CheckReaderFound(int found);
    int SearchReader(const QStringList& portList);
    int SearchReaderOnPort(const QString& portName);
    // Rewrite mode: a module left in its loader no longer answers its own
    // protocol, so its port is opened at the module's speed (Settings'
    // BaudRate) without a search. Sets RewriteMode; returns OpenPort's result.
    int OpenForRewrite(const QString& port);
    int ProbeReader();
    // Whether a module is in the socket of port `portName`, asked at the
    // module speed of the settings without a line in the log or a wait
    // dialog (a slot polls with it about once a second). The port is closed
    // again; an answer leaves the version in RomVersion.
    enum class Presence { PortMissing, NoAnswer, Answering };
    Presence ProbePresence(const QString& portName);
    // The model name is the supported one: all nine characters as the
    // module sent them (IsSupportedModelName). A module that does not
    // answer is not supported either.
    int IsSupportedModel(int logIt);
    void ShowLastError();
    // Set by ConnectReader when the operator cancelled the port dialog: the
    // main window is closing and nothing may use the module any more.
    bool PortDialogCancelled = false;
    // Set by ConnectReader when the dialog was confirmed with no port listed.
    bool PortListEmpty = false;

    // What the module answered.
    int LastExchangeOk = 0;
    int ModuleFound = 0;
    QString LastErrorText;
    char RomVersion[20]{};
    char ModelName[22]{};
    int RewriteMode = 0;
    // The module answered the mode setting but not the version inquiry.
    bool VersionUnanswered = false;
    // The module refused the program-mode code (an error status to the
    // program-mode command): sending it again cannot succeed.
    bool ProgramModeRefused = false;

    // The program-mode code lives here. Deployment secrets: never logged,
    // dumped, shown or written.
    DeploymentKeys Keys;

    // Text of RomVersion/ModelName up to the first zero byte.
    static QString TextOf(const char* field, int max);
    // The same text (of at most nine characters) as it can be shown: every
    // byte that is not printable ASCII as \xNN (a device may send bytes a
    // terminal would act on).
    static QString ShownText(const char* field);
    QString Model() const { return TextOf(ModelName, static_cast<int>(sizeof ModelName)); }
    QString Version() const { return TextOf(RomVersion, static_cast<int>(sizeof RomVersion)); }
    // The nine characters of the last model reply as they can be shown
    // (non-printable bytes as \xNN).
    QString ModelReplyText() const;
};

}  // namespace qm9
