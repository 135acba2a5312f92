// The AS/400 job window: the job serving the program's connection, read
// through the installation's job-information procedure (or, without it,
// from the job log), and a CHGJOB of four of its attributes.
#pragma once

#include <string>

#include "ui/once_dialog.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vt {

class frm400Settings : public ui::OnceDialog<frm400Settings> {
    Q_OBJECT
public:
    explicit frm400Settings(QWidget* parent = nullptr);

    QLineEdit* JOB;
    QLineEdit* USER;
    QLineEdit* NBR;
    QLineEdit* LOGLVL;
    QLineEdit* LOGSEV;
    QLineEdit* LOGTYPE;
    QLineEdit* OUTQ;
    QLineEdit* OUTQLIB;
    QLineEdit* RUNPTY;
    QLineEdit* TIMESLICE;
    QLineEdit* CURLIB;
    QLineEdit* CURUSER;
    QPlainTextEdit* SYSLIBL;
    QPlainTextEdit* USRLIBL;
    QPushButton* Command1;  // Change Job
    QPushButton* Command2;  // Cancel

    // The call of the job-information procedure with 14 markers.
    static std::string JobInfoCall();
    // Without the job-information procedure: the job's name, user and
    // number from the job log; Change Job is disabled when they were found.
    void ReadJobLog();
    // The CHGJOB command of the boxes' trimmed values (without quotes).
    std::string ChangeJobCommand() const;

public slots:
    void Command1_Click();
    void Command2_Click();

private:
    void Form_Load();
};

}  // namespace vt
