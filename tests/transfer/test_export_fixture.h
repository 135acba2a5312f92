// What the export wizard's tests share: the frame logged in to one of the
// test data sources, an editor that hands its statement to the wizard, the
// wizard's controls driven as a user drives them, and the exported table
// read back through the desktop engine.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "common/convert.h"
#include "deskdb/deskdb.h"
#include "editor/run_fixture.h"
#include "transfer/WizExport3.h"
#include "ui/flexgrid.h"
#include "ui/status_panels.h"

namespace exporttest {

using odbctest::Db;

// A writable kind of target and where in the test's folder it goes.
struct Kind {
    const char* entry;   // the Export Type entry
    const char* file;    // "" the folder itself, else a file in it
    bool holdsTime;      // keeps a time of day in a date field
};

inline const std::vector<Kind>& WritableKinds() {
    static const std::vector<Kind> kinds = {
        {"dBASE III;", "", false},        {"dBASE IV;", "", false},        {"dBASE 5.0;", "", false},
        {"Paradox 3.x;", "", false},      {"Paradox 4.x;", "", false},     {"Paradox 5.x;", "", true},
        {"Excel 3.0;", "book.xls", true}, {"Excel 4.0;", "book.xls", true}, {"Excel 5.0;", "book.xls", true},
        {"Excel 8.0;", "book.xlsx", true}, {"Lotus WK1;", "sheet.wk1", true}, {"Lotus WK3;", "sheet.wks", true},
        {"HTML Export;", "out.html", true}, {"Text;", "", true},
    };
    return kinds;
}

// Kinds whose files keep the field types as written.
inline bool KeepsTypes(const std::string& entry) { return entry == "Text;" || entry == "HTML Export;"; }

struct ReadBack {
    std::string error;  // the engine's description when the table cannot be read
    std::vector<vt::deskdb::Field> fields;
    std::vector<std::vector<vt::Variant>> rows;
};

class ExportRun : public runtest::EditorRun {
protected:
    void TearDown() override {
        if (auto* w = vt::WizExport3::IfOpen()) w->close();
        guitest::Settle();
        EditorRun::TearDown();
    }

    // The wizard opened from a new editor on sql (the caret at its start).
    vt::WizExport3* OpenWizard(const std::string& sql) {
        auto* ed = NewEditor(QString::fromStdString(sql + ";"));
        ed->mnuExportCurrentStatement->trigger();
        guitest::Settle();
        return vt::WizExport3::IfOpen();
    }

    // Where a kind writes in this test's folder (one sub-folder per use).
    std::string Target(const Kind& k, const std::string& sub) {
        std::filesystem::path d = std::filesystem::path(dir.path().toStdString()) / sub;
        std::filesystem::create_directories(d);
        return *k.file ? (d / k.file).string() : d.string();
    }

    static void Choose(vt::WizExport3* w, const std::string& entry, const std::string& target,
                       const std::string& table) {
        int i = w->Combo2->findText(QString::fromStdString(entry));
        ASSERT_GE(i, 0) << entry;
        w->Combo2->setCurrentIndex(i);
        w->TargetFileName->setText(QString::fromStdString(target));
        w->txtTable->setText(QString::fromStdString(table));
    }
    void Export(vt::WizExport3* w, const std::string& entry, const std::string& target, const std::string& table) {
        Choose(w, entry, target, table);
        w->Command1->click();
    }

    // Export with the target and table: the boxes it showed.
    std::vector<testsupport::RecordedBox> ExportBoxes(vt::WizExport3* w, const std::string& entry,
                                                      const std::string& target, const std::string& table) {
        const size_t mark = host->boxes.size();
        Export(w, entry, target, table);
        return BoxesSince(mark);
    }

    // Edits grid cell (row, col) through the in-place editor: Insert, the
    // text typed, Enter.
    static void EditCell(vt::WizExport3* w, int row, int col, const QString& text) {
        w->EG->SetRow(row);
        w->EG->SetCol(col);
        w->EG->setFocus();
        QTest::keyClick(w->EG, Qt::Key_Insert);
        w->Text1->setText(text);
        QTest::keyClick(w->Text1, Qt::Key_Return);
    }

    static std::string Panel(vt::WizExport3* w, int i) { return w->mSB->Text(i).toStdString(); }

    // The table read back through the engine, read-only.
    static ReadBack Read(const std::string& entry, const std::string& target, const std::string& table) {
        ReadBack out;
        try {
            auto db = vt::deskdb::DBEngine::Get()->OpenDatabase(target, vt::Variant(false), true, entry);
            auto rs = db->OpenRecordset(table);
            for (int32_t i = 0; i < rs->Fields().Count(); ++i) out.fields.push_back(rs->Fields(i));
            for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
                std::vector<vt::Variant> row;
                for (int32_t i = 0; i < rs->Fields().Count(); ++i) row.push_back(rs->Fields(i).Value);
                out.rows.push_back(row);
            }
        } catch (const vt::ProgramError& e) {
            out.error = e.description().empty() ? e.what() : e.description();
        }
        return out;
    }

    // The prompts and titles of the boxes shown since mark.
    std::vector<testsupport::RecordedBox> BoxesSince(size_t mark) const {
        return std::vector<testsupport::RecordedBox>(host->boxes.begin() + static_cast<long>(mark), host->boxes.end());
    }
};

class ExportBoth : public ExportRun, public ::testing::WithParamInterface<Db> {
protected:
    void SetUp() override {
        ExportRun::SetUp();
        Login(GetParam());
    }
};

}  // namespace exporttest
