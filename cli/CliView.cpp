#include "cli/CliView.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <unistd.h>

namespace qm9::cli {

namespace {
bool g_barShown = false;

void eraseBarLine() {
    if (g_barShown) {
        std::fputs("\r\033[K", stdout);
        g_barShown = false;
    }
}

class NullAddress : public AddressText {
public:
    void setText(const QString&) override {}
};

class CliProgressDialog : public ProgressDialog {
public:
    void setOkEnabled(bool) override {}
    void setEnabled(bool) override {}
    void setLabel1(const QString&) override {}
    void setLabel2(const QString&) override {}
    void setLabel1FontSize(int) override {}
    void setLabel1Colour(Colour) override {}
    void showModeless() override {}
    void bringToFront() override {}
    void closeDialog() override {}
};

qint64 nowMs() {
    static QElapsedTimer t;
    if (!t.isValid()) t.start();
    return t.elapsed();
}
}  // namespace

void StdoutLog::append(const QString& line) {
    eraseBarLine();
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    ++lines_;
    ++total_;
}

CliView::CliView(StdoutLog*) : tty_(::isatty(STDOUT_FILENO) == 1) {}

void CliView::pump() { QCoreApplication::processEvents(); }

void CliView::showMessage(const QString& text) {
    eraseBarLine();
    std::fflush(stdout);
    const QByteArray utf8 = text.toUtf8();
    std::fprintf(stderr, "%s\n", utf8.constData());
    std::fflush(stderr);
}

void CliView::showError(const QString& text) { showMessage(text); }

void CliView::setGauge(int percent) {
    percent_ = percent;
    drawBar();
}

void CliView::setStatusText(const QString&) {}

bool CliView::choosePort(PortDialogModel& model) {
    // The command line has already chosen: select that port in the list.
    if (!portChoice.isEmpty()) {
        int index = static_cast<int>(model.ports.indexOf(portChoice));
        if (index < 0) {
            model.ports.append(portChoice);
            index = static_cast<int>(model.ports.size()) - 1;
        }
        model.selected = index;
        model.shownPort = portChoice;
    }
    model.autoCheck = autoCheck;
    return true;
}

void CliView::beginSearchWait(const QString&, const QString&) {}
void CliView::setSearchWaitLabel(const QString&) {}
void CliView::endSearchWait() {}
void CliView::disableUpdateCommands() { updateCommandsEnabled = false; }

void CliView::settingsFound(const UpdateSettings& settings) {
    if (core) core->Settings = settings;
}

void CliView::closeMainWindow() {}

void CliView::setTitle(const QString& text) {
    if (text == title_) return;
    title_ = text;
    done_ = 0;
    total_ = 0;
    startMs_ = nowMs();
    if (text.isEmpty()) clearBar();
}

AddressText* CliView::addressText() {
    static NullAddress address;
    return &address;
}

std::unique_ptr<ProgressDialog> CliView::createProgressDialog() { return std::make_unique<CliProgressDialog>(); }

void CliView::progressBytes(qint64 done, qint64 total) {
    done_ = done;
    total_ = total;
    drawBar();
}

void CliView::clearBar() { eraseBarLine(); }

void CliView::drawBar() {
    if (!tty_ || title_.isEmpty()) return;
    const int width = 30;
    const int filled = percent_ * width / 100;
    const qint64 elapsed = nowMs() - startMs_;
    const double rate = elapsed > 0 ? static_cast<double>(done_) * 1000.0 / static_cast<double>(elapsed) : 0.0;
    QByteArray bar(filled, '#');
    bar.append(QByteArray(width - filled, '.'));
    std::fprintf(stdout, "\r\033[K%s [%s] %3d%%", title_.toUtf8().constData(), bar.constData(), percent_);
    if (total_ > 0)
        std::fprintf(stdout, "  %lld/%lld bytes  %.1f kB/s", static_cast<long long>(done_),
                     static_cast<long long>(total_), rate / 1000.0);
    std::fflush(stdout);
    g_barShown = true;
    barShown_ = true;
}

}  // namespace qm9::cli
