// The driven query: runs a target statement with parameter markers once for
// every row of a source query, binding the row's values to the markers in
// order. The window is modal and exists once; it works on two statements of
// its own on the program's connection and commits nothing.
#pragma once

#include <QDialog>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vt {
class odbcstmt;

class DrivenQuery : public QDialog {
    Q_OBJECT
public:
    explicit DrivenQuery(QWidget* parent = nullptr);
    ~DrivenQuery() override;
    static DrivenQuery* Instance();
    static DrivenQuery* IfOpen();

    // Source rows are read in row sets of this many rows.
    static constexpr int kSourceRowSet = 250;

    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr;
    QLabel* Label5 = nullptr;  // rows read
    QLabel* Label6 = nullptr;  // rows written
    QPlainTextEdit* Text1 = nullptr;  // the target statement
    QPlainTextEdit* Text2 = nullptr;  // the source query
    QPushButton *Command1 = nullptr, *Command2 = nullptr;

public slots:
    void Command1_Click();
    void Command2_Click();
    // Escape closes the window as Cancel does.
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void Form_Load();
    void Form_Unload();
    static void Show(QLabel* counter, long long n);

    std::shared_ptr<odbcstmt> target_, source_;
    bool loaded_ = false;
    bool unloaded_ = false;
};

}  // namespace vt
