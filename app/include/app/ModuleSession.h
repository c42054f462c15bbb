#pragma once
// One module at the end of one line: the line, the module's own protocol
// and the boot mode over the same line, and the one copy of the settings
// they work with. The update, the service operations and a station's lanes
// each hold one session per module they talk to. The calls below return
// what they learnt; the parts (link, module, boot) are there for the
// service operations and for tests of the protocols themselves.

#include <atomic>
#include <memory>
#include <optional>

#include "boot/BootClient.h"
#include "link/ModuleLink.h"
#include "reader/ModuleClient.h"

namespace qm9 {

// What a search found: where, at which speed, which module.
struct FoundModule {
    QString port;
    int speed = 0;
    QString model;    // as shown (non-printable bytes as \xNN), without padding
    QString version;  // as shown, without padding
};

// Whether a module is in the socket of a port (automatic mode's poll).
using Presence = ModuleClient::Presence;

class ModuleSession {
public:
    // `line` is the line to the module (owned); none gives a serial port.
    // `host` and `log` are not owned and may be null.
    ModuleSession(ControllerHost* host, LogSink* log, const UpdateSettings& settings, QObject* owner = nullptr,
                  std::unique_ptr<ByteLink> line = nullptr)
        : link(host, log, settings, owner, std::move(line)), module(link), boot(link) {}

    // The settings of this module's exchanges (port, speeds, target): the
    // only copy. A search that finds the module records its port and speed
    // here, so the update speaks at the speed that answered.
    UpdateSettings& settings() { return link.Settings; }
    const UpdateSettings& settings() const { return link.Settings; }
    // New settings for the next exchanges (port, speeds, target).
    void ApplySettings(const UpdateSettings& settings);

    // The deployment keys: the program-mode code goes to the module's
    // protocol, the ID codes to the boot mode.
    void UseKeys(const DeploymentKeys& keys) {
        module.Keys = keys;
        boot.Keys = keys;
    }
    const DeploymentKeys& keys() const { return module.Keys; }

    // What the log shows of the exchanges: debug lines, the bytes sent,
    // the bytes received (the options' display flags).
    void ShowInLog(const UpdateOptions& options) {
        link.ShowDebug = options.showDebug;
        link.ShowSent = options.showSent;
        link.ShowReceived = options.showReceived;
    }
    // A line in the log; a debug line only when `options` show debug lines
    // (they decide, whether or not ShowInLog has passed them on yet).
    void Log(const QString& text, Show show, const UpdateOptions& options) {
        if (show == Show::InDebug && options.showDebug == 0) return;
        link.AddLog(text, Show::Always);
    }

    // While *flag is non-zero the work stops at the next exchange (see
    // ModuleLink::Interrupt).
    void StopOn(const std::atomic<int>* flag) { link.Interrupt = flag; }

    // Searches `port` at the module speeds, as the start-up search of one
    // port does: the module found, or nothing (the settings' speed is then
    // left as it was).
    std::optional<FoundModule> Search(const QString& port);
    // Automatic mode's poll: is a module in the socket of `port`? Asked at
    // `speed` (0: the module speed of the settings), nothing logged, the
    // port closed again; `quick`: the answer is waited for only
    // kQuickProbeMs. An answer leaves its version in *version when given.
    // The settings are left as they were.
    static constexpr uint32_t kQuickProbeMs = 300;
    Presence Probe(const QString& port, int speed, bool quick, QString* version = nullptr);
    // Rewrite mode: the port of the settings opened at the module's speed
    // without a search (a module left in its loader answers nothing else).
    void OpenForRewrite();
    // Opens the port of the settings at the module's speed; false when it
    // cannot be opened (the reason was shown).
    bool Open();
    // Opens port `name` instead of the current one and takes it into the
    // settings; false when it cannot be opened.
    bool SwitchPort(const QString& name);
    void Close() { link.ClosePort(); }
    // Closes the port and lets go of it altogether (its lock): another
    // program may have it.
    void Release() { link.Line->release(); }
    QString PortName() const { return link.Line->portName(); }

    // What the last search or check learnt: a module ready for an update,
    // its model and version (as shown, without padding), why it is not
    // ready.
    bool Ready() const { return module.Found(); }
    QString Model() const { return module.Model().trimmed(); }
    // All nine characters of the last model reply, non-printable bytes as
    // \xNN; empty right after a model inquiry that got no answer.
    QString ModelReply() const { return module.ModelReplyText(); }
    QString Version() const { return module.Version().trimmed(); }
    QString Error() const { return module.LastError(); }
    // The start-up check of the last Search's verdict, `found` or not (an
    // unsupported model has its box, a module not found its log lines):
    // true when a module answered.
    bool CheckFound(bool found);
    // The module's model, asked on the port of the settings without a line
    // in the log (not even with the debug display); empty when it does not
    // answer.
    QString AskModelQuietly();
    // Asks the model; true for the supported one.
    bool ModelSupported() { return module.IsSupportedModel(false).ok; }
    // Takes the module on the settings' port as found (or not) without
    // asking it: for a caller that knows by other means, e.g. a test that
    // starts where a search would have ended.
    void TakeAsFound(bool found = true) { module.TakeAsFound(found); }
    // Takes the module as not found, for the reason `why`, without asking it.
    void TakeAsNotFound(const QString& why) { module.TakeAsNotFound(why); }
    // Rewrite mode: the module is taken to be in its loader.
    bool InRewriteMode() const { return module.InRewriteMode(); }
    void SetRewriteMode(bool on) { module.SetRewriteMode(on); }

    ModuleLink link;
    ModuleClient module;
    BootClient boot;

private:
    SearchResult lastSearch_;
};

}  // namespace qm9
