#include "gui/LogText.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include "platform/TextColumns.h"

namespace qm9::gui {

namespace {

const char* const kContext = "qm9::gui::Log";

// The core's texts that the windows show in their own language: the
// update's stages (titles, the progress dialog's lines, the log's stage
// lines), its verdicts and the advice after them, and the search's words.
[[maybe_unused]] const char* const kKnownTexts[] = {
    QT_TRANSLATE_NOOP("qm9::gui::Log", "書込設定"),
    QT_TRANSLATE_NOOP("qm9::gui::Log", "ID照合"),
    QT_TRANSLATE_NOOP("qm9::gui::Log", "イレース"),
    QT_TRANSLATE_NOOP("qm9::gui::Log", "ライト"),
    QT_TRANSLATE_NOOP("qm9::gui::Log", "ベリファイ"),
    QT_TRANSLATE_NOOP("qm9::gui::Log", "書込設定中..."),
    QT_TRANSLATE_NOOP("qm9::gui::Log", "ID照合中..."),
    QT_TRANSLATE_NOOP("qm9::gui::Log", "イレース中..."),
    QT_TRANSLATE_NOOP("qm9::gui::Log", "ライト中..."),
    QT_TRANSLATE_NOOP("qm9::gui::Log", "ベリファイ中..."),
    QT_TRANSLATE_NOOP("qm9::gui::Log", "書き込み開始..."),
    QT_TRANSLATE_NOOP("qm9::gui::Log", "書き込み中は、電源を切らないでください"),
    QT_TRANSLATE_NOOP("qm9::gui::Log", "アップデートが正常に終了しました"),
    QT_TRANSLATE_NOOP("qm9::gui::Log", "アップデートに失敗しました"),
    QT_TRANSLATE_NOOP("qm9::gui::Log", "アップデートが正常に終了しました。"),
    QT_TRANSLATE_NOOP("qm9::gui::Log", "アップデートに失敗しました。"),
    QT_TRANSLATE_NOOP("qm9::gui::Log", "R/Wの接続、設定を確認してください。"),
    QT_TRANSLATE_NOOP("qm9::gui::Log", "ソフトを終了し、R/Wの電源を入れ直してください。"),
    QT_TRANSLATE_NOOP("qm9::gui::Log", "再度ソフトを起動し、もう一度書き込みを行ってください。"),
    QT_TRANSLATE_NOOP("qm9::gui::Log",
                      "再度ソフトを起動し、［再書込み行う］にチェックを入れてもう一度書き込みを行ってください。"),
    QT_TRANSLATE_NOOP("qm9::gui::Log", "ＲＯＭデータがありません。読み込んでから再実行してください"),
    QT_TRANSLATE_NOOP("qm9::gui::Log", "しばらくお待ちください"),
    QT_TRANSLATE_NOOP("qm9::gui::Log", "R/Wモジュールが機種名の問い合わせに応答しませんでした。"),
    QT_TRANSLATE_NOOP("qm9::gui::Log", "R/Wモジュールは応答しましたが、バージョンの問い合わせに応答しませんでした。"),
    QT_TRANSLATE_NOOP("qm9::gui::Log", "R/Wの接続を確認してください。"),
};

QString Known(const QString& text) {
    const QByteArray source = text.toUtf8();
    return QCoreApplication::translate(kContext, source.constData());
}

}  // namespace

QString LogLineText(const QString& line) {
    // The translations of the known texts live in their own context, so
    // that a line that happens to equal a caption is not taken for it.
    if (const QString whole = Known(line); whole != line) return whole;
    // A stage's line: the stage, padded to a column, ": OK" or ": NG".
    static const QRegularExpression stageLine(QStringLiteral("^(\\S+)( *): (OK|NG)$"));
    if (const auto m = stageLine.match(line); m.hasMatch()) {
        const QString stage = Known(m.captured(1));
        if (stage != m.captured(1)) {
            const int pad = 11 - TextColumns(stage);
            return stage + QString(pad > 0 ? pad : 1, QLatin1Char(' ')) + QStringLiteral(": ") + m.captured(3);
        }
    }
    return line;
}

}  // namespace qm9::gui
