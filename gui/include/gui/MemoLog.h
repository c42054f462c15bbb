#pragma once
// The log panel SPTMemo as the core's log sink: one line per append, the
// line count, clear. An empty line is a line of its own, also as the first
// line of an empty panel.
//
// The panel follows new lines unless the operator scrolled away from the
// bottom; scrolling back to the bottom follows again. A resize (maximise,
// restore) is no scroll: a following panel stays at the bottom, a panel
// scrolled up stays where it is.

#include "platform/FrontEnd.h"

class QPlainTextEdit;

namespace qm9::gui {

class MemoLog : public LogSink {
public:
    explicit MemoLog(QPlainTextEdit* memo);
    void append(const QString& line) override;
    int lineCount() const override;
    void clear() override;
    // Follows new lines again, from the bottom (an update starts).
    void follow();

private:
    QPlainTextEdit* memo_;
    int bottom_ = 0;  // the scroll bar's maximum when the range last changed
    // False while the panel holds no line: its one empty block is not a line.
    bool hasLines_ = false;
};

}  // namespace qm9::gui
