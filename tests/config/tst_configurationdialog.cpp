// SPDX-License-Identifier: GPL-3.0-or-later
// The Configuration dialog through its real window: loading, the style list, the table buttons,
// Save and Cancel, and a connection check that fails against a closed port through FreeTDS.
#include "ConfigurationDialogFixture.h"

#include "engine/config/ConnectionTemplates.h"
#include "engine/config/cParameters.h"
#include "engine/core/Exceptions.h"
#include "engine/core/Tools.h"
#include "engine/database/TModule.h"
#include "gui/widgets/FileDialog.h"
#include "gui/widgets/MessageBox.h"
#include "gui/widgets/Styles.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QToolButton>
#include <QToolTip>

#include <memory>

using namespace ConfigurationDialogFixture;

// Each slot opens the real dialog through RunDialog and drives it inside a lambda that receives
// the window; the flag passed by pointer is checked afterwards to prove the lambda ran, and the
// returned bool tells whether the dialog ended by saving. The fields below hold what every test
// shares: a temporary folder, the module and the configuration that the global pointers refer to.
class TestConfigurationDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all tests, so the folders, the remembered look and the module serve every
    // slot.
    void initTestCase();
    // Runs before each slot so that no table, style or field edit leaks from one test into the
    // next.
    void init();
    // Runs after each slot; besides releasing state it checks that the dialog left no window open
    // and cleared its global pointer.
    void cleanup();

    // Checks the pages, the fields, the style list, the grid's headers and widths, and the four
    // table buttons as the dialog first shows them.
    void opensOnTheConfiguredValues();
    void anEmptyTableListShowsTheHeaderAlone();
    void openingSelectsTheConfiguredStyleWithoutApplyingIt_data();
    void openingSelectsTheConfiguredStyleWithoutApplyingIt();
    void aPickAppliesAtOnceAndCancelKeepsIt();
    void aPickIsSavedWithSave();
    void addRefusesDuplicatesFoldingOnlyAToZ_data();
    void addRefusesDuplicatesFoldingOnlyAToZ();
    void addCancelledAddsNothing();
    void updateTakesTheDialogsValuesWithoutDuplicateTest();
    void doubleClickOnARowUpdatesThatRow();
    void deleteAsksAndRemovesTheCurrentRow_data();
    void deleteAsksAndRemovesTheCurrentRow();
    void saveStoresFieldsTablesAndStyleAndWrites_data();
    void saveStoresFieldsTablesAndStyleAndWrites();
    void cancelChangesNothing();
    void aFailingWriteLeavesExecuteAfterTheRelease();
    void checkAgainstAClosedPortShowsTheClientsError_data();
    void checkAgainstAClosedPortShowsTheClientsError();
    void anImportThatRaisesKeepsTheRows();
    void screenshotsOfThePagesInThreeLooks();
    void transfersPageSetsHowManyTablesRunAtOnce_data();
    void transfersPageSetsHowManyTablesRunAtOnce();
    void tabReachesEveryControlAndLeavesTheGrid();
    void keysOfTheGridActAsTheTableButtons_data();
    void keysOfTheGridActAsTheTableButtons();
    void enterOnATableButtonPressesIt();
    void tableListWidensAndShowsCutCellsWhole();
    void fileNameButtonShowsItsThreeDots_data();
    void fileNameButtonShowsItsThreeDots();

private:
    // A configuration read from the default document, on a file that does not exist yet.
    void freshConfiguration();

    // Removed with its contents when the test object is destroyed; it is the second folder given
    // to InitApplicationFolders.
    QTemporaryDir m_folder;
    // Owned by the test; initTestCase checks that the global Module points at this object, and the
    // connection tests read its connection string.
    std::unique_ptr<TModule> m_module;
    // Owned here while the global AppConfiguration points at it; cleanup clears the global before
    // resetting this, so the global never refers to a destroyed object.
    std::unique_ptr<cConfiguration> m_configuration;
    // The tests check whether this file exists to tell a dialog that wrote its configuration from
    // one that did not.
    QString m_configFile;
};

void TestConfigurationDialog::initTestCase()
{
    // Nothing else can run without a place for the configuration files, so a failure here stops
    // the suite at once.
    QVERIFY(m_folder.isValid());
    InitApplicationFolders(QStringLiteral("/opt/orvel/orvel-backup"), m_folder.path());
    // Called before any test switches style with TrySetStyle.
    Styles::RememberSystemLook();
    // The module is created once and kept for the whole run; the connection checks leave their
    // string on it.
    m_module = std::make_unique<TModule>();
    // Confirms that creating the module registered it as the global Module, which the dialog
    // reaches instead of m_module.
    QCOMPARE(Module, m_module.get());
}

void TestConfigurationDialog::init()
{
    freshConfiguration();
}

void TestConfigurationDialog::freshConfiguration()
{
    // The file sits in SystemPath, so every test reads and writes the same path.
    m_configFile = SystemPath + QStringLiteral("orvel-backup.config");
    // Deleting the file makes Read start from the built-in defaults, and lets a later test treat
    // the file's existence as proof that Save wrote.
    QFile::remove(m_configFile);
    // Cleared before make_unique replaces the old object, so for the moment the old configuration
    // is destroyed no global points at it.
    AppConfiguration = nullptr;
    m_configuration = std::make_unique<cConfiguration>(m_configFile);
    // Reading a file that does not exist yields the defaults that opensOnTheConfiguredValues
    // checks, such as the server and the catalog.
    m_configuration->Read();
    AppConfiguration = m_configuration.get();
}

void TestConfigurationDialog::cleanup()
{
    // Answers queued for message boxes and file dialogs but left unused must not reach the next
    // test.
    MessageBox::resetSeam();
    FileDialog::resetSeam();
    // Cleared before the reset below, in the same order as freshConfiguration.
    AppConfiguration = nullptr;
    m_configuration.reset();
    // The dialog must have cleared its own global pointer however it closed.
    QCOMPARE(ForConfiguration, nullptr);
    // A window left visible, even a tooltip, fails the test that left it.
    QCOMPARE(TestSupport::VisibleTopLevelCount(), 0);
}

void TestConfigurationDialog::opensOnTheConfiguredValues()
{
    // The second row's script carries a CR LF line break, which the grid must keep as it is.
    AppConfiguration->FTables = {{"Orders", "", "orders.dat"},
                                 {"stock", "select *\r\nfrom stock", "stock.dat"}};
    bool driven = false;
    const bool saved = RunDialog(
        [](TForConfiguration *dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Configuration"));
            // The dialog opens on the Connection page whatever page was shown last.
            QCOMPARE(dialog->pgControl->currentWidget(), dialog->tbConnection);
            QCOMPARE(dialog->pgControl->count(), 4);
            QCOMPARE(dialog->pgControl->tabText(0), QStringLiteral("Connection"));
            QCOMPARE(dialog->pgControl->tabText(1), QStringLiteral("Appearence"));
            QCOMPARE(dialog->pgControl->tabText(2), QStringLiteral("Tables"));
            QCOMPARE(dialog->pgControl->tabText(3), QStringLiteral("Transfers"));
            // These values come from reading an absent file, not from anything this test sets.
            QCOMPARE(dialog->edServer->text(), QStringLiteral(".\\SQLEXPRESS"));
            QCOMPARE(dialog->edUser->text(), QStringLiteral("sa"));
            QCOMPARE(dialog->edPassword->text(), QStringLiteral("WARPE7"));
            QCOMPARE(dialog->edPassword->echoMode(), QLineEdit::Password);
            QCOMPARE(dialog->edCatalog->text(), QStringLiteral("qolma"));
            // The list holds 28 styles with the system look "Windows" first; the style tests below
            // depend on those positions.
            QCOMPARE(dialog->cmbStyle->count(), 28);
            QCOMPARE(dialog->cmbStyle->itemText(0), QStringLiteral("Windows"));
            QCOMPARE(dialog->sgTables->model()->headerData(0, Qt::Horizontal).toString(),
                     "Table Name");
            QCOMPARE(dialog->sgTables->model()->headerData(1, Qt::Horizontal).toString(), "Script");
            QCOMPARE(dialog->sgTables->model()->headerData(2, Qt::Horizontal).toString(),
                     "File Name");
            // The first two columns have fixed widths; the third only has a lower bound because it
            // stretches to the grid's edge.
            QCOMPARE(dialog->sgTables->columnWidth(0), 127);
            QCOMPARE(dialog->sgTables->columnWidth(1), 209);
            QVERIFY(dialog->sgTables->columnWidth(2) >= 245);
            // GridEntries returns the rows as they are held in the grid, so a script's CR LF
            // survives the load.
            QCOMPARE(dialog->GridEntries(),
                     (tTableNames{{"Orders", "", "orders.dat"},
                                  {"stock", "select *\r\nfrom stock", "stock.dat"}}));
            // CurrentDataRow counts data rows from 1 and gives 0 for an empty grid; after loading,
            // the first row is current.
            QCOMPARE(dialog->CurrentDataRow(), 1);
            // Import stays disabled until a connection check succeeds; the tooltip says so.
            QVERIFY(!dialog->spbImport->isEnabled());
            QCOMPARE(dialog->spbImport->toolTip(), "Check Database for active this option");
            // The buttons carry Tag values 100 to 103 in the order Import, Add, Update, Delete;
            // RunTableAction takes those same numbers.
            const QToolButton *buttons[] = {dialog->spbImport, dialog->spbAdd, dialog->spbUpdate,
                                            dialog->spbDelete};
            for (int i = 0; i < 4; ++i) {
                QCOMPARE(buttons[i]->property("Tag").toInt(), 100 + i);
                QCOMPARE(buttons[i]->size(), QSize(34, 34));
                QVERIFY(!buttons[i]->icon().isNull());
            }
            // Save is the default button, so Return anywhere outside the grid and the tool buttons
            // saves.
            QVERIFY(dialog->btnSave->isDefault());
            // Escape closes without saving, which is why RunDialog returns false.
            QTest::keyClick(dialog, Qt::Key_Escape);
        },
        &driven);
    QVERIFY(driven);
    QVERIFY(!saved);
}

void TestConfigurationDialog::anEmptyTableListShowsTheHeaderAlone()
{
    bool driven = false;
    RunDialog(
        [](TForConfiguration *dialog) {
            QCOMPARE(dialog->sgTables->model()->rowCount(), 0);
            // With no rows, CurrentDataRow is 0, the value that makes Update and Delete do
            // nothing.
            QCOMPARE(dialog->CurrentDataRow(), 0);
            QVERIFY(!dialog->spbImport->isEnabled());
            // Update and Delete find no current row: no window, no question.
            QTest::mouseClick(dialog->spbUpdate, Qt::LeftButton);
            QTest::mouseClick(dialog->spbDelete, Qt::LeftButton);
            QTest::mouseDClick(dialog->sgTables->viewport(), Qt::LeftButton);
            // 99 and 104 lie just outside the tags 100 to 103, and RunTableAction must ignore them
            // as well.
            dialog->RunTableAction(104);
            dialog->RunTableAction(99);
            // The dialog is still the active modal window, so no other window was left open.
            QCOMPARE(QApplication::activeModalWidget(), dialog);
            QVERIFY(MessageBox::shown().isEmpty());
            QCOMPARE(dialog->sgTables->model()->rowCount(), 0);
        },
        &driven);
    QVERIFY(driven);
}

void TestConfigurationDialog::openingSelectsTheConfiguredStyleWithoutApplyingIt_data()
{
    // Each row gives the configured skin, the list index expected on opening, and the skin stored
    // after Save without a pick.
    QTest::addColumn<QString>("skin");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("saved");
    QTest::newRow("as listed") << "Amakrits" << 1 << "Amakrits";
    // Matching ignores case, and Save stores the list's spelling: "aMAKRITS" selects index 1 and
    // is saved as "Amakrits".
    QTest::newRow("other case") << "aMAKRITS" << 1 << "Amakrits";
    QTest::newRow("system look") << "windows" << 0 << "Windows";
    QTest::newRow("last one") << "Turquoise Gray" << 27 << "Turquoise Gray";
    // An empty or unknown skin selects nothing (index -1), and saving then stores an empty skin.
    QTest::newRow("empty") << "" << -1 << "";
    QTest::newRow("unknown") << "Pearl" << -1 << "";
}

void TestConfigurationDialog::openingSelectsTheConfiguredStyleWithoutApplyingIt()
{
    QFETCH(QString, skin);
    QFETCH(int, index);
    QFETCH(QString, saved);
    // A different look is made active first so that the test can see that opening does not apply
    // the configured skin.
    QVERIFY(Styles::TrySetStyle(QStringLiteral("Silver")));
    // The palette is kept to show below that neither the look nor the colours change when the
    // dialog only opens.
    const QPalette before = QApplication::palette();
    AppConfiguration->FAppearence.skin = skin;
    bool driven = false;
    // Save without a pick stores what the list shows.
    const bool accepted = RunDialog(
        [index](TForConfiguration *dialog) {
            QCOMPARE(dialog->cmbStyle->currentIndex(), index);
            if (index < 0)
                QCOMPARE(dialog->cmbStyle->currentText(), QString());
            // Save is pressed without touching the list, so the stored skin is whatever the list
            // shows.
            QTest::mouseClick(dialog->btnSave, Qt::LeftButton);
        },
        &driven);
    QVERIFY(driven);
    QVERIFY(accepted);
    QCOMPARE(Styles::ActiveStyleName(), QStringLiteral("Silver"));
    QCOMPARE(QApplication::palette(), before);
    QVERIFY(MessageBox::shown().isEmpty());
    // For example "Pearl" opens at -1 and is saved as "", while "windows" is saved as "Windows".
    QCOMPARE(AppConfiguration->FAppearence.skin, saved);
}

void TestConfigurationDialog::aPickAppliesAtOnceAndCancelKeepsIt()
{
    // The configuration read from the absent file has "Amakrits" as its skin, and the checks below
    // show that Cancel keeps it.
    QVERIFY(Styles::TrySetStyle(QStringLiteral("Amakrits")));
    bool driven = false;
    QString activeWhileOpen;
    QColor dialogWindowColour;
    const bool saved = RunDialog(
        [&](TForConfiguration *dialog) {
            dialog->pgControl->setCurrentWidget(dialog->tbAppearence);
            const int ruby = dialog->cmbStyle->findText(QStringLiteral("Ruby Graphite"));
            // setCurrentIndex only puts the list one row above "Ruby Graphite"; the Down key then
            // makes the pick the way a user would.
            dialog->cmbStyle->setCurrentIndex(ruby - 1);
            dialog->cmbStyle->setFocus();
            QTest::keyClick(dialog->cmbStyle, Qt::Key_Down);
            // Read while the dialog is still open, to show that a pick applies at once.
            activeWhileOpen = Styles::ActiveStyleName();
            // The dialog's own window colour already matches the picked style's carried colours.
            dialogWindowColour = dialog->palette().color(QPalette::Window);
            QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
        },
        &driven);
    QVERIFY(driven);
    QVERIFY(!saved);
    QCOMPARE(activeWhileOpen, QStringLiteral("Ruby Graphite"));
    QCOMPARE(dialogWindowColour,
             Styles::CarriedStyle(QStringLiteral("Ruby Graphite"))->colours.value("Window"));
    // The applied look stays after Cancel, but the configuration's skin and the file do not
    // change.
    QCOMPARE(Styles::ActiveStyleName(), QStringLiteral("Ruby Graphite"));
    QCOMPARE(AppConfiguration->FAppearence.skin, QStringLiteral("Amakrits"));
    QVERIFY(!QFile::exists(m_configFile));
}

void TestConfigurationDialog::aPickIsSavedWithSave()
{
    bool driven = false;
    const bool saved = RunDialog(
        [](TForConfiguration *dialog) {
            const int windows = dialog->cmbStyle->findText(QStringLiteral("Windows"));
            // The index lands one row below "Windows" so that the Up key picks it as a user would.
            dialog->cmbStyle->setCurrentIndex(windows + 1);
            dialog->cmbStyle->setFocus();
            QTest::keyClick(dialog->cmbStyle, Qt::Key_Up);
            // The system look applies at once, like any other pick.
            QCOMPARE(Styles::ActiveStyleName(), QStringLiteral("Windows"));
            // Return goes to the default Save button because the focus is on the list, not on the
            // grid.
            QTest::keyClick(dialog, Qt::Key_Return);
        },
        &driven);
    QVERIFY(driven);
    QVERIFY(saved);
    QCOMPARE(AppConfiguration->FAppearence.skin, QStringLiteral("Windows"));
    // Reading a second configuration from the same file proves the skin reached the disk, not only
    // memory.
    cConfiguration reread(m_configFile);
    reread.Read();
    QCOMPARE(reread.FAppearence.skin, QStringLiteral("Windows"));
}

void TestConfigurationDialog::addRefusesDuplicatesFoldingOnlyAToZ_data()
{
    // Each row gives a new entry's name and script and whether Add refuses it as a duplicate of
    // the rows in the test.
    QTest::addColumn<QString>("tablename");
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("refused");
    QTest::newRow("same name") << "Orders"
                               << "" << true;
    QTest::newRow("name in other case") << "oRDERS"
                                        << "" << true;
    // A name is compared with the scripts too: "SELECT * FROM STOCK" equals stock_q's script once
    // the case of A to Z is ignored.
    QTest::newRow("name equals a script") << "SELECT * FROM STOCK"
                                          << "" << true;
    // Only A to Z are folded: "Élan" differs from the existing "élan" in its first letter, so it
    // is added.
    QTest::newRow("accented letter in other case") << "Élan"
                                                   << "" << false;
    // "éLAN" matches "élan" because only "LAN" changes case.
    QTest::newRow("accented letter, same case") << "éLAN"
                                                << "" << true;
    QTest::newRow("new name") << "Customers"
                              << "select * from customers" << false;
    // Scripts are not compared with each other, so a new name with an existing script is added.
    QTest::newRow("only its script repeats") << "Stock2"
                                             << "select * from stock" << false;
}

void TestConfigurationDialog::addRefusesDuplicatesFoldingOnlyAToZ()
{
    QFETCH(QString, tablename);
    QFETCH(QString, script);
    QFETCH(bool, refused);
    const tTableNames before = {{"Orders", "", "orders.dat"},
                                {"stock_q", "select * from stock", "stock.dat"},
                                {"élan", "", "elan.dat"}};
    AppConfiguration->FTables = before;
    // The answer for the warning a refused Add shows; a test that adds leaves it unused.
    MessageBox::setNextAnswers({MessageBox::Ok});
    bool driven = false;
    tTableNames after;
    int currentAfter = 0;
    // Filled with "x" so the check after the run proves the entry window opened blank and did not
    // keep these values.
    rTableInformation shown{"x", "x", "x"};
    RunDialog(
        [&](TForConfiguration *dialog) {
            dialog->pgControl->setCurrentWidget(dialog->tbTables);
            // Row 1 of the model is the second data row, so CurrentDataRow is 2 here.
            dialog->sgTables->setCurrentIndex(dialog->sgTables->model()->index(1, 0));
            // Queues what the table entry window will hold when it closes, whether it is accepted,
            // and where to record what it first showed.
            AnswerTableInfo({tablename, script, "new.dat"}, true, &shown);
            QTest::mouseClick(dialog->spbAdd, Qt::LeftButton);
            after = dialog->GridEntries();
            currentAfter = dialog->CurrentDataRow();
        },
        &driven);
    QVERIFY(driven);
    QCOMPARE(shown, (rTableInformation{"", "", ""}));
    // Add leaves the current row where it was, whether the entry was refused or appended.
    QCOMPARE(currentAfter, 2);
    if (refused) {
        QCOMPARE(after, before);
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().at(0).kind, MessageBox::Warning);
        QCOMPARE(MessageBox::shown().at(0).text,
                 QStringLiteral("there is allready exists this table information in this grid"));
    } else {
        // A new entry is appended after the existing rows.
        QCOMPARE(after, before + tTableNames({{tablename, script, "new.dat"}}));
        QVERIFY(MessageBox::shown().isEmpty());
    }
}

void TestConfigurationDialog::addCancelledAddsNothing()
{
    bool driven = false;
    tTableNames after{{"x", "x", "x"}};
    int current = -1;
    RunDialog(
        [&](TForConfiguration *dialog) {
            // A cancelled entry window adds nothing, even with values typed.
            AnswerTableInfo({"Orders", "", "orders.dat"}, false);
            QTest::mouseClick(dialog->spbAdd, Qt::LeftButton);
            QCOMPARE(dialog->sgTables->model()->rowCount(), 0);
            // Into an empty grid, the added row becomes the current one.
            AnswerTableInfo({"Orders", "", "orders.dat"}, true);
            QTest::mouseClick(dialog->spbAdd, Qt::LeftButton);
            after = dialog->GridEntries();
            current = dialog->CurrentDataRow();
        },
        &driven);
    QVERIFY(driven);
    QCOMPARE(after, (tTableNames{{"Orders", "", "orders.dat"}}));
    // Into an empty grid the added row becomes current row 1.
    QCOMPARE(current, 1);
    QVERIFY(MessageBox::shown().isEmpty());
}

void TestConfigurationDialog::updateTakesTheDialogsValuesWithoutDuplicateTest()
{
    AppConfiguration->FTables = {{"Orders", "", "orders.dat"}, {"Stock", "", "stock.dat"}};
    bool driven = false;
    rTableInformation shown;
    tTableNames afterCancel;
    tTableNames after;
    RunDialog(
        [&](TForConfiguration *dialog) {
            // A cell in any column makes its row current; here column 2 of the second row.
            dialog->sgTables->setCurrentIndex(dialog->sgTables->model()->index(1, 2));
            // The cancelled update still shows the row's values, which are recorded in shown.
            AnswerTableInfo({"Changed", "", "changed.dat"}, false, &shown);
            QTest::mouseClick(dialog->spbUpdate, Qt::LeftButton);
            afterCancel = dialog->GridEntries();
            // "ORDERS" repeats row 0's name in another case, yet Update does not test for
            // duplicates; the LF in the script is stored as CR LF.
            AnswerTableInfo({"ORDERS", "select 1\nfrom orders", "orders2.dat"}, true);
            QTest::mouseClick(dialog->spbUpdate, Qt::LeftButton);
            after = dialog->GridEntries();
        },
        &driven);
    QVERIFY(driven);
    QCOMPARE(shown, (rTableInformation{"Stock", "", "stock.dat"}));
    const tTableNames unchanged = {{"Orders", "", "orders.dat"}, {"Stock", "", "stock.dat"}};
    QCOMPARE(afterCancel, unchanged);
    QCOMPARE(after, (tTableNames{{"Orders", "", "orders.dat"},
                                 {"ORDERS", "select 1\r\nfrom orders", "orders2.dat"}}));
    // No warning appeared for the repeated name.
    QVERIFY(MessageBox::shown().isEmpty());
}

void TestConfigurationDialog::doubleClickOnARowUpdatesThatRow()
{
    AppConfiguration->FTables = {{"Orders", "", "orders.dat"},
                                 {"Stock", "", "stock.dat"},
                                 {"Customers", "", "customers.dat"}};
    bool driven = false;
    rTableInformation shown;
    tTableNames after;
    RunDialog(
        [&](TForConfiguration *dialog) {
            dialog->pgControl->setCurrentWidget(dialog->tbTables);
            QTableView *grid = dialog->sgTables;
            // The centre of the third row's Script cell; the row matters, not the column.
            const QRect third = grid->visualRect(grid->model()->index(2, 1));
            AnswerTableInfo({"Clients", "", "clients.dat"}, true, &shown);
            // A person's double click: a click, then the double click event.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, third.center());
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, third.center());
            after = dialog->GridEntries();
        },
        &driven);
    QVERIFY(driven);
    // The entry window opened with the third row's values, and its answer replaced that row only.
    QCOMPARE(shown, (rTableInformation{"Customers", "", "customers.dat"}));
    QCOMPARE(after, (tTableNames{{"Orders", "", "orders.dat"},
                                 {"Stock", "", "stock.dat"},
                                 {"Clients", "", "clients.dat"}}));
}

void TestConfigurationDialog::deleteAsksAndRemovesTheCurrentRow_data()
{
    // Rows gives how many tables t0, t1 and so on are set, current the model row selected, answer
    // the reply to the question, left the names that remain.
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("the only row") << 1 << 0 << int(MessageBox::Yes) << QStringList{};
    QTest::newRow("answer no") << 1 << 0 << int(MessageBox::No) << QStringList{"t0"};
    // Deleting the middle of t0, t1 and t2 leaves t0 and t2.
    QTest::newRow("a middle row") << 3 << 1 << int(MessageBox::Yes) << QStringList{"t0", "t2"};
    QTest::newRow("the last row") << 3 << 2 << int(MessageBox::Yes) << QStringList{"t0", "t1"};
}

void TestConfigurationDialog::deleteAsksAndRemovesTheCurrentRow()
{
    QFETCH(int, rows);
    QFETCH(int, current);
    QFETCH(int, answer);
    QFETCH(QStringList, left);
    // Each table gets a name t0, t1 and so on, so the remaining names show which row went.
    for (int i = 0; i < rows; ++i)
        AppConfiguration->FTables.append({QStringLiteral("t%1").arg(i), "", "f.dat"});
    // The reply the Delete button's confirmation receives.
    MessageBox::setNextAnswers({MessageBox::Answer(answer)});
    bool driven = false;
    QStringList names;
    int currentAfter = -1;
    RunDialog(
        [&](TForConfiguration *dialog) {
            dialog->sgTables->setCurrentIndex(dialog->sgTables->model()->index(current, 0));
            QTest::mouseClick(dialog->spbDelete, Qt::LeftButton);
            // Column 0 holds the table names.
            names = ColumnTexts(dialog->sgTables, 0);
            currentAfter = dialog->CurrentDataRow();
        },
        &driven);
    QVERIFY(driven);
    // Exactly one confirmation was asked, whether the answer was Yes or No.
    QCOMPARE(MessageBox::shown().size(), 1);
    QCOMPARE(MessageBox::shown().at(0).kind, MessageBox::Confirmation);
    QCOMPARE(MessageBox::shown().at(0).text,
             QStringLiteral("Do you want to delete this table information ?"));
    QCOMPARE(names, left);
    // A valid current row remains while data rows exist.
    if (left.isEmpty())
        QCOMPARE(currentAfter, 0);
    else
        QVERIFY(currentAfter >= 1 && currentAfter <= left.size());
}

void TestConfigurationDialog::saveStoresFieldsTablesAndStyleAndWrites_data()
{
    // Each row gives the typed user, the parameter lines Save must leave, and the connection
    // template it must choose.
    QTest::addColumn<QString>("user");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("templateText");
    QTest::newRow("with a user") << "backup"
                                 << QStringList{"server=db01", "catalog=Stock", "user=backup",
                                                "password=s;e=t"}
                                 << SqlLoginTemplate;
    // An empty user stores neither user nor password and chooses the integrated security template.
    QTest::newRow("empty user") << "" << QStringList{"server=db01", "catalog=Stock"}
                                << IntegratedSecurityTemplate;
    // A single space counts as a user: it is stored as typed and chooses the SQL login template.
    QTest::newRow("blank user") << " "
                                << QStringList{"server=db01", "catalog=Stock",
                                               "user= ", "password=s;e=t"}
                                << SqlLoginTemplate;
}

void TestConfigurationDialog::saveStoresFieldsTablesAndStyleAndWrites()
{
    QFETCH(QString, user);
    QFETCH(QStringList, lines);
    QFETCH(QString, templateText);
    // Kept to show that Save writes into the same parameter list instead of replacing it.
    cParameters *const list = AppConfiguration->FConnection.parameters;
    AppConfiguration->FTables = {{"Orders", "", "orders.dat"}};
    bool driven = false;
    const bool saved = RunDialog(
        [&](TForConfiguration *dialog) {
            dialog->edServer->setText(QStringLiteral("db01"));
            dialog->edCatalog->setText(QStringLiteral("Stock"));
            dialog->edUser->setText(user);
            dialog->edPassword->setText(QStringLiteral("s;e=t"));
            // Index -1 leaves the style list empty, so Save stores an empty skin.
            dialog->cmbStyle->setCurrentIndex(-1);
            // A row added before Save is stored with the rest; its LF becomes CR LF.
            AnswerTableInfo({"Stock", "select a\nfrom b", "stock.dat"}, true);
            QTest::mouseClick(dialog->spbAdd, Qt::LeftButton);
            QTest::mouseClick(dialog->btnSave, Qt::LeftButton);
        },
        &driven);
    QVERIFY(driven);
    QVERIFY(saved);
    QCOMPARE(AppConfiguration->FConnection.parameters, list);
    // The lines come in the order server, catalog, user, password, and the password keeps its ";"
    // and "=" as typed.
    QCOMPARE(list->Lines(), lines);
    // The template depends only on whether the user field is empty.
    QCOMPARE(AppConfiguration->FConnection.connection_string, templateText);
    QCOMPARE(AppConfiguration->FAppearence.skin, QString());
    const tTableNames tables = {{"Orders", "", "orders.dat"},
                                {"Stock", "select a\r\nfrom b", "stock.dat"}};
    QCOMPARE(AppConfiguration->FTables, tables);

    // Reading the file again proves the tables, the server, the catalog and the empty skin reached
    // the disk.
    cConfiguration reread(m_configFile);
    reread.Read();
    QCOMPARE(reread.FTables, tables);
    QCOMPARE(reread.FConnection.parameters->Value("server"), QStringLiteral("db01"));
    QCOMPARE(reread.FConnection.parameters->Value("catalog"), QStringLiteral("Stock"));
    QCOMPARE(reread.FAppearence.skin, QString());
}

void TestConfigurationDialog::cancelChangesNothing()
{
    AppConfiguration->FTables = {{"Orders", "", "orders.dat"}};
    const QStringList lines = AppConfiguration->FConnection.parameters->Lines();
    // The Yes answers the confirmation that the Delete button asks.
    MessageBox::setNextAnswers({MessageBox::Yes});
    bool driven = false;
    const bool saved = RunDialog(
        [](TForConfiguration *dialog) {
            // Fields and the table list are changed on screen before the window is closed without
            // Save.
            dialog->edServer->setText(QStringLiteral("elsewhere"));
            dialog->edUser->clear();
            dialog->sgTables->setCurrentIndex(dialog->sgTables->model()->index(0, 0));
            QTest::mouseClick(dialog->spbDelete, Qt::LeftButton);
            QCOMPARE(dialog->sgTables->model()->rowCount(), 0);
            dialog->close();
        },
        &driven);
    QVERIFY(driven);
    QVERIFY(!saved);
    // Neither the parameters nor the tables in memory changed, and no file was written.
    QCOMPARE(AppConfiguration->FConnection.parameters->Lines(), lines);
    QCOMPARE(AppConfiguration->FTables, (tTableNames{{"Orders", "", "orders.dat"}}));
    QVERIFY(!QFile::exists(m_configFile));

    // The next opening starts again from the configuration.
    RunDialog(
        [](TForConfiguration *dialog) {
            // The second opening shows the configured server and the one row again, not the edits
            // of the first.
            QCOMPARE(dialog->edServer->text(), QStringLiteral(".\\SQLEXPRESS"));
            QCOMPARE(dialog->sgTables->model()->rowCount(), 1);
        },
        &driven);
    QVERIFY(driven);
}

void TestConfigurationDialog::aFailingWriteLeavesExecuteAfterTheRelease()
{
    // The configuration's folder is missing, so the file cannot be written.
    const QString unwritable = m_folder.filePath(QStringLiteral("missing/orvel-backup.config"));
    // The same steps as freshConfiguration, but with a file whose folder does not exist.
    AppConfiguration = nullptr;
    m_configuration = std::make_unique<cConfiguration>(unwritable);
    m_configuration->Read();
    AppConfiguration = m_configuration.get();
    bool driven = false;
    bool raised = false;
    // The write error escapes from RunDialog as an EOrvelError.
    try {
        RunDialog(
            [](TForConfiguration *dialog) {
                dialog->edCatalog->setText(QStringLiteral("Other"));
                QTest::mouseClick(dialog->btnSave, Qt::LeftButton);
            },
            &driven);
    } catch (const EOrvelError &) {
        raised = true;
    }
    QVERIFY(driven);
    QVERIFY(raised);
    // The dialog cleared its global pointer even though Save raised.
    QCOMPARE(ForConfiguration, nullptr);
    // The typed catalog was stored in memory before the write failed.
    QCOMPARE(AppConfiguration->FConnection.parameters->Value("catalog"), QStringLiteral("Other"));
}

void TestConfigurationDialog::checkAgainstAClosedPortShowsTheClientsError_data()
{
    // One row checks with a SQL login, the other with an empty user and integrated security.
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("templateText");
    QTest::newRow("SQL login") << "sa" << SqlLoginTemplate;
    QTest::newRow("integrated security") << "" << IntegratedSecurityTemplate;
}

void TestConfigurationDialog::checkAgainstAClosedPortShowsTheClientsError()
{
    QFETCH(QString, user);
    QFETCH(QString, templateText);
    // Listening on port 0 lets the system choose a free port; closing the server right away leaves
    // a port nobody answers on.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const QString server = QStringLiteral("127.0.0.1,") + QString::number(probe.serverPort());
    probe.close();

    // The answer for the error box the failed check shows.
    MessageBox::setNextAnswers({MessageBox::Ok});
    bool driven = false;
    bool importEnabled = true;
    QString hint;
    const QStringList lines = AppConfiguration->FConnection.parameters->Lines();
    RunDialog(
        [&](TForConfiguration *dialog) {
            dialog->edServer->setText(server);
            dialog->edCatalog->setText(QStringLiteral("Stock"));
            dialog->edUser->setText(user);
            dialog->edPassword->setText(QStringLiteral("typed"));
            // Check only sends the typed values to the module; it does not store them in the
            // configuration.
            QTest::mouseClick(dialog->btnCheck, Qt::LeftButton);
            importEnabled = dialog->spbImport->isEnabled();
            hint = dialog->spbImport->toolTip();
        },
        &driven);
    QVERIFY(driven);
    QCOMPARE(MessageBox::shown().size(), 1);
    const MessageBox::Shown box = MessageBox::shown().at(0);
    QCOMPARE(box.kind, MessageBox::Error);
    // The text starts with the dialog's prefix followed by the client's own error; the full text
    // is printed if the test fails.
    QVERIFY2(box.text.startsWith(QStringLiteral("Connection error : [FreeTDS]")),
             qPrintable(box.text));
    // After a failed check Import stays disabled, with the same hint as on opening.
    QVERIFY(!importEnabled);
    QCOMPARE(hint, QStringLiteral("Check Database for active this option"));

    // The check's own list: catalog, server, then the login when a user is given.
    cParameters expected;
    // The list is built in the order catalog, server, user, password, the order the comparison
    // below expects.
    expected.Add("catalog=Stock");
    expected.Add("server=" + server);
    if (!user.isEmpty()) {
        expected.Add("user=" + user);
        expected.Add("password=typed");
    }
    // The module keeps the string of the last check, built from the chosen template and the typed
    // values.
    QCOMPARE(m_module->ConnectionString(), getConnectionString(templateText, expected));
    // The typed password reaches the string only when a user is given.
    QCOMPARE(m_module->ConnectionString().contains("typed"), !user.isEmpty());
    // Nothing of the configuration changed.
    QCOMPARE(AppConfiguration->FConnection.parameters->Lines(), lines);
}

void TestConfigurationDialog::anImportThatRaisesKeepsTheRows()
{
    // The same closed-port setup as in the check test.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const QString server = QStringLiteral("127.0.0.1,") + QString::number(probe.serverPort());
    probe.close();
    // The connection holds the string of a check that failed; listing with it fails too.
    try {
        // The failing check raises EDatabaseError, which is swallowed here; it only leaves the
        // module holding a string that cannot connect.
        m_module->CheckConnection(CheckConnectionString({server, "Stock", "sa", "pw"}));
    } catch (const EDatabaseError &) {
    }
    AppConfiguration->FTables = {{"Orders", "select 1", "orders.dat"}};
    MessageBox::setNextAnswers({MessageBox::Yes});
    bool driven = false;
    bool raised = false;
    tTableNames after;
    RunDialog(
        [&](TForConfiguration *dialog) {
            // Straight to the handler: the application object hands such an exception to the
            // exception window, which this test has not.
            try {
                // ImportTables is called with the button disabled; the exception must come out of
                // the handler.
                dialog->RunTableAction(TForConfiguration::ImportTables);
            } catch (const EDatabaseError &) {
                raised = true;
            }
            after = dialog->GridEntries();
        },
        &driven);
    QVERIFY(driven);
    QVERIFY(raised);
    // The existing row is still there after the import failed.
    QCOMPARE(after, (tTableNames{{"Orders", "select 1", "orders.dat"}}));
}

void TestConfigurationDialog::screenshotsOfThePagesInThreeLooks()
{
    AppConfiguration->FTables = {{"Orders", "", "orders.dat"},
                                 {"stock_q", "select * from stock where qty > 0", "stock.dat"},
                                 {"Customers", "", "customers.dat"}};
    // Each look gets four screenshots, one per page, named after the page and the look.
    for (const QString look : {"Sapphire Kamri", "Ruby Graphite", "Windows"}) {
        QVERIFY(Styles::TrySetStyle(look));
        // The look's name becomes part of the file name, for example "Ruby Graphite" gives
        // "ruby-graphite".
        QString slug = look.toLower();
        slug.replace(' ', '-');
        bool driven = false;
        QStringList pictures;
        RunDialog(
            [&](TForConfiguration *dialog) {
                // The form's font reaches its controls whatever the look's style sheet.
                QCOMPARE(dialog->font().pointSize(), 8);
                // Each of these controls must carry the form's font, including the grid's header.
                for (const QWidget *control : std::initializer_list<const QWidget *>{
                         dialog->edServer, dialog->cmbStyle, dialog->sgTables,
                         dialog->sgTables->horizontalHeader(), dialog->btnSave})
                    QCOMPARE(control->font(), dialog->font());
                for (QWidget *page : {dialog->tbConnection, dialog->tbAppearence, dialog->tbTables,
                                      dialog->tbTransfers}) {
                    dialog->pgControl->setCurrentWidget(page);
                    // A selected second row appears in the Tables screenshot.
                    if (page == dialog->tbTables)
                        dialog->sgTables->setCurrentIndex(dialog->sgTables->model()->index(1, 0));
                    // Pending layout and paint events are handled so that the picture shows the
                    // page just selected.
                    QApplication::processEvents();
                    // SaveScreenshot returns the saved file's path, which the checks below load
                    // again.
                    pictures << TestSupport::SaveScreenshot(
                        dialog, "configuration-" + page->objectName() + "-" + slug);
                }
            },
            &driven);
        QVERIFY(driven);
        QCOMPARE(pictures.size(), 4);
        for (const QString &path : pictures) {
            const QImage picture(path);
            QVERIFY2(!picture.isNull(), qPrintable(path));
            // Every page is captured at the dialog's same fixed size.
            QCOMPARE(picture.size(), QSize(620, 502));
        }
    }
    // The system look is set again so that the style left by the last screenshot does not reach
    // the following tests.
    QVERIFY(Styles::TrySetStyle(QStringLiteral("Windows")));
}

void TestConfigurationDialog::transfersPageSetsHowManyTablesRunAtOnce_data()
{
    // Each row gives the configured job count, the keys typed, whether Enter saves, and the count
    // expected afterwards.
    QTest::addColumn<int>("configured");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("save");
    QTest::addColumn<int>("expected");
    QTest::newRow("saved") << 1 << "4" << true << 4;
    QTest::newRow("back to one") << 6 << "1" << true << 1;
    // The field's maximum is 64: typing "9" gives 9, the second "9" would make 99 and is refused,
    // so 9 is saved.
    QTest::newRow("beyond the most") << 2 << "99" << true << 9;
    // Closing without Save keeps the configured 2 and writes no file.
    QTest::newRow("cancelled") << 2 << "5" << false << 2;
}

void TestConfigurationDialog::transfersPageSetsHowManyTablesRunAtOnce()
{
    QFETCH(int, configured);
    QFETCH(QString, typed);
    QFETCH(bool, save);
    QFETCH(int, expected);
    // The count shown on opening comes from here.
    AppConfiguration->FSettings.jobs = configured;
    if (!save)
        MessageBox::setNextAnswers({MessageBox::Yes});
    bool driven = false;
    RunDialog(
        [&](TForConfiguration *dialog) {
            QCOMPARE(dialog->pgControl->count(), 4);
            QCOMPARE(dialog->pgControl->tabText(3), QStringLiteral("Transfers"));
            QCOMPARE(dialog->edJobs->value(), configured);
            QCOMPARE(dialog->edJobs->maximum(), 64);
            // By keys: Ctrl+Tab to the last page, Tab to the field, type, Enter saves.
            QApplication::setActiveWindow(dialog);
            dialog->pgControl->tabBar()->setFocus(Qt::TabFocusReason);
            QTRY_COMPARE(QApplication::focusWidget(), dialog->pgControl->tabBar());
            // Three Ctrl+Tab presses move from page 0 to page 3, the Transfers page.
            for (int page = 0; page < 3; ++page)
                QTest::keyClick(dialog->pgControl, Qt::Key_Tab, Qt::ControlModifier);
            QCOMPARE(dialog->pgControl->currentWidget(), dialog->tbTransfers);
            // One Tab from the tab bar reaches the job count field, the only control on that page.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTRY_COMPARE(QApplication::focusWidget(), dialog->edJobs);
            // Ctrl+A selects the current number so that the typed digits replace it instead of
            // adding to it.
            QTest::keyClick(dialog->edJobs, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(dialog->edJobs, typed);
            // Return in the field goes to the default Save button.
            if (save)
                QTest::keyClick(dialog->edJobs, Qt::Key_Return);
            else
                dialog->close();
        },
        &driven);
    QVERIFY(driven);
    // A typed 99 stops at the last digit that keeps the field in range.
    QCOMPARE(AppConfiguration->FSettings.jobs, expected);
    if (save) {
        // Reading the file again proves the count reached the disk.
        cConfiguration reread(m_configFile);
        reread.Read();
        QCOMPARE(reread.FSettings.jobs, expected);
    } else {
        QVERIFY(!QFile::exists(m_configFile));
    }
}

void TestConfigurationDialog::tabReachesEveryControlAndLeavesTheGrid()
{
    AppConfiguration->FTables = {{"Orders", "", "orders.dat"}, {"Stock", "", "stock.dat"}};
    bool driven = false;
    QList<QWidget *> visited;
    QList<QWidget *> expected;
    RunDialog(
        [&](TForConfiguration *dialog) {
            // As after a successful Check.
            dialog->spbImport->setEnabled(true);
            dialog->pgControl->setCurrentWidget(dialog->tbTables);
            QApplication::setActiveWindow(dialog);
            dialog->pgControl->tabBar()->setFocus(Qt::TabFocusReason);
            QTRY_COMPARE(QApplication::focusWidget(), dialog->pgControl->tabBar());
            // Nine Tab presses go round the Tables page once and one step further, to show that
            // the order wraps.
            for (int press = 0; press < 9; ++press) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                visited.append(QApplication::focusWidget());
            }
            // The grid appears once: Tab leaves it at once instead of moving from cell to cell.
            expected = {
                dialog->spbImport, dialog->spbAdd,  dialog->spbUpdate, dialog->spbDelete,
                dialog->sgTables,  dialog->btnSave, dialog->btnCancel, dialog->pgControl->tabBar(),
                dialog->spbImport};
        },
        &driven);
    QVERIFY(driven);
    QCOMPARE(visited, expected);
}

void TestConfigurationDialog::keysOfTheGridActAsTheTableButtons_data()
{
    // Each row gives the key, the answer to the window or question the key opens, and the rows
    // expected afterwards.
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<tTableNames>("after");
    const tTableNames before = {{"Orders", "", "orders.dat"}, {"Stock", "", "stock.dat"}};
    QTest::newRow("Insert adds") << int(Qt::Key_Insert) << true
                                 << tTableNames{before.at(0), before.at(1), {"New", "", "new.dat"}};
    QTest::newRow("Delete deletes the current row")
        << int(Qt::Key_Delete) << true << tTableNames{before.at(0)};
    QTest::newRow("Delete answered No") << int(Qt::Key_Delete) << false << before;
    // Enter, Return and F2 replace the current row as Update does.
    for (const auto &[name, key] :
         {std::pair{"Enter updates", Qt::Key_Enter}, std::pair{"Return updates", Qt::Key_Return},
          std::pair{"F2 updates", Qt::Key_F2}})
        QTest::newRow(name) << int(key) << true
                            << tTableNames{before.at(0), {"New", "", "new.dat"}};
}

// Insert, Delete and Enter or F2 on the grid do what Add, Delete and Update do; none of them
// closes the dialog.
void TestConfigurationDialog::keysOfTheGridActAsTheTableButtons()
{
    QFETCH(int, key);
    QFETCH(bool, answer);
    QFETCH(tTableNames, after);
    AppConfiguration->FTables = {{"Orders", "", "orders.dat"}, {"Stock", "", "stock.dat"}};
    bool driven = false;
    bool stillOpen = false;
    tTableNames entries;
    RunDialog(
        [&](TForConfiguration *dialog) {
            dialog->pgControl->setCurrentWidget(dialog->tbTables);
            // Row 1, Stock, is the current row for every key.
            dialog->sgTables->setCurrentIndex(dialog->sgTables->model()->index(1, 0));
            dialog->sgTables->setFocus();
            // Delete asks a question; the other keys open the table entry window, so each gets its
            // own answer.
            if (key == Qt::Key_Delete)
                MessageBox::setNextAnswers({answer ? MessageBox::Yes : MessageBox::No});
            else
                AnswerTableInfo({"New", "", "new.dat"}, answer);
            QTest::keyClick(dialog->sgTables, Qt::Key(key));
            entries = dialog->GridEntries();
            stillOpen = dialog->isVisible();
        },
        &driven);
    QVERIFY(driven);
    // Enter and Return on the grid did not reach the default Save button.
    QVERIFY(stillOpen);
    QCOMPARE(entries, after);
    // Only Delete shows a message box.
    QCOMPARE(MessageBox::shown().size(), key == Qt::Key_Delete ? 1 : 0);
}

void TestConfigurationDialog::enterOnATableButtonPressesIt()
{
    AppConfiguration->FTables = {{"Orders", "", "orders.dat"}};
    bool driven = false;
    bool stillOpen = false;
    tTableNames entries;
    RunDialog(
        [&](TForConfiguration *dialog) {
            dialog->pgControl->setCurrentWidget(dialog->tbTables);
            // The focus is on Add, so Return reaches that button and not the default Save.
            dialog->spbAdd->setFocus();
            AnswerTableInfo({"New", "", "new.dat"}, true);
            QTest::keyClick(dialog->spbAdd, Qt::Key_Return);
            entries = dialog->GridEntries();
            stillOpen = dialog->isVisible();
        },
        &driven);
    QVERIFY(driven);
    // The dialog stays open and the row is added, as a mouse click on Add would do.
    QVERIFY(stillOpen);
    QCOMPARE(entries, (tTableNames{{"Orders", "", "orders.dat"}, {"New", "", "new.dat"}}));
}

void TestConfigurationDialog::tableListWidensAndShowsCutCellsWhole()
{
    // The file name is longer than its column, so the cell must cut it.
    const QString longFile = QStringLiteral(
        "archive/2024/quarter-four/december/nightly/customer_invoice_lines_with_taxes.dat");
    const QString script = QStringLiteral("select *\r\nfrom stock");
    AppConfiguration->FTables = {{"Orders", "", longFile}, {"Stock", script, "stock.dat"}};
    bool driven = false;
    RunDialog(
        [&](TForConfiguration *dialog) {
            QTableView *grid = dialog->sgTables;
            dialog->pgControl->setCurrentWidget(dialog->tbTables);
            QApplication::processEvents();
            // The last column reaches the grid's right edge and takes what the window gains.
            const int before = grid->columnWidth(2);
            QCOMPARE(grid->columnWidth(0), 127);
            QCOMPARE(grid->columnWidth(1), 209);
            QVERIFY(before >= 245);
            // The three columns fill the viewport exactly: 127 plus 209 plus the last column
            // equals its width.
            QCOMPARE(127 + 209 + before, grid->viewport()->width());
            // A window 200 pixels wider gives the whole 200 to the last column.
            dialog->resize(dialog->width() + 200, dialog->height());
            QApplication::processEvents();
            QCOMPARE(grid->columnWidth(2), before + 200);

            // A long file name loses its middle: the end of the name stays in sight.
            QStyleOptionViewItem option;
            option.initFrom(grid);
            option.rect = grid->visualRect(grid->model()->index(0, 2));
            QAbstractItemDelegate *delegate =
                grid->itemDelegateForIndex(grid->model()->index(0, 2));
            QImage drawn(option.rect.size(), QImage::Format_RGB32);
            drawn.fill(Qt::white);
            // A copy of the blank image is taken before painting, for the plain delegate to draw
            // on.
            QImage rightElided = drawn;
            // The rectangle moves to the origin because the images are only as large as the cell.
            option.rect.moveTo(0, 0);
            {
                QPainter painter(&drawn);
                delegate->paint(&painter, option, grid->model()->index(0, 2));
            }
            // The same cell as the plain delegate draws it, which cuts the end.
            {
                QStyledItemDelegate plain;
                QPainter painter(&rightElided);
                plain.paint(&painter, option, grid->model()->index(0, 2));
            }
            // The grid's delegate draws the cell differently from a plain delegate, which cuts the
            // end of the text.
            QVERIFY(drawn != rightElided);
            {
                // The same cell drawn by a plain delegate that cuts the middle must match the
                // grid's drawing.
                QStyleOptionViewItem middle = option;
                middle.textElideMode = Qt::ElideMiddle;
                QImage expected(option.rect.size(), QImage::Format_RGB32);
                expected.fill(Qt::white);
                QStyledItemDelegate plain;
                QPainter painter(&expected);
                plain.paint(&painter, middle, grid->model()->index(0, 2));
                painter.end();
                // The comparison covers all of the cell but its bottom pixel row.
                const QRect textBand(0, 0, option.rect.width(), option.rect.height() - 1);
                QCOMPARE(drawn.copy(textBand), expected.copy(textBand));
            }

            // Cut cells show their whole text as tooltip; a cell that shows all shows none.
            auto hover = [grid](int row, int column) {
                const QModelIndex index = grid->model()->index(row, column);
                QStyleOptionViewItem cell;
                cell.initFrom(grid->viewport());
                cell.rect = grid->visualRect(index);
                cell.font = grid->font();
                cell.fontMetrics = QFontMetrics(grid->font());
                const QPoint inside = cell.rect.center();
                QHelpEvent event(QEvent::ToolTip, inside, grid->viewport()->mapToGlobal(inside));
                const bool shown =
                    grid->itemDelegateForIndex(index)->helpEvent(&event, grid, cell, index);
                return shown ? QToolTip::text() : QString();
            };
            // The window gets back its first width so that the long file name is cut again.
            dialog->resize(dialog->width() - 200, dialog->height());
            QApplication::processEvents();
            // The long file name and the two-line script are cut in their cells, so each shows its
            // whole text as tooltip.
            QCOMPARE(hover(0, 2), longFile);
            QCOMPARE(hover(1, 1), script);
            // "Orders" and "stock.dat" fit their cells and show no tooltip.
            QCOMPARE(hover(0, 0), QString());
            QCOMPARE(hover(1, 2), QString());
            // The tooltip is hidden so that no visible window is left when cleanup counts them.
            QToolTip::hideText();
        },
        &driven);
    QVERIFY(driven);
}

void TestConfigurationDialog::fileNameButtonShowsItsThreeDots_data()
{
    QTest::addColumn<QString>("look");
    // Each row gives a look in which the file name button is drawn.
    for (const char *look : {"Windows", "Amakrits", "Luna", "Ruby Graphite", "Light"})
        QTest::newRow(look) << QString::fromLatin1(look);
}

void TestConfigurationDialog::fileNameButtonShowsItsThreeDots()
{
    QFETCH(QString, look);
    QVERIFY(Styles::TrySetStyle(look));
    bool driven = false;
    int dots = 0;
    RunDialog(
        [&](TForConfiguration *dialog) {
            // The callback runs when the next modal window opens, which is the entry window that
            // Add opens.
            TestSupport::OnNextModal([&](QWidget *modal) {
                auto *entry = qobject_cast<TForTableInfo *>(modal);
                // Any other modal window is left alone.
                if (!entry)
                    return;
                const QImage button = entry->Button1->grab().toImage();
                // Counts the separate runs of ink inside the button, inset by 3 pixels on each
                // side.
                dots = TestSupport::InkRuns(button, button.rect().adjusted(3, 3, -3, -3));
                // Rejecting the entry window closes it without adding a row.
                entry->reject();
            });
            QTest::mouseClick(dialog->spbAdd, Qt::LeftButton);
        },
        &driven);
    QVERIFY(driven);
    QCOMPARE(dots, 3);
    // The system look is set again for the tests that follow.
    QVERIFY(Styles::TrySetStyle(QStringLiteral("Windows")));
}

// Creates the application object and runs every slot of the class in declaration order.
QTEST_MAIN(TestConfigurationDialog)
#include "tst_configurationdialog.moc"
