#pragma once
// AboutDialog: the version dialog "ﾊﾞｰｼﾞｮﾝ情報" with the product name and
// the product version of the running program.

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace qm9::gui {

// The product version of the running program: on Windows the ProductVersion
// of the executable's version resource under the Japanese / code page 932
// string table (041103a4), empty when there is none; elsewhere the version
// the program was built as.
QString GetProductVersion();

// "QM9Update   Version " followed by `productVersion`.
QString VersionLine(const QString& productVersion);

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Copyright;
    QLabel* Comments;
    QPushButton* OKButton;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The version line of the running program.
    void ShowVersion();
};

// The process-wide version dialog (created by the process entry).
extern AboutDialog* AboutBox;

}  // namespace qm9::gui
