// Finding the module at start-up: the port dialog, the searches over ports
// and speeds, recording what answered, the model check.

#include "reader/Discovery.h"

#include <algorithm>
#include <cstring>

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

#include "link/Controller.h"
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
    explicit SearchWait(TFlashWrRXCont& c) : c_(c) {
        if (!c_.Host) return;
        c_.Host->beginSearchWait(kWaitCaption, kWaitLabel);
        c_.Host->setStatusText(kWaitLabel);
        c_.Pump();
    }
    ~SearchWait() {
        if (!c_.Host) return;
        c_.Host->setStatusText(QString());
        c_.Host->endSearchWait();
    }
    SearchWait(const SearchWait&) = delete;
    SearchWait& operator=(const SearchWait&) = delete;

private:
    TFlashWrRXCont& c_;
};

// Sets the module speed, labels the wait dialog and opens port `n` at that
// speed. Opening a different port than the one open now takes two opens.
void OpenAtSpeed(TFlashWrRXCont& c, int n, const SearchSpeed& speed) {
    c.Settings.BaudRate = speed.bps;
    if (c.Host) c.Host->setSearchWaitLabel(kCheckPort + PortLabel(n) + QLatin1String(speed.suffix));
    c.ConfigurePortFromSettings();
    const bool otherPortOpen = c.CommX1->isOpen() && c.CommX1->portName() != PortNameOf(n);
    c.OpenPort(static_cast<uint8_t>(n));
    if (otherPortOpen) c.OpenPort(static_cast<uint8_t>(n));
}

// Tries `speeds` in order on port `name`; true when the module answered.
template <typename Speeds>
bool SearchPort(TFlashWrRXCont& c, const QString& name, const Speeds& speeds, bool pumpEachSpeed) {
    const int n = PortNumberOf(name);
    c.AddLog(kCheckPort + PortLabel(n), 0);
    for (const SearchSpeed& speed : speeds) {
        if (pumpEachSpeed) c.Pump();
        OpenAtSpeed(c, n, speed);
        if (c.CommX1->isOpen() && c.ProbeReader()) return true;
    }
    return false;
}

// Records the port and speed that answered in both settings records.
void RecordFound(TFlashWrRXCont& c) {
    const int n = PortNumberOf(c.CommX1->portName());
    c.Settings.Port = n;
    c.Settings.BaudRate = c.CommX1->baudRate();
    if (c.Host) c.Host->settingsFound(c.Settings);
    c.AddLog(QStringLiteral("Find QM9 R/W "), 1);
    c.AddLog(QStringLiteral("PORT   : ") + PortLabel(n), 1);
    c.AddLog(QStringLiteral("Speed  : ") + QString::number(c.CommX1->baudRate()), 1);
}

bool IsDevicePath(const QString& name) { return name.contains(QLatin1Char('/')); }
}  // namespace

int PreselectPortIndex(const QStringList& ports, int port) {
    if (ports.isEmpty()) return -1;
    const QString com = QStringLiteral("COM") + QString::number(port);
    for (int i = 0; i < ports.size(); ++i)
        if (ports[i].contains(com)) return i;
    const QString device = PortNameOf(port);
    if (IsDevicePath(device)) {
        const int i = static_cast<int>(ports.indexOf(device));
        if (i >= 0) return i;
    }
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

QString PortLabel(int number) {
    const QString name = PortNameOf(number);
    return IsDevicePath(name) ? name : QString::number(number);
}

void TFlashWrRXCont::ListComPorts(QStringList& list) { ListSerialPorts(list); }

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

int TFlashWrRXCont::ConnectReader(int bpsMode) {
    PortDialogModel dialog;
    dialog.caption = QStringLiteral("シリアルポートのオープン");
    dialog.autoCheck = false;
    dialog.writeSpeeds = {QStringLiteral("9600bps"), QStringLiteral("19.2kbps"), QStringLiteral("38.4kbps"),
                          QStringLiteral("115.2kbps")};
    dialog.writeSpeedIndex = bpsMode >= 0 && bpsMode < dialog.writeSpeeds.size() ? bpsMode : -1;
    ListComPorts(dialog.ports);
    dialog.selected = PreselectPortIndex(dialog.ports, Settings.Port);
    if (dialog.selected >= 0) dialog.shownPort = dialog.ports[dialog.selected];
    dialog.comSpeedIndex = ComSpeedIndexOf(Settings.BaudRate);

    if (!Host || !Host->choosePort(dialog)) {
        // The main window closes and releases this controller: touch nothing
        // after telling it.
        PortDialogCancelled = true;
        if (Host) Host->closeMainWindow();
        return 0;
    }

    // Confirmed with no port listed: nothing can be opened or searched.
    PortListEmpty = dialog.ports.isEmpty();
    if (PortListEmpty) return 0;
    if (dialog.selected < 0 || dialog.selected >= dialog.ports.size()) dialog.selected = 0;
    const QString chosen = dialog.ports[dialog.selected];

    if (RewriteMode) {
        int number = 0;
        try {
            number = PortNumberOf(chosen);
        } catch (const ConversionError&) {
            // Not a port name: nothing to open; the update will say so.
            AddLog(QString::fromUtf8(kRewriteModeLine), 1);
            return 0;
        }
        Settings.BaudRate = BaudRateOfComSpeedIndex(dialog.comSpeedIndex);
        OpenForRewrite(number);
        return 0;
    }
    ConfigurePortFromSettings();
    return dialog.autoCheck ? SearchReader(dialog.ports) : SearchReaderOnPort(chosen);
}

int TFlashWrRXCont::OpenForRewrite(int portNumber) {
    RewriteMode = 1;
    AddLog(QString::fromUtf8(kRewriteModeLine), 1);
    Settings.Port = portNumber;
    ConfigurePortFromSettings();
    return OpenPort(static_cast<uint8_t>(portNumber));
}

int TFlashWrRXCont::SearchReader(const QStringList& portList) {
    SearchWait wait(*this);
    VersionUnanswered = false;
    bool found = false;
    try {
        for (const QString& entry : portList) {
            Pump();
            if (SearchPort(*this, entry, kSearchAllSpeeds, false)) {
                found = true;
                break;
            }
        }
        if (found) RecordFound(*this);
    } catch (const std::exception&) {
        // A port name without a number ends the search; it is not reported.
    }
    return found ? 1 : 0;
}

int TFlashWrRXCont::SearchReaderOnPort(const QString& portName) {
    SearchWait wait(*this);
    VersionUnanswered = false;
    Pump();
    bool found = false;
    try {
        found = SearchPort(*this, portName, kSearchOneSpeeds, true);
        if (found) RecordFound(*this);
    } catch (const std::exception&) {
    }
    return found ? 1 : 0;
}

int TFlashWrRXCont::ProbeReader() {
    if (!CommX1->isOpen()) return 0;
    try {
        int r = SendModeSet();
        if (!r) r = SendModeSet();
        if (!r) return 0;
        // The module is there: a version reply lost on the line is asked
        // for once more before the speed counts as silent.
        if (ReadRomVersion(1) || ReadRomVersion(1)) return 1;
        VersionUnanswered = true;
        return 0;
    } catch (const std::exception&) {
        return 0;
    }
}

int TFlashWrRXCont::IsSupportedModel(int logIt) {
    // A reply lost on the line is asked for once more.
    const int r = ReadModelName(logIt) || ReadModelName(logIt);
    const size_t k = strnlen(ModelName, std::strlen(kSupportedModel));
    return r == 1 && std::memcmp(ModelName, kSupportedModel, k) == 0 ? 1 : 0;
}

int TFlashWrRXCont::CheckReaderFound(int found) {
    int result;
    if (RewriteMode && !PortListEmpty) {
        ReaderReady = 1;
        LastErrorText.clear();
        result = 1;
    } else if (found) {
        if (IsSupportedModel(1)) {
            ReaderReady = 1;
        } else {
            // A module that did not name its model is not known to be
            // another model.
            LastErrorText = LastExchangeOk ? kUnsupported : kModelUnanswered;
            ReaderReady = 0;
            ShowLastError();
        }
        result = 1;
    } else {
        ReaderReady = 0;
        if (Host) Host->disableUpdateCommands();
        LastErrorText = VersionUnanswered ? kVersionUnanswered : kNotFound;
        AddLog(LastErrorText, 1);
        AddLog(QStringLiteral("R/Wの接続を確認してください。"), 1);
        result = 0;
    }
    AddLog(QString(), 0);
    return result;
}

void TFlashWrRXCont::ShowLastError() {
    if (Host) Host->showError(LastErrorText);
}

}  // namespace qm9
