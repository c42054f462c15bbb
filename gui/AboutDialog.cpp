#include "gui/AboutDialog.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "gui/Forms.h"

#ifdef Q_OS_WIN
#include <QCoreApplication>
#include <QDir>
#include <vector>
#include <windows.h>
#endif

namespace qm9::gui {

// Non-owning: the first dialog built while this is null takes it, a later one leaves it alone, and
// only the registered dialog's destructor resets it.
AboutDialog* AboutBox = nullptr;

QString GetProductVersion() {
#ifdef Q_OS_WIN
    QString result;
    const std::wstring path = QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toStdWString();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    // Without a readable version resource the result is empty, and the dialog shows just the fixed
    // text before the number.
    if (size == 0) return result;
    // The size is in bytes but the elements are wchar_t, so 1000 bytes get 1001 elements, more
    // than enough room.
    std::vector<wchar_t> buffer(size + 1);
    if (GetFileVersionInfoW(path.c_str(), 0, size, buffer.data())) {
        void* value = nullptr;
        UINT length = 0;
        // Only this one string block is looked up; a resource with its strings under another block
        // gives an empty result. The pointer returned leads into the buffer, so the text is copied
        // out before the buffer goes.
        if (VerQueryValueW(buffer.data(), L"\\StringFileInfo\\041103a4\\ProductVersion", &value, &length) &&
            value != nullptr && length > 0)
            result = QString::fromWCharArray(static_cast<const wchar_t*>(value));
    }
    return result;
#else
    return QStringLiteral(QM9_VERSION);
#endif
}

QString VersionLine(const QString& productVersion) {
    // A free function has no tr(), so the dialog's translation context is spelled out.
    return QCoreApplication::translate("qm9::gui::AboutDialog", "QM9Update   Version ") + productVersion;
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(tr("ﾊﾞｰｼﾞｮﾝ情報"));
    setFixedSize(298, 176);
    setFont(FormFont(QStringLiteral("ＭＳ Ｐゴシック"), 12));

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setGeometry(8, 8, 281, 129);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(16, 8, 41, 41);
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setPixmap(QPixmap(QStringLiteral(":/icons/qm9update.png")));

    // Positions inside the panel (the form's positions less the panel's).
    ProductName = new QLabel(tr("QM9ファームウェアアップデートツール"), Panel1);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    ProductName->move(73, 8);
    ProductName->adjustSize();

    Version = new QLabel(Panel1);
    Version->setObjectName(QStringLiteral("Version"));
    Version->move(96, 32);

    Copyright = new QLabel(tr("Copyright (C) QM9 Update. All rights reserved."), Panel1);
    Copyright->setObjectName(QStringLiteral("Copyright"));
    // Copies the dialog font set above, so only the underline differs.
    QFont underlined = font();
    underlined.setUnderline(true);
    Copyright->setFont(underlined);
    Copyright->move(14, 86);
    Copyright->adjustSize();

    Comments = new QLabel(Panel1);
    Comments->setObjectName(QStringLiteral("Comments"));
    Comments->setFont(underlined);
    Comments->setWordWrap(true);
    Comments->move(50, 104);
    Comments->hide();

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(118, 146, 65, 26);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    ShowVersion();
    if (!AboutBox) AboutBox = this;
}

AboutDialog::~AboutDialog() {
    if (AboutBox == this) AboutBox = nullptr;
}

void AboutDialog::ShowVersion() {
    Version->setText(VersionLine(GetProductVersion()));
    Version->adjustSize();
}

void AboutDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Done at each showing, so a reopened dialog starts on OK again.
    OKButton->setFocus();
}

}  // namespace qm9::gui
