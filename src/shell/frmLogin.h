// The login dialog: reads the settings, lists the data sources, connects the
// program's connection and opens the main frame.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vt {

class frmLogin : public QDialog {
    Q_OBJECT
public:
    explicit frmLogin(QWidget* parent = nullptr);
    static frmLogin* Instance();
    static frmLogin* IfOpen();

    QLabel* Label1;
    QComboBox* dsn;
    QLabel* Label2;
    QLineEdit* uid;
    QLabel* Label3;
    QLineEdit* pwd;
    QPushButton* Command1;  // Login
    QPushButton* Command3;  // Help
    QPushButton* Command2;  // Exit
    QRadioButton* Option1;
    QRadioButton* Option2;

public slots:
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    // Escape and the close box end the program as Exit does.
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void Form_Load();
    // The focus goes to the password box when the dialog is shown or
    // comes to the front again, not on every repaint.
    void FocusPassword();
    bool loggedIn_ = false;
};

}  // namespace vt
