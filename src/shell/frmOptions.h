// The options panel: the program-wide settings of the login, checked,
// applied to the open connection at once and written to the settings store.
#pragma once

#include <optional>
#include <string>

#include "ui/once_dialog.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vt {

class frmOptions : public ui::OnceDialog<frmOptions> {
    Q_OBJECT
public:
    explicit frmOptions(QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QLineEdit* Text1;  // rows per block fetch
    QLineEdit* Text2;  // data window rows
    QLineEdit* Text3;  // speed test rows
    QLineEdit* Text4;  // long varchar characters
    QLineEdit* Text5;  // database directory
    QLineEdit* Text6;  // job-information procedure
    QLineEdit* Text7;  // its library
    QCheckBox* cb_extended_fetch;
    QCheckBox* Check2;  // autocommit
    QCheckBox* Check1;  // AS/400 debug mode
    QGroupBox* Frame1;
    QRadioButton* chg;
    QRadioButton* rr;
    QRadioButton* cs;
    QPushButton* Command1;  // Save Options
    QPushButton* Command2;  // Cancel

    // The value of a number box: its text as a 32-bit integer (rounded half
    // to even); nullopt when the text fails the numeric test or lies below
    // the 32-bit range. Above the range it gives INT32_MAX, which every
    // limit refuses.
    static std::optional<int32_t> BoxValue(const std::string& text);

public slots:
    void Command1_Click();
    void Command2_Click();

private:
    void Form_Load();
};

}  // namespace vt
