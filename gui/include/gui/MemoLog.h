#pragma once
// The log panel SPTMemo as the core's log sink: one line per append, the
// line count, clear. An empty line is a line of its own, also as the first
// line of an empty panel.

#include "platform/FrontEnd.h"

class QPlainTextEdit;

namespace qm9::gui {

class MemoLog : public LogSink {
public:
    explicit MemoLog(QPlainTextEdit* memo) : memo_(memo) {}
    void append(const QString& line) override;
    int lineCount() const override;
    void clear() override;

private:
    QPlainTextEdit* memo_;
    // False while the panel holds no line: its one empty block is not a line.
    bool hasLines_ = false;
};

}  // namespace qm9::gui
