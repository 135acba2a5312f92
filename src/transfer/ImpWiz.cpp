/*
 * Runs the first step of the import: it opens a source database, finds the table to read, and lets
 * the user pick and order its columns before handing them to ImpWiz2. OpenIsam drives the opening
 * and needs ImportType to be set beforehand; it asks for the place, opens it, and for most kinds
 * of source shows ImpWizGetTableName to choose a table. The two windows talk through
 * ImportTableName, which the chooser writes and ImpWiz waits on while events keep running.
 * ImportOdbcLogin supplies the connect text for ODBC sources. The open database and recordset are
 * shared by pointer and passed on to the next step.
 */
#include "transfer/ImpWiz.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "common/host.h"
#include "deskdb/deskdb.h"
#include "odbc/odbcd.h"
#include "transfer/ImpWiz2.h"
#include "transfer/wizard_parts.h"
#include "ui/mdi.h"
#include "ui/qt_host.h"
#include "ui/twips.h"

namespace vt {

// The answer that stands for Cancel in ImportTableName. It cannot be the empty text, since that
// means the chooser has not answered yet; the leading control character keeps it apart from
// ordinary table names.
const char* const ImpWiz::kChooserCancelled = "\x01<import table chooser cancelled>";

// One row per kind of source. The type text is both the key compared with ImportType and the
// connect text given to the engine, except for Access and ODBC; title and filter go to the file
// dialog.
struct ImpWiz::SourceKind {
    const char* type;
    const char* title;
    const char* filter;
    // Tells how a picked file becomes a database and a table. Folder: its folder is the database
    // and the file the table. FolderChooser: its folder is the database and the table is chosen
    // afterwards. File and Access: the file itself is the database and the table is chosen. Odbc:
    // no file is asked for, and the login dialog gives the connect text.
    enum { Folder, FolderChooser, File, Access, Odbc } how;
};

namespace {

using SourceKind = ImpWiz::SourceKind;

// The kinds of source. The patterns take upper-case names too (the file
// system tells case), and .xlsx beside .xls, as the engine writes both.
const SourceKind kKinds[] = {
    {"dBASE III;", "Choose a DBase File", "Dbase Files |*.dbf;*.DBF", SourceKind::Folder},
    {"dBASE IV;", "Choose a DBase File", "Dbase Files |*.dbf;*.DBF", SourceKind::Folder},
    {"dBASE V;", "Choose a DBase File", "Dbase Files |*.dbf;*.DBF", SourceKind::Folder},
    {"Text;", "Choose a Text File",
     "Comma Seperated (*.csv)|*.csv;*.CSV|Fixed Length, Requires Schemea.ini|*.txt;*.TXT", SourceKind::Folder},
    {"Paradox 3.x;", "Choose a Paradox Database", "Paradox Databases |*.db;*.DB", SourceKind::FolderChooser},
    {"Paradox 4.x;", "Choose a Paradox Database", "Paradox Databases |*.db;*.DB", SourceKind::FolderChooser},
    {"Paradox 5.x;", "Choose a Paradox Database", "Paradox Databases |*.db;*.DB", SourceKind::FolderChooser},
    {"Excel 3.0;", "Choose a Microsoft Excel File", "Excel Files |*.xls;*.xlsx;*.XLS;*.XLSX", SourceKind::File},
    {"Excel 4.0;", "Choose a Microsoft Excel File", "Excel Files |*.xls;*.xlsx;*.XLS;*.XLSX", SourceKind::File},
    {"Excel 5.0;", "Choose a Microsoft Excel File", "Excel Files |*.xls;*.xlsx;*.XLS;*.XLSX", SourceKind::File},
    {"Access;", "Choose a Microsoft Access Database", "Access Databases |*.mdb;*.MDB", SourceKind::Access},
    {"ODBC;", "", "", SourceKind::Odbc},
};

// The match is exact, with case and the closing semicolon: "Text;" is found, "Text" is not. The
// result points into the static table, so it stays valid and must not be freed; nullptr means an
// unknown kind or a value that is no text.
const SourceKind* KindOf(const Variant& type) {
    if (!type.IsText()) return nullptr;
    for (const auto& k : kKinds)
        if (type.Text() == k.type) return &k;
    return nullptr;
}

// The icon is sized in twips, 1440 to the inch, so 360 asks for a quarter of an inch. The parent
// owns the button.
QToolButton* PictureButton(QWidget* parent, const char* name, QStyle::StandardPixmap pix, const char* tip) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(parent->style()->standardIcon(pix));
    b->setIconSize(QSize(ui::TwipsToPixelsX(360), ui::TwipsToPixelsY(360)));
    b->setToolTip(QString::fromUtf8(tip));
    b->setAutoRaise(true);
    return b;
}

}  // namespace

// ---------------------------------------------------------------- step 1

ImpWiz::ImpWiz() {
    // Only the window is built here; both lists stay empty until OpenIsam has opened a source.
    setWindowTitle(QStringLiteral("Import -- Step 1"));
    Label1 = WizardLabel(this, "Available Columns", "Label1");
    Label2 = WizardLabel(this, "Selected Columns", "Label2");
    Label3 = WizardLabel(this, "Double click on a column in the Available Columns list to transfer it to the Selected Columns "
                   "list.  Double Clicking on a column in the Selected Columns list will remove it from the list.  To "
                   "change the order of a column in the Selected Columns list, hightlight the column with a single "
                   "click and press the graphic up or down buttons.",
                   "Label3", true);
    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setToolTip(QStringLiteral("Double Click to put column in List"));
    List2 = new QListWidget(this);
    List2->setObjectName(QStringLiteral("List2"));
    List2->setToolTip(QStringLiteral("Double Click to remove column"));
    Picture1 = PictureButton(this, "Picture1", QStyle::SP_ArrowUp, "Move Selected Field Up in List");
    Picture2 = PictureButton(this, "Picture2", QStyle::SP_ArrowDown, "Move Selected Field Down in List");
    Picture3 = PictureButton(this, "Picture3", QStyle::SP_ArrowRight, "Copy All Fields to List");
    Command1 = WizardButton(this, "&Next Step", "Command1");
    Command2 = WizardButton(this, "C&lear List", "Command2");
    Command3 = WizardButton(this, "&Cancel", "Command3");

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Label2, 0, 2);
    grid->addWidget(List1, 1, 0, 3, 1);
    grid->addWidget(Picture3, 1, 1);
    grid->addWidget(List2, 1, 2, 3, 1);
    grid->addWidget(Picture1, 1, 3);
    grid->addWidget(Picture2, 2, 3);
    grid->addWidget(Label3, 4, 0, 1, 4);
    grid->addLayout(WizardButtonRow({Command1, Command2, Command3}), 5, 0, 1, 4);
    // The lists span rows 1 to 3 and only row 3 stretches, so extra height goes to the lists while
    // the picture buttons stay beside their top.
    grid->setRowStretch(3, 1);
    resize(ui::TwipsToPixelsX(7200), ui::TwipsToPixelsY(5400));

    menuBar = new QMenuBar(this);
    mnuWindowsList = menuBar->addMenu(QStringLiteral("&Windows"));
    mnuWindowsList->setObjectName(QStringLiteral("mnuWindowsList"));
    ui::MakeWindowsMenu(mnuWindowsList);
    mnuHelp = menuBar->addMenu(QStringLiteral("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuHelpContents = mnuHelp->addAction(QStringLiteral("&Contents"));
    mnuHelpContents->setObjectName(QStringLiteral("mnuHelpContents"));
    mnuHelpAbout = mnuHelp->addAction(QStringLiteral("&About"));
    mnuHelpAbout->setObjectName(QStringLiteral("mnuHelpAbout"));
    ui::SetChildMenus(this, menuBar);

    // The lambdas drop the signals' arguments; the handlers look at the list's current row
    // instead, so they can also be called directly.
    connect(List1, &QListWidget::itemDoubleClicked, this, [this] { List1_DblClick(); });
    connect(List2, &QListWidget::itemDoubleClicked, this, [this] { List2_DblClick(); });
    connect(Picture1, &QToolButton::clicked, this, [this] { Picture1_Click(); });
    connect(Picture2, &QToolButton::clicked, this, [this] { Picture2_Click(); });
    connect(Picture3, &QToolButton::clicked, this, [this] { Picture3_Click(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
}

ImpWiz::~ImpWiz() = default;

// Shows the step without opening a source; that is left to OpenIsam, which reads ImportType.
ImpWiz* ImpWiz::ShowWizard() {
    ImpWiz* w = Instance();
    ShowWizardStep(w);
    return w;
}

// "/data/sales.dbf" gives "sales.dbf". A name without a slash comes back whole, and one ending in
// a slash gives an empty text.
std::string ImpWiz::StripFileName(const std::string& rsFileName) {
    size_t p = rsFileName.rfind('/');
    return p == std::string::npos ? rsFileName : rsFileName.substr(p + 1);
}

// The counterpart of StripFileName: "/data/sales.dbf" gives "/data", and a name without a slash
// gives an empty text. The root has a case of its own because cutting "/sales.dbf" at position 0
// would leave nothing, which would look like a name without a folder.
std::string ImpWiz::StripDirName(const std::string& rsFileName) {
    size_t p = rsFileName.rfind('/');
    if (p == std::string::npos) return {};
    // A file directly under the root lies in the root folder.
    if (p == 0) return "/";
    return rsFileName.substr(0, p);
}

void ImpWiz::CloseStep() { ui::CloseChild(this); }

// Drops this step's hold on the source, the recordset before its database. Cancelling an open
// chooser also puts the cancel text into ImportTableName, which ends the loop in ChooseTable if it
// is still running.
void ImpWiz::closeEvent(QCloseEvent* e) {
    SourceRS.reset();
    SourceDB.reset();
    // A chooser still waited for goes with this step.
    if (auto* c = ImpWizGetTableName::IfOpen()) c->Command3_Click();
    QWidget::closeEvent(e);
}

// The connect text is read after exec has returned, which works because the dialog is a local
// object and its boxes still exist. Any ending other than OK gives nullopt.
std::optional<std::string> ImpWiz::AskOdbcSource() {
    ImportOdbcLogin dlg(this);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.ConnectText();
}

void ImpWiz::OpenIsam() {
    // Empty means "no answer yet". It must be reset before ChooseTable runs, or an answer left
    // from an earlier opening would end the wait at once.
    ImportTableName = Variant(std::string());
    // The dialogs and the chooser let events run, and the user may close this window meanwhile.
    // The guarded pointer turns null when the object is destroyed, so it is tested after each such
    // wait before a member is touched.
    QPointer<ImpWiz> self(this);
    const SourceKind* kind = KindOf(ImportType);
    if (!kind) {
        MsgBox("The kind of source " + (ImportType.IsText() ? ImportType.Text() : std::string()) +
                   " is not known.",
               vbOKOnly | vbQuestion, "Program Error");
        CloseStep();
        return;
    }
    std::optional<SourcePlace> place = AskSourcePlace(*kind);
    if (!self) return;
    // OpenSource runs only when a place was given. It reports its own failure, and a cancelled
    // dialog needs no message, so both cases just close the step.
    if (!place || !OpenSource(*place)) {
        CloseStep();
        return;
    }
    try {
        std::string table = place->table;
        // For Folder kinds the file picked already names the table; the others need the chooser.
        if (kind->how != SourceKind::Folder) {
            std::optional<std::string> chosen = ChooseTable();
            if (!self) return;
            if (!chosen) {
                SourceDB.reset();
                CloseStep();
                return;
            }
            table = *chosen;
        }
        // An error thrown while the tables or fields are read ends in the handler below, which
        // reports it and closes the step.
        ListFields(table);
    } catch (const std::exception& e) {
        MsgBox(std::string("The following error occured whilst trying to open the table\r") + e.what(),
               vbOKOnly | vbQuestion, "Program Error");
        CloseStep();
    }
}

// Turns the user's choice into the three texts OpenSource and ListFields need. For "dBASE IV;" and
// "/data/sales.dbf" the result is dbName "/data", table "sales.dbf" and connect "dBASE IV;".
// Returns nullopt when the user cancels, when the name is empty, or when the window has gone
// during the dialog.
std::optional<ImpWiz::SourcePlace> ImpWiz::AskSourcePlace(const SourceKind& kind) {
    QPointer<ImpWiz> self(this);
    SourcePlace place;
    place.connect = kind.type;
    if (kind.how == SourceKind::Odbc) {
        std::optional<std::string> c = AskOdbcSource();
        if (!self || !c) return std::nullopt;
        place.connect = *c;
        // For ODBC dbName and table stay empty; the connect text alone identifies the source.
        return place;
    }
    FileDialogRequest req;
    req.title = kind.title;
    req.filter = kind.filter;
    std::optional<std::string> file = host().FileDialog(req);
    if (!self || !file) return std::nullopt;
    if (file->empty()) {
        MsgBox("Null filenames not allowed.  Try again!", vbOKOnly | vbQuestion, "User Error");
        return std::nullopt;
    }
    switch (kind.how) {
    case SourceKind::Folder:
        place.dbName = StripDirName(*file);
        place.table = StripFileName(*file);
        break;
    // The file picked only serves to find the folder; its name is dropped and the user chooses the
    // table later.
    case SourceKind::FolderChooser: place.dbName = StripDirName(*file); break;
    case SourceKind::Access:
        place.dbName = *file;
        // An Access file is opened with an empty connect text, so the type set above is taken out
        // again.
        place.connect.clear();
        break;
    // Reached by the File kinds: the whole path is the database and the type text remains as
    // connect.
    default: place.dbName = *file; break;
    }
    return place;
}

// Turns an exception from the engine into a message and false, so the caller has one result to
// test. SourceDB is assigned only when the open succeeds.
bool ImpWiz::OpenSource(const SourcePlace& place) {
    try {
        SourceDB = deskdb::DBEngine::Get()->OpenDatabase(place.dbName, Variant(true), true, place.connect);
        return true;
    } catch (const std::exception& e) {
        MsgBox(std::string("The following error occured whilst trying to open the database\r") + e.what(),
               vbOKOnly | vbQuestion, "Program Error");
        return false;
    }
}

// Waits for a window that is not modal by handling events in a loop. The wait ends when the
// chooser writes a name or the cancel text into ImportTableName, when the chooser is destroyed, or
// when this step itself is destroyed.
std::optional<std::string> ImpWiz::ChooseTable() {
    QPointer<ImpWiz> self(this);
    ImpWizGetTableName* chooser = ImpWizGetTableName::Instance();
    // The database must be handed over before LoadTables, which lists nothing without one.
    chooser->MyDataBase = SourceDB;
    chooser->LoadTables();
    // A chooser already on the screen is left where the user put it.
    if (!chooser->isVisible()) ui::CenterOnScreen(chooser);
    chooser->show();
    chooser->raise();
    chooser->activateWindow();
    QPointer<ImpWizGetTableName> ch(chooser);
    // self is tested first, since ImportTableName is a member and may not be read once this object
    // is gone.
    while (self && ImportTableName.IsText() && ImportTableName.Text().empty()) {
        if (!ch) break;  // closed without an answer: taken as Cancel
        host().WaitEvents(50);
    }
    // The same order again: existence first, then the member. Only a text that is neither empty
    // nor the cancel text counts as a table name.
    if (!self || !ImportTableName.IsText() || ImportTableName.Text().empty() ||
        ImportTableName.Text() == kChooserCancelled)
        return std::nullopt;
    return ImportTableName.Text();
}

// The recordset stays open in SourceRS because the next step receives it. Names are added in field
// order; exceptions pass to OpenIsam.
void ImpWiz::ListFields(const std::string& table) {
    SourceRS = SourceDB->OpenRecordset(table);
    for (int32_t i = 0; i < SourceRS->Fields().Count(); ++i) List1->addItem(ui::Q(SourceRS->Fields(i).Name));
}

// Copies the name and leaves List1 as it is, so double clicking the same column again adds it once
// more.
void ImpWiz::List1_DblClick() {
    QListWidgetItem* it = List1->currentItem();
    if (it && it->isSelected()) List2->addItem(it->text());
}

// takeItem gives up the list's ownership, so the item has to be deleted here.
void ImpWiz::List2_DblClick() {
    int r = List2->currentRow();
    if (r >= 0 && List2->item(r)->isSelected()) delete List2->takeItem(r);
}

// Does nothing for the first row or when no row is current (-1). With A, B, C and B selected,
// taking row 1 leaves A, C, and inserting at 0 gives B, A, C. The moved row is made current again
// so that repeated clicks keep moving it.
void ImpWiz::Picture1_Click() {
    int r = List2->currentRow();
    if (r <= 0 || !List2->item(r)->isSelected()) return;
    QListWidgetItem* it = List2->takeItem(r);
    List2->insertItem(r - 1, it);
    List2->setCurrentRow(r - 1);
}

// The target r + 1 is counted after the removal: with A, B, C and A selected, taking row 0 leaves
// B, C, and inserting at 1 gives B, A, C. The last row is refused.
void ImpWiz::Picture2_Click() {
    int r = List2->currentRow();
    if (r < 0 || r >= List2->count() - 1 || !List2->item(r)->isSelected()) return;
    QListWidgetItem* it = List2->takeItem(r);
    List2->insertItem(r + 1, it);
    List2->setCurrentRow(r + 1);
}

// Clears first, so the result is exactly the columns of List1 in their order, whatever was
// selected or rearranged before.
void ImpWiz::Picture3_Click() {
    List2->clear();
    for (int i = 0; i < List1->count(); ++i) List2->addItem(List1->item(i)->text());
}

void ImpWiz::Command2_Click() { List2->clear(); }

void ImpWiz::Command3_Click() { CloseStep(); }

// Hands the source and the chosen columns to step 2 and closes this step. With no column selected
// it only reports that and stays open.
void ImpWiz::Command1_Click() {
    if (List2->count() == 0) {
        MsgBox("You have not selected any column to import!", vbOKOnly | vbQuestion, "User Error");
        return;
    }
    const int n = List2->count();
    Variant cols = Variant::Array(vVariant, 0, n);
    // The order of List2 becomes the order of the array, starting at index 0.
    for (int i = 0; i < n; ++i) cols.At(i) = Variant(ui::S(List2->item(i)->text()));
    ImpWiz2* next = ImpWiz2::Instance();
    // Step 2 gets its own hold on the database and recordset before AddCols is called and before
    // this step lets go of them below; the other way round nothing would be left to pass on.
    next->DBCon = SourceDB;
    next->RecSet = SourceRS;
    next->AddCols(cols);
    ShowWizardStep(next);
    SourceRS.reset();
    SourceDB.reset();
    CloseStep();
}

// ---------------------------------------------------------------- table chooser

ImpWizGetTableName::ImpWizGetTableName() : QWidget(nullptr, Qt::Window) {
    // The chooser is a window of its own without a parent, so closing ImpWiz does not destroy it
    // through Qt; ImpWiz::closeEvent cancels it instead.
    setWindowTitle(QStringLiteral("Import -- Choose a Table to Import"));
    Label1 = WizardLabel(this,
                         "The database type that you have specified can contain many tables.  Please highlight the "
                         "table you wish to import from the list of available tables and then press the Next Step "
                         "button..",
                         "Label1", true);
    Label2 = WizardLabel(this, "Available Tables", "Label2");
    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    Command1 = WizardButton(this, "&Next Step", "Command1");
    Command3 = WizardButton(this, "&Cancel", "Command3");
    auto* v = new QVBoxLayout(this);
    v->addWidget(Label1);
    v->addWidget(Label2);
    v->addWidget(List1, 1);
    v->addLayout(WizardButtonRow({Command1, Command3}));
    resize(ui::TwipsToPixelsX(5200), ui::TwipsToPixelsY(4800));
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
}

QSize ImpWizGetTableName::sizeHint() const {
    // The caption in the bold form of the window's font that title bars
    // use, beside the frame's icon and its three buttons.
    QFont title = font();
    title.setBold(true);
    const int bar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    // Adds four title bar heights, one for the icon and three for the buttons: a bar of 30 pixels
    // adds 120 to the width of the caption text.
    const int caption = QFontMetrics(title).horizontalAdvance(windowTitle()) + 4 * bar;
    QSize s = QWidget::sizeHint();
    // Widens the layout's own hint only when the caption needs more; the height is left alone.
    return {std::max(s.width(), caption), s.height()};
}

// Without a database the list stays empty, and Command1_Click then reports that no table is
// selected.
void ImpWizGetTableName::LoadTables() {
    if (!MyDataBase) return;
    auto& defs = MyDataBase->TableDefs();
    for (int32_t i = 0; i < defs.Count(); ++i) List1->addItem(ui::Q(defs(i).Name));
}

void ImpWizGetTableName::Command1_Click() {
    QListWidgetItem* it = List1->currentItem();
    // A list can have a current item that is not selected, so both are tested.
    if (!it || !it->isSelected()) {
        MsgBox("No Table Selected!", vbOKOnly | vbQuestion, "User Error");
        return;
    }
    // Set before close(), because closeEvent would otherwise take the closing for a cancel and
    // overwrite the table name with the cancel text.
    answered_ = true;
    // Writing the name is what ends the loop in ChooseTable. IfOpen is used because the wizard may
    // already be gone, in which case there is nobody to answer.
    if (auto* w = ImpWiz::IfOpen()) w->ImportTableName = Variant(ui::S(it->text()));
    MyDataBase.reset();
    close();
}

// Runs for the Cancel button and also from ImpWiz::closeEvent, when the wizard closes while the
// chooser is open.
void ImpWizGetTableName::Command3_Click() {
    answered_ = true;
    MyDataBase.reset();
    if (auto* w = ImpWiz::IfOpen()) w->ImportTableName = Variant(std::string(ImpWiz::kChooserCancelled));
    close();
}

void ImpWizGetTableName::closeEvent(QCloseEvent* e) {
    // Closed through its frame: the wait ends as for Cancel.
    if (!answered_) {
        // Marks the answer as given, so one closing answers once; after either button this block
        // is skipped.
        answered_ = true;
        MyDataBase.reset();
        if (auto* w = ImpWiz::IfOpen()) w->ImportTableName = Variant(std::string(ImpWiz::kChooserCancelled));
    }
    QWidget::closeEvent(e);
}

// ---------------------------------------------------------------- ODBC source login

namespace {

// A connect value, braced when it holds a separator or starts with a brace
// or a blank.
std::string ConnectValue(const std::string& v) {
    // An empty value is plain and stays empty, without braces.
    bool plain = v.find_first_of(";{}") == std::string::npos && (v.empty() || v.front() != ' ');
    if (plain) return v;
    std::string out = "{";
    for (char c : v) {
        out += c;
        // A closing brace inside the value is doubled so that it does not end the braced value
        // early: a;b} becomes {a;b}}}.
        if (c == '}') out += '}';
    }
    return out + "}";
}

}  // namespace

ImportOdbcLogin::ImportOdbcLogin(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("ODBC Source"));
    dsn = new QComboBox(this);
    dsn->setObjectName(QStringLiteral("dsn"));
    // Editable, so a data source that is not in the list can be typed in.
    dsn->setEditable(true);
    // When DataSources gives no array the list stays empty, and the name has to be typed. Column 0
    // of each row is used as the name.
    Variant list = DataSources();
    if (list.IsArray())
        for (int32_t r = list.LBound(1); r <= list.UBound(1); ++r) dsn->addItem(ui::Q(list.At(r, 0).Text()));
    uid = new QLineEdit(this);
    uid->setObjectName(QStringLiteral("uid"));
    pwd = new QLineEdit(this);
    pwd->setObjectName(QStringLiteral("pwd"));
    pwd->setEchoMode(QLineEdit::Password);
    cmdOK = WizardButton(this, "OK", "cmdOK");
    cmdOK->setDefault(true);
    cmdCancel = WizardButton(this, "Cancel", "cmdCancel");
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Data Source"), dsn);
    form->addRow(QStringLiteral("User ID"), uid);
    form->addRow(QStringLiteral("Password"), pwd);
    form->addRow(WizardButtonRow({cmdOK, cmdCancel}));
    // accept and reject set the result of exec, which AskOdbcSource tests.
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Only the data source name is trimmed; blanks in the user ID and password are kept as typed.
// Source Sales, user u1 and password a;b give "ODBC;DSN=Sales;UID=u1;PWD={a;b}".
std::string ImportOdbcLogin::ConnectText() const {
    return "ODBC;DSN=" + ConnectValue(ui::S(dsn->currentText().trimmed())) + ";UID=" + ConnectValue(ui::S(uid->text())) +
           ";PWD=" + ConnectValue(ui::S(pwd->text()));
}

}  // namespace vt
