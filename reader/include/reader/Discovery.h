#pragma once
// The module search's tables and the port list: speed orders, the port
// dialog's preselection, the ports the system and running simulators have.

#include <array>
#include <QString>
#include <QStringList>

namespace qm9 {

struct SearchSpeed {
    int bps;
    const char* suffix;  // appended to "Check PORT:" + port in the wait dialog
};

// Over the port list: 9600, 19200, 38400, 115200.
inline constexpr std::array<SearchSpeed, 4> kSearchAllSpeeds{{
    {9600, " 9600bps"}, {19200, " 19.2kbps"}, {38400, " 38.4kbps"}, {115200, " 115.2kbps"}}};
// On one port: 19200, 38400, 9600, 115200.
inline constexpr std::array<SearchSpeed, 4> kSearchOneSpeeds{{
    {19200, " 19.2kbps"}, {38400, " 38.4kbps"}, {9600, " 9600bps"}, {115200, " 115.2kbps"}}};

// The supported model: "J738N5KT " (nine characters, the last a space).
inline constexpr char kSupportedModel[] = "J738N5KT ";
// Logged when the port is opened in rewrite mode.
inline constexpr char kRewriteModeLine[] = "再書き込みモードで、ファームのアップデートを実行します。";

// The error the start-up check gives when no module answered.
inline constexpr char kReaderNotFoundText[] = "R/Wモジュールが見つかりませんでした。";
// The advice after "not found": a module whose update was cut short
// answers only in rewrite mode.
inline constexpr char kRewriteModeAdvice[] =
    "アップデートが途中で終わったR/Wは再書込みモードでしか応答しません。ポートの選択の［再書込み設定...］"
    "から書き込んでください (a module whose update was cut short answers only in rewrite mode: write it "
    "through 再書込み設定... (Rewrite settings...) in the port dialog, or qm9cli update --rewrite)";
inline constexpr char kUnsupportedReaderText[] =
    "対応外のR/Wモジュールです。お使いのRW対応のツールをお使いください。";

// The port dialog's list item to preselect for settings port `port`: a
// device path's own item; for a COM name the first item containing it (so
// COM1 also matches COM10); else 0; -1 for an empty list.
int PreselectPortIndex(const QStringList& ports, const QString& port);

// The hidden speed radio group's item for a module speed, and back.
int ComSpeedIndexOf(int baudRate);
int BaudRateOfComSpeedIndex(int index);

// Sorts port names as the port dialog's list box does (as text, ignoring
// case: COM1, COM10, COM11, COM2).
void SortPortNames(QStringList& ports);

// The folder where running simulators publish their pseudo-terminals:
// $XDG_RUNTIME_DIR/qm9sim, or /tmp/qm9sim-<uid> when XDG_RUNTIME_DIR is unset.
QString SimulatorPortFolder();

// The ports the running simulators publish: the links in that folder whose
// target exists, as paths.
QStringList SimulatorPorts();

// The port list of the port dialog: every
// serial port the system lists and every running simulator's, added to
// `list`, without repeats, sorted. Needs no connection.
void ListSerialPorts(QStringList& list);

}  // namespace qm9
