#include "gui/StationConfig.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTableWidget>

#include "gui/Forms.h"
#include "app/UpdateResult.h"
#include "station/Ports.h"

namespace qm9::gui {

QString StationConfig::DefaultPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("QM9Update/station.ini"));
}

StationConfig StationConfig::Load(const QString& path) {
    StationConfig c;
    QSettings file(path, QSettings::IniFormat);
    c.name = file.value(QStringLiteral("station/name")).toString().trimmed();
    if (c.name.isEmpty()) c.name = QSysInfo::machineHostName();
    c.automatic = file.value(QStringLiteral("station/automatic"), false).toBool();
    c.records = file.value(QStringLiteral("station/records")).toStringList();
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
    file.sync();
    if (file.status() == QSettings::NoError) return true;
    error = path + QStringLiteral(": the station's settings could not be written");
    return false;
}

QString StationConfig::problem() const {
    if (!expectVersion.isEmpty() && VersionNumber(expectVersion).isEmpty())
        return QStringLiteral("the expected version needs a version number, e.g. 1.09 or \"Ver 1.09\": ") +
               expectVersion;
    if (slotList.isEmpty()) return QStringLiteral("the station has no slot: add a slot and its port in the settings");
    QStringList names, devices;
    for (const StationSlot& s : slotList) {
        if (s.name.isEmpty()) return QStringLiteral("a slot has no name");
        if (s.port.isEmpty()) return QStringLiteral("slot %1 has no port").arg(s.name);
        // One device, one slot: two names of one module would write it
        // twice at once.
        const QString device = DeviceIdentity(PortArgument(s.port));
        if (const qsizetype other = devices.indexOf(device); other >= 0)
            return QStringLiteral("slots %1 (%2) and %3 (%4) are one device (%5): give each slot its own port")
                .arg(slotList[other].name, slotList[other].port, s.name, s.port, device);
        if (names.contains(s.name)) return QStringLiteral("two slots are named %1").arg(s.name);
        names << s.name;
        devices << device;
    }
    return QString();
}

QList<StationSlot> SlotsForPorts(const QStringList& ports) {
    QStringList paths;
    for (const QString& port : ports) paths << PortArgument(port);
    const QStringList labels = LaneLabels(paths);
    QList<StationSlot> slotList;
    for (qsizetype i = 0; i < paths.size(); ++i) slotList.append({labels.value(i), paths[i]});
    return slotList;
}

namespace {

class StationSettingsDlg : public QDialog {
public:
    StationSettingsDlg(const StationConfig& config, QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("StationSettingsDlg"));
        setWindowTitle(QStringLiteral("Station settings"));
        auto* form = new QFormLayout(this);
        Name = new QLineEdit(config.name, this);
        Name->setObjectName(QStringLiteral("StationName"));
        form->addRow(QStringLiteral("Station name"), Name);
        Automatic = new QCheckBox(QStringLiteral("Automatic mode: update each module put into a slot"), this);
        Automatic->setObjectName(QStringLiteral("Automatic"));
        Automatic->setChecked(config.automatic);
        form->addRow(Automatic);
        ExpectVersion = new QLineEdit(config.expectVersion, this);
        ExpectVersion->setObjectName(QStringLiteral("ExpectVersion"));
        ExpectVersion->setPlaceholderText(QStringLiteral("e.g. Ver 1.09; a module that reports it is skipped"));
        form->addRow(QStringLiteral("Expected version"), ExpectVersion);
        Slots = new QTableWidget(static_cast<int>(config.slotList.size()), 2, this);
        Slots->setObjectName(QStringLiteral("SlotTable"));
        Slots->setHorizontalHeaderLabels({QStringLiteral("Slot"), QStringLiteral("Port")});
        Slots->horizontalHeader()->setStretchLastSection(true);
        for (int i = 0; i < config.slotList.size(); ++i) {
            Slots->setItem(i, 0, new QTableWidgetItem(config.slotList[i].name));
            Slots->setItem(i, 1, new QTableWidgetItem(config.slotList[i].port));
        }
        form->addRow(QStringLiteral("Slots"), Slots);
        auto* rows = new QHBoxLayout;
        auto* add = new QPushButton(QStringLiteral("Add slot"), this);
        add->setObjectName(QStringLiteral("AddSlot"));
        auto* remove = new QPushButton(QStringLiteral("Remove slot"), this);
        remove->setObjectName(QStringLiteral("RemoveSlot"));
        for (QPushButton* b : {add, remove}) b->setAutoDefault(false);
        connect(add, &QPushButton::clicked, this, [this] {
            const int row = Slots->rowCount();
            Slots->insertRow(row);
            Slots->setItem(row, 0, new QTableWidgetItem(QStringLiteral("%1").arg(row + 1)));
            Slots->setItem(row, 1, new QTableWidgetItem(QString()));
        });
        connect(remove, &QPushButton::clicked, this, [this] {
            if (Slots->currentRow() >= 0) Slots->removeRow(Slots->currentRow());
        });
        rows->addWidget(add);
        rows->addWidget(remove);
        rows->addStretch(1);
        form->addRow(rows);
        Records = new QPlainTextEdit(config.records.join(QLatin1Char('\n')), this);
        Records->setObjectName(QStringLiteral("RecordTargets"));
        Records->setPlaceholderText(QStringLiteral("one a line: a file, sqlite:PATH or postgresql://HOST/DB"));
        Records->setFixedHeight(70);
        form->addRow(QStringLiteral("Records"), Records);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OKBtn"));
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        form->addRow(buttons);
        resize(560, 420);
    }

    StationConfig config() const {
        StationConfig c;
        c.name = Name->text().trimmed();
        c.automatic = Automatic->isChecked();
        c.expectVersion = ExpectVersion->text().trimmed();
        for (int row = 0; row < Slots->rowCount(); ++row) {
            auto text = [&](int col) { return Slots->item(row, col) ? Slots->item(row, col)->text().trimmed() : QString(); };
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
};

}  // namespace

bool EditStationConfig(StationConfig& config, const QString& path, QWidget* parent) {
    StationSettingsDlg dialog(config, parent);
    while (ExecModal(dialog) == QDialog::Accepted) {
        StationConfig changed = dialog.config();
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
        config = changed;
        return true;
    }
    return false;
}

}  // namespace qm9::gui
