// The About box: a child window of the frame with the program's version.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace vt {

class frmAbout : public QWidget {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);
    static frmAbout* Instance();
    static frmAbout* IfOpen();
    // Shows the box in the frame, or brings the open one to the front.
    static void ShowAbout();
    // "Version: major.minor.revision" of a version text.
    static QString VersionLine(const QString& version);

    QLabel* Version;
    QLabel *Label1, *Label2, *Label3, *Label4;
    QPushButton* Command1;

public slots:
    void Command1_Click();

private:
    void Form_Load();
};

}  // namespace vt
