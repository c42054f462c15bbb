/*
 * Keeps a station's settings in an INI file, checks them and lets the user edit them in a dialog.
 * Load reads the file without judging it; problem() returns the first fault as a sentence, or an
 * empty string. EditStationConfig ties these together: it shows the dialog again until the entries
 * pass problem() and are saved, and only then changes the caller's settings. The serial ports
 * found on the machine are offered as choices for the slots, and SlotsForPorts makes slots from a
 * plain list of ports.
 */
#include "gui/StationConfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSettings>
#include <QStyledItemDelegate>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTableWidget>

#include "gui/Forms.h"
#include "gui/Language.h"
#include "reader/Discovery.h"
#include "app/UpdateResult.h"
#include "station/Ports.h"

namespace qm9::gui {

namespace {
// The text is the key of the lookup, so a message reworded in a call must be reworded in the list
// below too, or it is shown untranslated.
QString Tr(const char* text) { return QCoreApplication::translate("qm9::gui::StationConfig", text); }
// The texts Tr() is given, for the translators.
[[maybe_unused]] const char* const kConfigTexts[] = {
    QT_TRANSLATE_NOOP("qm9::gui::StationConfig", "the expected version needs a version number, e.g. 1.09 or \"Ver 1.09\": %1"),
    QT_TRANSLATE_NOOP("qm9::gui::StationConfig", "the station has no slot: add a slot and its port in the settings"),
    QT_TRANSLATE_NOOP("qm9::gui::StationConfig", "a slot has no name"),
    QT_TRANSLATE_NOOP("qm9::gui::StationConfig", "slot %1 has no port"),
    QT_TRANSLATE_NOOP("qm9::gui::StationConfig", "slots %1 (%2) and %3 (%4) are one device (%5): give each slot its own port"),
    QT_TRANSLATE_NOOP("qm9::gui::StationConfig", "two slots are named %1"),
    QT_TRANSLATE_NOOP("qm9::gui::StationConfig", "%1: the station's settings could not be written"),
};
}  // namespace

QStringList PresentSerialPorts() {
    // Stable names: the same socket of the same hub keeps its name across
    // plugging and restarts, where ttyUSBn does not.
    QMap<QString, QString> stable;  // device -> by-path name
    // The links lead to device files, which QDir leaves out unless QDir::System is given. Where
    // the directory does not exist the list is empty, and the ports keep their plain names.
    const QFileInfoList links = QDir(QStringLiteral("/dev/serial/by-path"))
                                    .entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& link : links) {
        const QString device = link.canonicalFilePath();
        // A dangling link has no canonical path and is passed over. If several links lead to one
        // device, the first by name wins, so the choice is the same at each call.
        if (!device.isEmpty() && !stable.contains(device)) stable.insert(device, link.absoluteFilePath());
    }
    QStringList first, rest;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
        rest << info.portName();
#else
        const QString device = info.systemLocation();
        // Both sides are compared by canonical path, so a port matches its link however either is
        // spelled.
        const QString canonical = QFileInfo(device).canonicalFilePath();
        if (stable.contains(canonical))
            first << stable.value(canonical);
        else
            rest << device;
#endif
    }
    first.sort();
    rest.sort();
    // Ports with a stable name come first, then the others, both sorted, and the simulators last.
    QStringList ports = first + rest + SimulatorPorts();
    ports.removeDuplicates();
    return ports;
}

QString StationConfig::DefaultPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("QM9Update/station.ini"));
}

// A missing file is no error: it gives the host's name, manual mode, no records and no slots. Such
// settings do not pass problem(), which asks for at least one slot.
StationConfig StationConfig::Load(const QString& path) {
    StationConfig c;
    QSettings file(path, QSettings::IniFormat);
    c.name = file.value(QStringLiteral("station/name")).toString().trimmed();
    if (c.name.isEmpty()) c.name = QSysInfo::machineHostName();
    c.automatic = file.value(QStringLiteral("station/automatic"), false).toBool();
    c.records = file.value(QStringLiteral("station/records")).toStringList();
    // A blank entry names no target, so an empty value in the file means no records.
    c.records.removeAll(QString());
    c.expectVersion = file.value(QStringLiteral("station/expect_version")).toString().trimmed();
    const int count = file.beginReadArray(QStringLiteral("slots"));
    for (int i = 0; i < count; ++i) {
        file.setArrayIndex(i);
        c.slotList.append({file.value(QStringLiteral("name")).toString().trimmed(),
                           file.value(QStringLiteral("port")).toString().trimmed()});
    }
    file.endArray();
    return c;
}

bool StationConfig::save(const QString& path, QString& error) const {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings file(path, QSettings::IniFormat);
    // Without this, slots removed since the last save would stay in the file: going from four
    // slots to two would leave the entries of the third and fourth. It also drops keys that are
    // not written again below.
    file.clear();
    file.setValue(QStringLiteral("station/name"), name);
    file.setValue(QStringLiteral("station/automatic"), automatic);
    file.setValue(QStringLiteral("station/records"), records);
    file.setValue(QStringLiteral("station/expect_version"), expectVersion);
    file.beginWriteArray(QStringLiteral("slots"), static_cast<int>(slotList.size()));
    for (int i = 0; i < slotList.size(); ++i) {
        file.setArrayIndex(i);
        file.setValue(QStringLiteral("name"), slotList[i].name);
        file.setValue(QStringLiteral("port"), slotList[i].port);
    }
    file.endArray();
    // Writes the file now, so that status() can tell a failure. Left to the destructor, the write
    // would come after the result was returned.
    file.sync();
    if (file.status() == QSettings::NoError) return true;
    error = Tr("%1: the station's settings could not be written").arg(path);
    return false;
}

// An empty result means the settings can be used. The checks stop at the first problem, so the
// user is told one thing at a time. An empty expected version is allowed.
QString StationConfig::problem() const {
    if (!expectVersion.isEmpty() && VersionNumber(expectVersion).isEmpty())
        return Tr("the expected version needs a version number, e.g. 1.09 or \"Ver 1.09\": %1").arg(expectVersion);
    if (slotList.isEmpty()) return Tr("the station has no slot: add a slot and its port in the settings");
    QStringList names, devices;
    for (const StationSlot& s : slotList) {
        if (s.name.isEmpty()) return Tr("a slot has no name");
        if (s.port.isEmpty()) return Tr("slot %1 has no port").arg(s.name);
        // One device, one slot: two names of one module would write it
        // twice at once.
        const QString device = DeviceIdentity(PortArgument(s.port));
        // devices grows by one for each slot that passes, so an index in it is also the index in
        // slotList: if the third slot repeats devices[0], the message names slotList[0] and the
        // third slot.
        if (const qsizetype other = devices.indexOf(device); other >= 0)
            return Tr("slots %1 (%2) and %3 (%4) are one device (%5): give each slot its own port")
                .arg(slotList[other].name, slotList[other].port, s.name, s.port, device);
        if (names.contains(s.name)) return Tr("two slots are named %1").arg(s.name);
        names << s.name;
        devices << device;
    }
    return QString();
}

// The labels are worked out from all the paths together, after each port has gone through
// PortArgument. value() gives an empty name if there is no label for a path.
QList<StationSlot> SlotsForPorts(const QStringList& ports) {
    QStringList paths;
    for (const QString& port : ports) paths << PortArgument(port);
    const QStringList labels = LaneLabels(paths);
    QList<StationSlot> slotList;
    for (qsizetype i = 0; i < paths.size(); ++i) slotList.append({labels.value(i), paths[i]});
    return slotList;
}

namespace {

// The port column: a list of the ports present to pick from, typing still
// allowed (a port not plugged in yet).
class PortDelegate : public QStyledItemDelegate {
public:
    PortDelegate(QStringList ports, QObject* parent) : QStyledItemDelegate(parent), ports_(std::move(ports)) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* box = new ElidedComboBox(parent);
        box->setObjectName(QStringLiteral("PortChoice"));
        box->setEditable(true);
        // Typed text stays in the cell and is not added to the choices.
        box->setInsertPolicy(QComboBox::NoInsert);
        box->addItems(ports_);
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* box = static_cast<QComboBox*>(editor);
        // The box is editable, so a port that is not in the list is still shown rather than
        // replaced by the first choice.
        box->setCurrentText(index.data(Qt::EditRole).toString());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        // Trimmed, because a stray blank would make it another port name.
        model->setData(index, static_cast<QComboBox*>(editor)->currentText().trimmed(), Qt::EditRole);
    }

private:
    QStringList ports_;
};

class StationSettingsDlg : public QDialog {
    // Gives the class its own translation context without Q_OBJECT; the inherited tr() would look
    // under QDialog.
    Q_DECLARE_TR_FUNCTIONS(qm9::gui::StationSettingsDlg)
public:
    StationSettingsDlg(const StationConfig& config, const QString& language, QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("StationSettingsDlg"));
        setWindowTitle(tr("Station settings"));
        auto* form = new QFormLayout(this);
        Name = new QLineEdit(config.name, this);
        Name->setObjectName(QStringLiteral("StationName"));
        form->addRow(tr("Station name"), Name);
        Automatic = new QCheckBox(tr("Automatic mode: update each module put into a slot"), this);
        Automatic->setObjectName(QStringLiteral("Automatic"));
        Automatic->setChecked(config.automatic);
        form->addRow(Automatic);
        ExpectVersion = new QLineEdit(config.expectVersion, this);
        ExpectVersion->setObjectName(QStringLiteral("ExpectVersion"));
        ExpectVersion->setPlaceholderText(tr("e.g. Ver 1.09; a module that reports it is skipped"));
        form->addRow(tr("Expected version"), ExpectVersion);
        Slots = new QTableWidget(static_cast<int>(config.slotList.size()), 2, this);
        Slots->setObjectName(QStringLiteral("SlotTable"));
        Slots->setHorizontalHeaderLabels({tr("Slot"), tr("Port")});
        Slots->horizontalHeader()->setStretchLastSection(true);
        // The ports are listed once, when the dialog is built. One plugged in later has to be
        // typed.
        Slots->setItemDelegateForColumn(1, new PortDelegate(PresentSerialPorts(), Slots));
        Slots->setToolTip(tr("Double-click a port to pick one of the ports present, or type its name."));
        for (int i = 0; i < config.slotList.size(); ++i) {
            Slots->setItem(i, 0, new QTableWidgetItem(config.slotList[i].name));
            Slots->setItem(i, 1, new QTableWidgetItem(config.slotList[i].port));
        }
        form->addRow(tr("Slots"), Slots);
        auto* rows = new QHBoxLayout;
        auto* add = new QPushButton(tr("Add slot"), this);
        add->setObjectName(QStringLiteral("AddSlot"));
        auto* remove = new QPushButton(tr("Remove slot"), this);
        remove->setObjectName(QStringLiteral("RemoveSlot"));
        // Otherwise an Enter in a text field could press one of these instead of OK.
        for (QPushButton* b : {add, remove}) b->setAutoDefault(false);
        connect(add, &QPushButton::clicked, this, [this] {
            const int row = Slots->rowCount();
            Slots->insertRow(row);
            // The suggested name is the row's number, so the third row gets "3". It can be edited,
            // and problem() checks that names differ.
            Slots->setItem(row, 0, new QTableWidgetItem(QStringLiteral("%1").arg(row + 1)));
            Slots->setItem(row, 1, new QTableWidgetItem(QString()));
            // The port next: picked from the list.
            Slots->setCurrentCell(row, 1);
            Slots->editItem(Slots->item(row, 1));
        });
        connect(remove, &QPushButton::clicked, this, [this] {
            // The current row is -1 when no cell is current, and then nothing is removed.
            if (Slots->currentRow() >= 0) Slots->removeRow(Slots->currentRow());
        });
        rows->addWidget(add);
        rows->addWidget(remove);
        rows->addStretch(1);
        form->addRow(rows);
        Records = new QPlainTextEdit(config.records.join(QLatin1Char('\n')), this);
        Records->setObjectName(QStringLiteral("RecordTargets"));
        Records->setPlaceholderText(tr("one a line: a file, sqlite:PATH or postgresql://HOST/DB"));
        Records->setFixedHeight(70);
        form->addRow(tr("Records"), Records);
        Language = new QComboBox(this);
        Language->setObjectName(QStringLiteral("Language"));
        Language->addItem(tr("As the system (%1)").arg(LanguageName(WindowLanguage(QString()))), QString());
        for (const QString& code : WindowLanguages()) Language->addItem(LanguageName(code), code);
        // findData gives -1 for a code not in the list; the first entry, as the system, is chosen
        // then.
        Language->setCurrentIndex(std::max(0, Language->findData(language)));
        form->addRow(tr("Language (at the next start)"), Language);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OKBtn"));
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        form->addRow(buttons);
        resize(560, 420);
    }

    // Builds new settings from the fields and leaves those passed to the constructor untouched, so
    // cancelling needs no undoing.
    StationConfig config() const {
        StationConfig c;
        c.name = Name->text().trimmed();
        c.automatic = Automatic->isChecked();
        c.expectVersion = ExpectVersion->text().trimmed();
        for (int row = 0; row < Slots->rowCount(); ++row) {
            // A cell that never got an item has a null pointer and counts as empty.
            auto text = [&](int col) { return Slots->item(row, col) ? Slots->item(row, col)->text().trimmed() : QString(); };
            // A wholly blank row is dropped, but one with just a name or just a port is kept, so
            // that problem() can report what it lacks.
            if (text(0).isEmpty() && text(1).isEmpty()) continue;
            c.slotList.append({text(0), text(1)});
        }
        for (const QString& line : Records->toPlainText().split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty()) c.records << line.trimmed();
        return c;
    }

    QLineEdit* Name;
    QCheckBox* Automatic;
    QLineEdit* ExpectVersion;
    QTableWidget* Slots;
    QPlainTextEdit* Records;
    QComboBox* Language;

private:
    // Each language by its own name.
    static QString LanguageName(const QString& code) {
        return code == QLatin1String("en") ? QStringLiteral("English") : QStringLiteral("日本語");
    }
};

}  // namespace

bool EditStationConfig(StationConfig& config, const QString& path, QWidget* parent, const QString& programPath) {
    StationSettingsDlg dialog(config, programPath.isEmpty() ? QString() : ChosenLanguage(programPath), parent);
    // The dialog lives outside the loop, so after an error it opens again with what the user had
    // typed.
    while (ExecModal(dialog) == QDialog::Accepted) {
        StationConfig changed = dialog.config();
        // A cleared name keeps the old one, which is why problem() need not check the station's
        // name.
        if (changed.name.isEmpty()) changed.name = config.name;
        if (const QString problem = changed.problem(); !problem.isEmpty()) {
            ShowErrorBox(&dialog, problem);
            continue;
        }
        QString error;
        if (!changed.save(path, error)) {
            ShowErrorBox(&dialog, error);
            continue;
        }
        const QString language = dialog.Language->currentData().toString();
        // The language is stored apart from the station's settings, and only if it changed. An
        // empty code stands for the system's language. Without a program path it is neither read
        // nor saved.
        if (!programPath.isEmpty() && language != ChosenLanguage(programPath) &&
            !SaveChosenLanguage(programPath, language, error)) {
            ShowErrorBox(&dialog, error);
            continue;
        }
        // Reached only when the settings, and a changed language if there is one, are written, so
        // true means they are saved.
        config = changed;
        return true;
    }
    return false;
}

}  // namespace qm9::gui
