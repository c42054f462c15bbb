/*
 * Joins the serial link, the module's protocol and the boot client around one set of settings,
 * which the link holds. Calls take port and speed from those settings; a search or a port switch
 * leaves its result there for later calls. Probing and the quiet model query change shared link
 * state only for their own duration and put it back before returning.
 */
#include "app/ModuleSession.h"

#include "platform/PortNames.h"

namespace qm9 {

void ModuleSession::ApplySettings(const UpdateSettings& settings) {
    link.Settings = settings;
    // The boot client is told its target separately, so new settings have to come in through here
    // to reach it.
    boot.SetTargetDevice(settings.cpuType, settings.romSizeIndex);
}

std::optional<FoundModule> ModuleSession::Search(const QString& port) {
    link.ConfigurePortFromSettings();
    // A search that finds nothing leaves the settings' speed as it was.
    lastSearch_ = module.SearchReaderOnPort(port);
    if (!lastSearch_.found) return std::nullopt;
    return FoundModule{link.Settings.port, link.Settings.moduleSpeed, Model(), Version()};
}

Presence ModuleSession::Probe(const QString& port, int speed, bool quick, QString* version) {
    const int usual = link.Settings.moduleSpeed;
    if (speed > 0) link.Settings.moduleSpeed = speed;
    link.ReplyWaitLimitMs = quick ? kQuickProbeMs : 0;
    const Presence presence = module.ProbePresence(port);
    link.ReplyWaitLimitMs = 0;
    link.Settings.moduleSpeed = usual;
    if (presence == Presence::Answering && version) *version = Version();
    return presence;
}

bool ModuleSession::CheckFound(bool found) {
    // A copy, so the stored search keeps its own found flag.
    SearchResult search = lastSearch_;
    search.found = found;
    return module.CheckReaderFound(search);
}

void ModuleSession::OpenForRewrite() {
    module.OpenForRewrite(link.Settings.port);
    module.CheckReaderFound(SearchResult{});
}

bool ModuleSession::Open() {
    link.ConfigurePortFromSettings();
    return link.OpenPort(link.Settings.port) != 0;
}

bool ModuleSession::SwitchPort(const QString& name) {
    if (!IsPortName(name)) return false;
    // At the module's command speed, whatever speed a boot session left the
    // line at.
    link.ConfigurePortFromSettings();
    if (link.OpenPort(name) == 0) return false;
    // Stored only after the open succeeded; a failed switch leaves the previous port in the
    // settings.
    link.Settings.port = link.Line->portName();
    return true;
}

QString ModuleSession::AskModelQuietly() {
    const bool debug = link.ShowDebug, sent = link.ShowSent, received = link.ShowReceived;
    link.ShowDebug = link.ShowSent = link.ShowReceived = false;
    link.ConfigurePortFromSettings();
    QString model;
    // The second read runs only when the first one fails.
    if (link.OpenPort(link.Settings.port) && (module.ReadModelName(false).ok || module.ReadModelName(false).ok)) model = Model();
    link.ClosePort();
    link.ShowDebug = debug;
    link.ShowSent = sent;
    link.ShowReceived = received;
    return model;
}

}  // namespace qm9
