#include "gui/MemoLog.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace qm9::gui {

void MemoLog::append(const QString& line) {
    QTextDocument* doc = memo_->document();
    QScrollBar* bar = memo_->verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    // The first line goes into the panel's empty block; every later one into
    // a block of its own (QPlainTextEdit::appendPlainText would fold leading
    // empty lines into one).
    if (hasLines_ || !doc->isEmpty()) cursor.insertBlock();
    cursor.insertText(line);
    hasLines_ = true;
    if (atBottom) bar->setValue(bar->maximum());
}

int MemoLog::lineCount() const {
    if (!hasLines_ && memo_->document()->isEmpty()) return 0;
    return memo_->document()->blockCount();
}

void MemoLog::clear() {
    memo_->clear();
    hasLines_ = false;
}

}  // namespace qm9::gui
