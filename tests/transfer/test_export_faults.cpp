// Export runs that must keep what the source holds and what the target
// holds: texts with their blanks, the table the drop question names, the
// rows written before a full disk, and the progress panels as they go.
#include <sys/resource.h>

#include <QAbstractButton>
#include <QLabel>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "test_export_fixture.h"

using namespace exporttest;
using vt::Variant;

namespace {

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ExportFaults : public ExportBoth {
protected:
    // A table of ids 1..n with a text each.
    std::string Numbered(int n, const std::string& stem = "num") {
        std::string t = Table(stem, "id INTEGER, name VARCHAR(10)");
        for (int i = 1; i <= n; ++i)
            raw->exec("INSERT INTO " + t + " VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i) + "')");
        return t;
    }
    // A statement of ids 1..n with the text "name <id>" each, made by the server.
    std::string Series(int n) const {
        const std::string to = std::to_string(n);
        if (db == Db::Pg) return "select g as id, 'name ' || g as name from generate_series(1, " + to + ") g";
        return "with recursive s(id) as (select 1 union all select id + 1 from s where id < " + to +
               ") select id, 'name ' || id as name from s";
    }
};
INSTANTIATE_TEST_SUITE_P(Db, ExportFaults, ::testing::Values(Db::Pg, Db::Lite), odbctest::ParamName);

// The limit on the size of the files this process writes, lowered for one
// scope: a write beyond it fails as on a full disk (EFBIG, the signal
// ignored), and the limit and the signal's handling come back afterwards.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = saved_;
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

}  // namespace

// VARCHAR and long texts are written as the source holds them, blanks at
// either end included; a CHAR value loses only its trailing pad. dBASE
// files pad texts to their field's width: they keep the leading blanks.
TEST_P(ExportFaults, TextsKeepTheirBlanks) {
    const bool pg = db == Db::Pg;
    std::string t = Table("blanks", pg ? "id integer, v varchar(20), c char(8), l text"
                                       : "id INTEGER, v VARCHAR(20), c CHAR(8), l TEXT");
    raw->exec("INSERT INTO " + t + " VALUES (1, '  lead', '  cd', '  long lead')");
    raw->exec("INSERT INTO " + t + " VALUES (2, 'trail  ', 'ab', 'long trail  ')");
    raw->exec("INSERT INTO " + t + " VALUES (3, ' both ', ' x', ' both ')");
    auto* w = OpenWizard("select id, v, c, l from " + t + " order by id");
    ASSERT_TRUE(w);
    const std::vector<std::vector<std::string>> want = {
        {"  lead", "  cd", "  long lead"}, {"trail  ", "ab", "long trail  "}, {" both ", " x", " both "}};
    int n = 0;
    for (const Kind& k : WritableKinds()) {
        SCOPED_TRACE(k.entry);
        const std::string entry = k.entry;
        const bool pads = entry.rfind("dBASE", 0) == 0;
        std::string target = Target(k, "b" + std::to_string(++n));
        for (const auto& b : ExportBoxes(w, k.entry, target, "blanks")) ADD_FAILURE() << b.title << ": " << b.prompt;
        ReadBack rb = Read(k.entry, target, "blanks");
        ASSERT_EQ(rb.error, "");
        ASSERT_EQ(rb.rows.size(), want.size());
        for (size_t r = 0; r < want.size(); ++r)
            for (size_t c = 0; c < 3; ++c) {
                std::string expect = want[r][c];
                if (pads) expect.erase(expect.find_last_not_of(' ') + 1);
                const Variant& got = rb.rows[r][c + 1];
                EXPECT_TRUE(got.IsText() && got.Text() == expect)
                    << "row " << r + 1 << " column " << c + 2 << ": \"" << (got.IsText() ? got.Text() : "?")
                    << "\", want \"" << expect << "\"";
            }
    }
}

// "Table Already Exists, Delete?" drops the table the probe found: a name
// that the drop statement would read otherwise ("keep;" is not "keep")
// drops only itself, and the table of the other name keeps its rows.
TEST_P(ExportFaults, TheDropNamesTheTableTheProbeFound) {
    std::string t = Numbered(3);
    auto* w = OpenWizard("select id, name from " + t + " order by id");
    ASSERT_TRUE(w);
    int n = 0;
    for (const Kind& k : {Kind{"Text;", "", true}, Kind{"dBASE IV;", "", false}, Kind{"HTML Export;", "out.html", true}}) {
        SCOPED_TRACE(k.entry);
        std::string target = Target(k, "k" + std::to_string(++n));
        ASSERT_TRUE(ExportBoxes(w, k.entry, target, "keep").empty());
        for (const std::string name : {"keep;", "[keep]"}) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(ExportBoxes(w, k.entry, target, name).empty());
            host->msgAnswers.push_back(vt::vbOK);
            auto boxes = ExportBoxes(w, k.entry, target, name);
            ASSERT_EQ(boxes.size(), 1u) << boxes.back().prompt;
            EXPECT_EQ(boxes[0].prompt, "Table Already Exists, Delete?");
            EXPECT_EQ(Panel(w, 1), "Complete!");
            EXPECT_EQ(Read(k.entry, target, name).rows.size(), 3u);
            ReadBack kept = Read(k.entry, target, "keep");
            EXPECT_EQ(kept.error, "");
            EXPECT_EQ(kept.rows.size(), 3u);
        }
    }
}

// A disk that fills during the copy: the problem box, and the target holds
// the whole rows written before it, readable here and by other programs:
// a text file ends after a whole line, a dBASE header counts exactly the
// records the file holds, an HTML file is closed.
TEST_P(ExportFaults, AFullDiskKeepsTheWholeRowsWrittenBefore) {
    struct Case {
        Kind kind;
        const char* file;  // the file the table is written to, in the target
    };
    const std::vector<Case> cases = {
        {{"Text;", "", true}, "series.csv"},
        {{"dBASE IV;", "", false}, "series.dbf"},
        {{"HTML Export;", "out.html", true}, "out.html"},
    };
    auto* w = OpenWizard(Series(30000));
    ASSERT_TRUE(w);
    EditCell(w, 2, 3, QStringLiteral("40"));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.entry);
        std::string target = Target(c.kind, "f" + std::to_string(++n));
        const std::string file = (std::filesystem::path(*c.kind.file ? std::filesystem::path(target).parent_path().string()
                                                                      : target) /
                                  c.file)
                                     .string();
        std::vector<testsupport::RecordedBox> boxes;
        {
            FileSizeLimit limit(200000);
            boxes = ExportBoxes(w, c.kind.entry, target, "series");
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Problem with export");
        EXPECT_EQ(Panel(w, 1), "Failed!");
        ReadBack rb = Read(c.kind.entry, target, "series");
        ASSERT_EQ(rb.error, "");
        ASSERT_GT(rb.rows.size(), 100u);
        EXPECT_LT(rb.rows.size(), 30000u);
        for (size_t r = 0; r < rb.rows.size(); ++r) {
            ASSERT_EQ(vt::CStr(rb.rows[r][0]), std::to_string(r + 1));
            ASSERT_EQ(rb.rows[r][1], Variant("name " + std::to_string(r + 1))) << "row " << r + 1;
        }
        const std::string bytes = FileBytes(file);
        const std::string entry = c.kind.entry;
        if (entry == "Text;") {
            ASSERT_GE(bytes.size(), 2u);
            EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
        } else if (entry == "dBASE IV;") {
            ASSERT_GT(bytes.size(), 32u);
            auto u8 = [&](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(bytes[i])); };
            const uint64_t records = u8(4) | u8(5) << 8 | u8(6) << 16 | u8(7) << 24;
            const uint64_t body = (u8(8) | u8(9) << 8) + records * (u8(10) | u8(11) << 8);
            EXPECT_EQ(records, rb.rows.size());
            EXPECT_TRUE(bytes.size() == body || (bytes.size() == body + 1 && bytes.back() == '\x1A')) << bytes.size();
        } else {
            EXPECT_EQ(bytes.substr(bytes.size() - 16), "</body>\n</html>\n");
        }
    }
}

// Panel 2 shows each row set's count before its rows are written: it is
// repainted at once, while panel 3 still shows the rows written before.
TEST_P(ExportFaults, RowsReadAreShownBeforeTheRowsAreWritten) {
    std::string t = Numbered(5);
    vt::gExtFetchRows = Variant(int32_t{2});
    auto* w = OpenWizard("select id, name from " + t + " order by id");
    ASSERT_TRUE(w);
    struct Painted : QObject {
        vt::WizExport3* w;
        std::vector<std::pair<std::string, std::string>> seen;  // panels 2 and 3 as panel 2 was painted
        explicit Painted(vt::WizExport3* wiz) : w(wiz) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) seen.emplace_back(w->mSB->Text(2).toStdString(), w->mSB->Text(3).toStdString());
            return false;
        }
    } painted(w);
    w->mSB->SetText(3, QStringLiteral("earlier"));
    w->mSB->Label(2)->installEventFilter(&painted);
    Export(w, "Text;", Target(Kind{"Text;", "", true}, "p"), "painted");
    w->mSB->Label(2)->removeEventFilter(&painted);
    EXPECT_EQ(Panel(w, 1), "Complete!");
    using Seen = std::pair<std::string, std::string>;
    for (const Seen& s : {Seen{"2", "earlier"}, Seen{"4", "2"}, Seen{"5", "4"}})
        EXPECT_NE(std::find(painted.seen.begin(), painted.seen.end(), s), painted.seen.end())
            << "panel 2 \"" << s.first << "\" painted while panel 3 showed \"" << s.second << "\"";
}

// The grid's corner shows the header of the fixed column.
TEST_P(ExportFaults, TheGridsCornerShowsTheNameColumnsHeader) {
    std::string t = Numbered(1);
    auto* w = OpenWizard("select id, name from " + t);
    ASSERT_TRUE(w);
    auto* corner = w->EG->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(corner);
    auto* caption = corner->findChild<QLabel*>();
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->text(), QStringLiteral("SQL Col Name"));
    w->SetStmt(Variant("select name from " + t));
    EXPECT_EQ(corner->findChildren<QLabel*>().size(), 1);
}
