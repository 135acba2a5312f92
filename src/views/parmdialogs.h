// The parameter windows of a prepared statement: fBindParms collects a value
// for every parameter marker before the statement runs; fShowParms shows the
// values a procedure call left in its parameters. Both show the parameters as
// a table of seven visible rows with a scroll bar.
#pragma once

#include <QWidget>
#include <array>
#include <memory>
#include <vector>

#include "common/variant.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;

namespace vt {
class odbcstmt;

class ParmTableWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kVisibleRows = 7;

    bool IAmACall = false;
    bool Rent = false;
    std::shared_ptr<odbcstmt> MyCursor;
    Variant ParmsLoaded = Variant(false);
    bool IAMDone = false;

    void ParmsSetup();
    void RePaintME();

    // The six text boxes of each visible row.
    std::array<QLineEdit*, kVisibleRows> Parm{}, DataType{}, Nullable{}, Length{}, pScale{}, BindData{};
    std::array<QLabel*, 8> Label{};  // Label1..Label7 at 1..7 (0 unused)
    QScrollBar* pS = nullptr;
    QPushButton* Command1 = nullptr;

    // Parameter rows as shown (field 0..5 of each), for inspection.
    const std::vector<std::array<Variant, 6>>& Table() const { return ParmTable; }
    int TopRow() const { return TopRow_; }

protected:
    ParmTableWindow(bool binding, QWidget* parent);
    bool eventFilter(QObject* o, QEvent* e) override;
    void pS_Change();
    void BindData_GotFocus(int Index);
    void BindData_LostFocus(int Index);
    void BindData_Change(int Index);
    // Tab from the last row's data box goes to the first row's (which
    // scrolls the table, see BindData_GotFocus), Shift+Tab from the first to
    // the last while the table can move back; true when the key was taken.
    bool TabAcrossRows(int Index, bool backwards);

    std::vector<std::array<Variant, 6>> ParmTable;
    int16_t ParmCount = 0;
    int16_t TopRow_ = 0;
    int16_t LastRow = 0;

private:
    void FillRow(int visible, int tableRow);
    bool binding_;
    bool filling_ = false;
};

class fBindParms : public ParmTableWindow {
    Q_OBJECT
public:
    explicit fBindParms(QWidget* parent = nullptr);
    QPushButton* Command2 = nullptr;

public slots:
    void Command1_Click();
    void Command2_Click();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void Form_Unload();
    bool unloaded_ = false;
};

class fShowParms : public ParmTableWindow {
    Q_OBJECT
public:
    explicit fShowParms(QWidget* parent = nullptr);

public slots:
    void Command1_Click();
};

// The text of a value read back from a parameter: "#NULL#" for NULL, empty
// for a value that cannot be shown.
std::string ParameterText(const Variant& v);

}  // namespace vt
