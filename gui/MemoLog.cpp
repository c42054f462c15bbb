#include "gui/MemoLog.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "gui/LogText.h"

namespace qm9::gui {

MemoLog::MemoLog(QPlainTextEdit* memo) : memo_(memo) {
    QScrollBar* bar = memo_->verticalScrollBar();
    bottom_ = bar->maximum();
    // Whether the view follows is decided when the range changes (new
    // lines, another height or width): a view that was at the old bottom
    // goes to the new one; a view the operator moved up stays where it is.
    QObject::connect(bar, &QScrollBar::rangeChanged, memo_, [this, bar](int, int maximum) {
        const bool following = bar->value() >= bottom_;
        bottom_ = maximum;
        if (following) bar->setValue(maximum);
    });
}

void MemoLog::follow() {
    QScrollBar* bar = memo_->verticalScrollBar();
    bar->setValue(bar->maximum());
    bottom_ = bar->maximum();
}

void MemoLog::append(const QString& line) {
    QTextDocument* doc = memo_->document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    // The first line goes into the panel's empty block; every later one into
    // a block of its own (QPlainTextEdit::appendPlainText would fold leading
    // empty lines into one).
    if (hasLines_ || !doc->isEmpty()) cursor.insertBlock();
    cursor.insertText(LogLineText(line));
    hasLines_ = true;
}

int MemoLog::lineCount() const {
    if (!hasLines_ && memo_->document()->isEmpty()) return 0;
    return memo_->document()->blockCount();
}

void MemoLog::clear() {
    memo_->clear();
    hasLines_ = false;
    follow();
}

}  // namespace qm9::gui
