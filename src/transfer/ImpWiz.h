// The import wizard's first step: the source (a desktop database or file,
// or another ODBC data source) and the ordered columns to import; and the
// table chooser for sources that hold many tables.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "common/variant.h"
#include "ui/single_instance.h"

namespace vt {

namespace deskdb {
class Database;
class Recordset;
}  // namespace deskdb

class ImpWiz : public QWidget, public ui::SingleInstance<ImpWiz> {
    Q_OBJECT
public:
    ImpWiz();
    ~ImpWiz() override;

    // The open window as a child of the frame, in front of the others.
    static ImpWiz* ShowWizard();

    // The kind of source, as the engine's connect prefix ("dBASE IV;", ...).
    Variant ImportType;
    // The table chooser's answer: empty while it is open, then a table name
    // or kChooserCancelled.
    Variant ImportTableName;
    static const char* const kChooserCancelled;

    QLabel *Label1, *Label2, *Label3;
    QListWidget *List1, *List2;
    QToolButton *Picture1, *Picture2, *Picture3;
    QPushButton *Command1, *Command2, *Command3;
    QMenuBar* menuBar;
    QMenu *mnuWindowsList, *mnuHelp;
    QAction *mnuHelpContents, *mnuHelpAbout;

    void OpenIsam();
    static std::string StripFileName(const std::string& rsFileName);
    static std::string StripDirName(const std::string& rsFileName);

    void List1_DblClick();
    void List2_DblClick();
    void Picture1_Click();
    void Picture2_Click();
    void Picture3_Click();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();

    std::shared_ptr<deskdb::Database> Source() const { return SourceDB; }

    // A kind of source: its connect prefix, file dialog and how its table
    // is found (the table of kinds is in ImpWiz.cpp).
    struct SourceKind;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    // Where a source lies: the database's name and connect text and, for a
    // source of one table, the table.
    struct SourcePlace {
        std::string dbName, connect, table;
    };

    // Closes the window (from inside OpenIsam too).
    void CloseStep();
    // The "ODBC;" connect text from the small login dialog; nullopt when cancelled.
    std::optional<std::string> AskOdbcSource();
    // OpenIsam's steps. Each one that ends the import (a cancel, a failure
    // after its box) returns nullopt or false; the window may then be gone.
    std::optional<SourcePlace> AskSourcePlace(const SourceKind& kind);
    bool OpenSource(const SourcePlace& place);
    // The chooser's answer, waited for while events run.
    std::optional<std::string> ChooseTable();
    void ListFields(const std::string& table);

    std::shared_ptr<deskdb::Database> SourceDB;
    std::shared_ptr<deskdb::Recordset> SourceRS;
};

class ImpWizGetTableName : public QWidget, public ui::SingleInstance<ImpWizGetTableName> {
    Q_OBJECT
public:
    ImpWizGetTableName();

    std::shared_ptr<deskdb::Database> MyDataBase;
    std::shared_ptr<deskdb::Recordset> MyRecSet;

    QLabel *Label1, *Label2;
    QListWidget* List1;
    QPushButton *Command1, *Command3;

    void LoadTables();
    void Command1_Click();
    void Command3_Click();

    // At least as wide as the caption needs (the window is shown at its
    // hint).
    QSize sizeHint() const override;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    bool answered_ = false;
};

// The small dialog of the "ODBC;" source: data source, user id, password.
// The password lives in this dialog and in the connect text only.
class ImportOdbcLogin : public QDialog {
    Q_OBJECT
public:
    explicit ImportOdbcLogin(QWidget* parent = nullptr);
    QComboBox* dsn;
    QLineEdit *uid, *pwd;
    QPushButton *cmdOK, *cmdCancel;
    // "ODBC;DSN=...;UID=...;PWD=..." with values braced where needed.
    std::string ConnectText() const;
};

}  // namespace vt
