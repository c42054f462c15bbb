// Finding the module at start-up: the port dialog, the searches over ports
// and speeds, recording what answered, the model check.

#include "reader/Discovery.h"

#include <algorithm>
#include <stdexcept>

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

#include "reader/ModuleClient.h"
#include "reader/ReaderFrame.h"
#include "platform/PortNames.h"

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace qm9 {

namespace {
const QString kWaitCaption = QStringLiteral("しばらくお待ちください");
const QString kWaitLabel = QStringLiteral("------- Check QM9 R/W ----------");
const QString kCheckPort = QStringLiteral("Check PORT:");
const QString kUnsupported = QString::fromUtf8(kUnsupportedReaderText);
const QString kNotFound = QString::fromUtf8(kReaderNotFoundText);
const QString kModelUnanswered = QStringLiteral("R/Wモジュールが機種名の問い合わせに応答しませんでした。");
const QString kVersionUnanswered = QStringLiteral("R/Wモジュールは応答しましたが、バージョンの問い合わせに応答しませんでした。");

// The wait dialog of a search, shown for the life of this object: it goes
// away however the search ends.
class SearchWait {
public:
    explicit SearchWait(ModuleClient& c) : c_(c) {
        if (!c_.link.Host) return;
        c_.link.Host->beginSearchWait(kWaitCaption, kWaitLabel);
        c_.link.Host->setStatusText(kWaitLabel);
    }
    ~SearchWait() {
        if (!c_.link.Host) return;
        c_.link.Host->setStatusText(QString());
        c_.link.Host->endSearchWait();
    }
    SearchWait(const SearchWait&) = delete;
    SearchWait& operator=(const SearchWait&) = delete;

private:
    ModuleClient& c_;
};

// Sets the module speed, labels the wait dialog and opens port `n` at that
// speed. Opening a different port than the one open now takes two opens.
void OpenAtSpeed(ModuleClient& c, const QString& n, const SearchSpeed& speed) {
    c.link.Settings.moduleSpeed = speed.bps;
    if (c.link.Host) c.link.Host->setSearchWaitLabel(kCheckPort + PortLabel(n) + QLatin1String(speed.suffix));
    c.link.ConfigurePortFromSettings();
    const bool otherPortOpen = c.link.Line->isOpen() && c.link.Line->portName() != n;
    c.link.OpenPort(n);
    if (otherPortOpen) c.link.OpenPort(n);
}

// Tries `speeds` in order on port `name` until the module answers; what
// each speed learnt is added to `search`.
template <typename Speeds>
void SearchPort(ModuleClient& c, const QString& name, const Speeds& speeds, SearchResult& search) {
    // A name that names no port ends the search; it is not reported.
    if (!IsPortName(name)) throw std::invalid_argument("not a port name");
    c.link.AddLog(kCheckPort + PortLabel(name), Show::InDebug);
    for (const SearchSpeed& speed : speeds) {
        OpenAtSpeed(c, name, speed);
        if (!c.link.Line->isOpen()) continue;
        const SearchResult probe = c.ProbeReader();
        search.versionUnanswered = search.versionUnanswered || probe.versionUnanswered;
        if (probe.found) {
            search.found = true;
            return;
        }
    }
}

// Records the port and speed that answered in the settings.
void RecordFound(ModuleClient& c) {
    const QString n = c.link.Line->portName();
    c.link.Settings.port = n;
    c.link.Settings.moduleSpeed = c.link.Line->baudRate();
    c.link.AddLog(QStringLiteral("Find QM9 R/W "), Show::Always);
    c.link.AddLog(QStringLiteral("PORT   : ") + PortLabel(n), Show::Always);
    c.link.AddLog(QStringLiteral("Speed  : ") + QString::number(c.link.Line->baudRate()), Show::Always);
}
}  // namespace

int PreselectPortIndex(const QStringList& ports, const QString& port) {
    if (ports.isEmpty()) return -1;
    if (IsDevicePath(port)) {
        const int i = static_cast<int>(ports.indexOf(port));
        return i >= 0 ? i : 0;
    }
    for (int i = 0; i < ports.size(); ++i)
        if (ports[i].contains(port)) return i;
    return 0;
}

int ComSpeedIndexOf(int baudRate) {
    switch (baudRate) {
    case 9600: return 0;
    case 38400: return 2;
    case 115200: return 3;
    default: return 1;
    }
}

int BaudRateOfComSpeedIndex(int index) {
    switch (index) {
    case 0: return 9600;
    case 1: return 19200;
    case 2: return 38400;
    default: return 115200;
    }
}

void SortPortNames(QStringList& ports) {
    std::stable_sort(ports.begin(), ports.end(), [](const QString& a, const QString& b) {
        const int byText = QString::compare(a, b, Qt::CaseInsensitive);
        return byText != 0 ? byText < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
}

QString SimulatorPortFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) return QDir(QFile::decodeName(runtime)).filePath(QStringLiteral("qm9sim"));
#ifdef Q_OS_WIN
    return QDir(QDir::tempPath()).filePath(QStringLiteral("qm9sim"));
#else
    return QStringLiteral("/tmp/qm9sim-%1").arg(::getuid());
#endif
}

QStringList SimulatorPorts() {
    QStringList out;
    const QDir folder(SimulatorPortFolder());
    if (!folder.exists()) return out;
    const QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // A link left behind by a simulator that is gone points nowhere.
        if (!entry.isSymLink() || !QFileInfo::exists(entry.symLinkTarget())) continue;
        out << entry.absoluteFilePath();
    }
    return out;
}

void ListSerialPorts(QStringList& list) {
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : infos) {
#ifdef Q_OS_WIN
        const QString name = info.portName();
        if (name.contains(QLatin1String("COM"))) list << name;
#else
        list << info.systemLocation();
#endif
    }
    list << SimulatorPorts();
    list.removeDuplicates();
    SortPortNames(list);
}

SearchResult ModuleClient::ConnectReader(int bpsMode) {
    PortDialogModel dialog;
    dialog.caption = QStringLiteral("シリアルポートのオープン");
    dialog.autoCheck = false;
    dialog.writeSpeeds = {QStringLiteral("9600bps"), QStringLiteral("19.2kbps"), QStringLiteral("38.4kbps"),
                          QStringLiteral("115.2kbps")};
    dialog.writeSpeedIndex = bpsMode >= 0 && bpsMode < dialog.writeSpeeds.size() ? bpsMode : -1;
    ListSerialPorts(dialog.ports);
    dialog.selected = PreselectPortIndex(dialog.ports, link.Settings.port);
    if (dialog.selected >= 0) dialog.shownPort = dialog.ports[dialog.selected];
    dialog.comSpeedIndex = ComSpeedIndexOf(link.Settings.moduleSpeed);

    SearchResult nothing;
    if (!link.Host || !link.Host->choosePort(dialog)) {
        // The main window closes and releases this connection: touch nothing
        // after telling it.
        nothing.dialogCancelled = true;
        if (link.Host) link.Host->closeMainWindow();
        return nothing;
    }

    // Confirmed with no port listed: nothing can be opened or searched.
    nothing.noPortListed = dialog.ports.isEmpty();
    if (nothing.noPortListed) return nothing;
    if (dialog.selected < 0 || dialog.selected >= dialog.ports.size()) dialog.selected = 0;
    const QString chosen = dialog.ports[dialog.selected];

    if (rewriteMode_) {
        if (!IsPortName(chosen)) {
            // Not a port name: nothing to open; the update will say so.
            link.AddLog(QString::fromUtf8(kRewriteModeLine), Show::Always);
            return nothing;
        }
        link.Settings.moduleSpeed = BaudRateOfComSpeedIndex(dialog.comSpeedIndex);
        OpenForRewrite(chosen);
        return nothing;
    }
    link.ConfigurePortFromSettings();
    return dialog.autoCheck ? SearchReader(dialog.ports) : SearchReaderOnPort(chosen);
}

bool ModuleClient::OpenForRewrite(const QString& port) {
    rewriteMode_ = true;
    link.AddLog(QString::fromUtf8(kRewriteModeLine), Show::Always);
    link.Settings.port = DevicePathOf(port);
    link.ConfigurePortFromSettings();
    return link.OpenPort(link.Settings.port) != 0;
}

SearchResult ModuleClient::SearchReader(const QStringList& portList) {
    SearchWait wait(*this);
    // A search that finds nothing leaves the settings' speed as it was,
    // not at the last speed tried.
    const int usualSpeed = link.Settings.moduleSpeed;
    SearchResult search;
    try {
        for (const QString& entry : portList) {
            SearchPort(*this, entry, kSearchAllSpeeds, search);
            if (search.found) break;
        }
        if (search.found) RecordFound(*this);
    } catch (const std::exception&) {
        // A name that names no port ends the search; it is not reported.
    }
    if (!search.found) link.Settings.moduleSpeed = usualSpeed;
    return search;
}

SearchResult ModuleClient::SearchReaderOnPort(const QString& portName) {
    SearchWait wait(*this);
    // A search that finds nothing leaves the settings' speed as it was,
    // not at the last speed tried.
    const int usualSpeed = link.Settings.moduleSpeed;
    SearchResult search;
    try {
        SearchPort(*this, portName, kSearchOneSpeeds, search);
        if (search.found) RecordFound(*this);
    } catch (const std::exception&) {
    }
    if (!search.found) link.Settings.moduleSpeed = usualSpeed;
    return search;
}

SearchResult ModuleClient::ProbeReader() {
    SearchResult probe;
    if (!link.Line->isOpen()) return probe;
    try {
        if (!SendModeSet().ok && !SendModeSet().ok) return probe;
        // The module is there: a version reply lost on the line is asked
        // for once more before the speed counts as silent.
        probe.found = ReadRomVersion(true).ok || ReadRomVersion(true).ok;
        probe.versionUnanswered = !probe.found;
    } catch (const std::exception&) {
    }
    return probe;
}

ModuleClient::Presence ModuleClient::ProbePresence(const QString& portName) {
    LogSink* const log = link.Log;
    link.Log = nullptr;
    Presence presence = Presence::PortMissing;
    try {
        link.ConfigurePortFromSettings();
        if (IsPortName(portName) && link.TryOpenPort(portName)) {
            // One mode set: an empty socket costs one time-out, so the
            // slot can poll about once a second. A module that answers it
            // is asked its version as the search asks.
            presence = Presence::NoAnswer;
            // A reply spoilt on the line is asked for once more; silence
            // is not, so an empty socket costs no more time.
            const ModuleResult modeSet = SendModeSet();
            const bool answered = modeSet.ok || (modeSet.broken && SendModeSet().ok);
            if (answered && (ReadRomVersion(false).ok || ReadRomVersion(false).ok)) presence = Presence::Answering;
        }
    } catch (const std::exception&) {
    }
    link.ClosePort();
    link.Log = log;
    return presence;
}

ModuleResult ModuleClient::IsSupportedModel(bool logIt) {
    // A reply lost on the line is asked for once more.
    ModuleResult model = ReadModelName(logIt);
    if (!model.ok) model = ReadModelName(logIt);
    model.ok = model.ok && IsSupportedModelName(model.text.constData());
    return model;
}

QString ModuleClient::ModelReplyText() const {
    return modelReply_.size() == kModelNameLength ? PrintableText(modelReply_.constData(), kModelNameLength) : QString();
}

bool ModuleClient::LastModelSupported() const {
    return modelReply_.size() == kModelNameLength && IsSupportedModelName(modelReply_.constData());
}

bool ModuleClient::CheckReaderFound(const SearchResult& search) {
    bool result;
    if (rewriteMode_ && !search.noPortListed) {
        found_ = true;
        lastError_.clear();
        result = true;
    } else if (search.found) {
        const ModuleResult model = IsSupportedModel(true);
        if (model.ok) {
            found_ = true;
            lastError_.clear();
        } else {
            // A module that did not name its model is not known to be
            // another model.
            lastError_ = model.answered ? kUnsupported : kModelUnanswered;
            // What the device sent, all nine characters, each shown as it
            // can be: a prefix padded with NULs is not the model.
            if (model.answered)
                link.AddLog(QStringLiteral("NG: Module : \"%1\" (%2)")
                                .arg(ModelReplyText(), QString::fromLatin1(kSupportedModel).trimmed()),
                            Show::Always);
            found_ = false;
            ShowLastError();
        }
        result = true;
    } else {
        found_ = false;
        if (link.Host) link.Host->disableUpdateCommands();
        lastError_ = search.versionUnanswered ? kVersionUnanswered : kNotFound;
        link.AddLog(lastError_, Show::Always);
        link.AddLog(QStringLiteral("R/Wの接続を確認してください。"), Show::Always);
        // A module whose update was cut short has only its loader left,
        // which answers nothing a search asks.
        if (lastError_ == kNotFound) link.AddLog(QString::fromUtf8(kRewriteModeAdvice), Show::Always);
        result = false;
    }
    link.AddLog(QString(), Show::InDebug);
    return result;
}

void ModuleClient::ShowLastError() {
    if (link.Host) link.Host->showError(lastError_);
}

}  // namespace qm9
