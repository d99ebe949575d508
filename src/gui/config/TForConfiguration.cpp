// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/config/TForConfiguration.h"

#include "engine/config/ConnectionTemplates.h"
#include "engine/core/Exceptions.h"
#include "engine/core/Tools.h"
#include "engine/database/TModule.h"
#include "gui/config/TForTableInfo.h"
#include "gui/config/TableKeys.h"
#include "gui/config/TableListModel.h"
#include "gui/widgets/MessageBox.h"
#include "gui/widgets/Styles.h"
#include "gui/widgets/WidgetTools.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>

// Outside any namespace, as Qt's resource initialiser requires.
static void InitConfigurationResources()
{
    // The static lambda makes the resource registration run once per process, before the table
    // buttons below load their :/images icons.
    static const bool registered = [] {
        Q_INIT_RESOURCE(configuration);
        return true;
    }();
    Q_UNUSED(registered);
}

// Holds the dialog while Execute runs it.
TForConfiguration *ForConfiguration = nullptr;

namespace
{
// Tooltip of the Import button while it is disabled, that is, from LoadFromConfiguration until a
// Check succeeds in this dialog.
const QString ImportHint = QStringLiteral("Check Database for active this option");
// Dynamic property under which each table button carries its action tag, read back by
// action_tables_click.
const char *const TagProperty = "Tag";

// The grid shows horizontal lines only. A file name loses letters in its middle, so that its end
// stays in sight, and a cell too small for its text shows the whole text as its tooltip.
class RowLineDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Draws the usual cell first, then a line in the palette's Mid colour along the cell's bottom
    // edge; save and restore keep that pen from reaching later painting.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        // Only tooltip requests over a real cell are handled here; every other help event goes to
        // the base delegate.
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        // A copy filled by initStyleOption, so the text, font and elide mode are the ones the cell
        // is painted with.
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        // When the whole text fits, any tooltip still shown is hidden and the event ignored, so no
        // tooltip repeats what the cell already shows.
        if (!IsCut(cell, view)) {
            QToolTip::hideText();
            event->ignore();
            return false;
        }
        // Passing the cell rectangle makes Qt hide the tooltip as soon as the mouse leaves that
        // cell.
        QToolTip::showText(event->globalPos(), index.data(Qt::ToolTipRole).toString(), view,
                           option.rect);
        return true;
    }

    // Whether the cell shows less than its whole text.
    static bool IsCut(const QStyleOptionViewItem &cell, const QWidget *view)
    {
        // Text with a line break always counts as cut, since the grid has word wrap off and shows
        // one line.
        if (cell.text.contains(QChar::LineSeparator) || cell.text.contains(QLatin1Char('\n')))
            return true;
        const QStyle *style = view ? view->style() : QApplication::style();
        const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
        // The item view keeps a margin on either side of the text.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        // Example: with a text room 200 pixels wide and a margin of 3, the text is cut once it is
        // wider than 194 pixels.
        return cell.fontMetrics.horizontalAdvance(cell.text) > room.width() - 2 * margin;
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Elide mode is chosen per column: the file name column loses letters in the middle, every
        // other column loses its end.
        option->textElideMode =
            index.column() == TableListModel::FileNameColumn ? Qt::ElideMiddle : Qt::ElideRight;
    }
};

// Starts from the form's font so the label keeps its family and size and only becomes bold.
QLabel *BoldLabel(const QString &text, const QWidget *form)
{
    auto *label = new QLabel(text);
    QFont font = form->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QPushButton *Button(const QString &caption, const char *name)
{
    auto *button = MakeDialogButton(caption);
    button->setObjectName(QLatin1String(name));
    // With auto-default off, focus on Check, Save or Cancel does not make that button the one
    // Enter presses; Save stays the default.
    button->setAutoDefault(false);
    return button;
}

QToolButton *TableButton(const char *name, int tag, const QString &picture)
{
    auto *button = new QToolButton;
    button->setObjectName(QLatin1String(name));
    // The tag is the value RunTableAction switches on, which lets all four buttons share one click
    // slot.
    button->setProperty(TagProperty, tag);
    button->setIcon(QIcon(picture));
    button->setIconSize(QSize(32, 32));
    button->setFixedSize(34, 34);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The system's text for the last error, without the trailing blanks, line breaks and full stops
// that would sit badly after "Connection error : ".
QString LastErrorText()
{
    // errno is read at the moment of this call, so it must come right after the operation whose
    // failure it describes.
    QString text = QString::fromLocal8Bit(std::strerror(errno));
    // Example: a text ending in a full stop and a line break loses both; a text made only of
    // blanks ends empty.
    while (!text.isEmpty() && (text.back().isSpace() || text.back() == QLatin1Char('.')))
        text.chop(1);
    return text;
}
} // namespace

TForConfiguration::TForConfiguration(QWidget *parent) : QDialog(parent)
{
    InitConfigurationResources();
    setObjectName(QStringLiteral("ForConfiguration"));
    setWindowTitle(QStringLiteral("Configuration"));
    // Tahoma 8 point for the whole dialog; the widgets built below inherit it unless they are
    // given their own font, as the bold labels are.
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    resize(620, 502);

    // Connection page.
    tbConnection = new QWidget;
    tbConnection->setObjectName(QStringLiteral("tbConnection"));
    edServer = new QLineEdit;
    edServer->setObjectName(QStringLiteral("edServer"));
    edUser = new QLineEdit;
    edUser->setObjectName(QStringLiteral("edUser"));
    edPassword = new QLineEdit;
    edPassword->setObjectName(QStringLiteral("edPassword"));
    edPassword->setEchoMode(QLineEdit::Password);
    // An asterisk for every character, in every look.
    edPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    edCatalog = new QLineEdit;
    edCatalog->setObjectName(QStringLiteral("edCatalog"));
    for (QLineEdit *field : {edServer, edUser, edPassword, edCatalog})
        field->setFixedWidth(121);
    btnCheck = Button(QStringLiteral("Check"), "btnCheck");

    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(0);
    fields->setVerticalSpacing(11);
    // Column 0 holds the labels and column 1 the fields; column 2 stays empty as a 31-pixel gap,
    // and Check sits in column 3 on the DataBase row.
    fields->setColumnMinimumWidth(0, 138);
    fields->addWidget(BoldLabel(QStringLiteral("Serveur / Instance"), this), 0, 0);
    fields->addWidget(edServer, 0, 1);
    fields->addWidget(BoldLabel(QStringLiteral("User"), this), 1, 0);
    fields->addWidget(edUser, 1, 1);
    fields->addWidget(BoldLabel(QStringLiteral("Password"), this), 2, 0);
    fields->addWidget(edPassword, 2, 1);
    fields->addWidget(BoldLabel(QStringLiteral("DataBase"), this), 3, 0);
    fields->addWidget(edCatalog, 3, 1);
    fields->setColumnMinimumWidth(2, 31);
    fields->addWidget(btnCheck, 3, 3);
    auto *fieldsRow = new QHBoxLayout;
    fieldsRow->addSpacing(158);
    fieldsRow->addLayout(fields);
    fieldsRow->addStretch();
    auto *hintRow = new QHBoxLayout;
    hintRow->addSpacing(56);
    hintRow->addWidget(new QLabel(QStringLiteral("Do not write login and password for Windows "
                                                 "Authentication")));
    hintRow->addStretch();
    auto *connectionLayout = new QVBoxLayout(tbConnection);
    connectionLayout->addSpacing(90);
    connectionLayout->addLayout(fieldsRow);
    connectionLayout->addSpacing(50);
    connectionLayout->addLayout(hintRow);
    connectionLayout->addStretch();

    // Appearence page.
    tbAppearence = new QWidget;
    tbAppearence->setObjectName(QStringLiteral("tbAppearence"));
    auto *skinBox = new QGroupBox(QStringLiteral(" Skin "));
    cmbStyle = new QComboBox;
    cmbStyle->setObjectName(QStringLiteral("cmbStyle"));
    cmbStyle->setEditable(false);
    cmbStyle->setMaxVisibleItems(28);
    cmbStyle->setMinimumWidth(220);
    auto *skinLayout = new QVBoxLayout(skinBox);
    skinLayout->setContentsMargins(16, 16, 16, 16);
    skinLayout->addWidget(cmbStyle);
    auto *appearenceLayout = new QVBoxLayout(tbAppearence);
    appearenceLayout->setContentsMargins(24, 24, 24, 24);
    auto *skinRow = new QHBoxLayout;
    skinRow->addWidget(skinBox);
    skinRow->addStretch();
    appearenceLayout->addLayout(skinRow);
    appearenceLayout->addStretch();

    // Tables page.
    tbTables = new QWidget;
    tbTables->setObjectName(QStringLiteral("tbTables"));
    spbImport = TableButton("spbImport", ImportTables, QStringLiteral(":/images/table-import.svg"));
    spbAdd = TableButton("spbAdd", AddTable, QStringLiteral(":/images/table-add.svg"));
    spbUpdate = TableButton("spbUpdate", UpdateTable, QStringLiteral(":/images/table-update.svg"));
    spbDelete = TableButton("spbDelete", DeleteTable, QStringLiteral(":/images/table-delete.svg"));
    auto *toolBar = new QWidget;
    toolBar->setFixedHeight(41);
    auto *toolLayout = new QHBoxLayout(toolBar);
    toolLayout->setContentsMargins(5, 3, 5, 4);
    toolLayout->setSpacing(2);
    for (QToolButton *button : {spbImport, spbAdd, spbUpdate, spbDelete}) {
        toolLayout->addWidget(button);
        // Each table button is filtered so that eventFilter can make Enter press that button.
        button->installEventFilter(this);
        connect(button, &QToolButton::clicked, this, &TForConfiguration::action_tables_click);
    }
    toolLayout->addStretch();

    FTableList = new TableListModel(this);
    sgTables = new QTableView;
    sgTables->setObjectName(QStringLiteral("sgTables"));
    sgTables->setModel(FTableList);
    sgTables->verticalHeader()->hide();
    sgTables->setShowGrid(false);
    // The delegate is parented to the view, which owns and deletes it.
    sgTables->setItemDelegate(new RowLineDelegate(sgTables));
    sgTables->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgTables->setSelectionMode(QAbstractItemView::ExtendedSelection);
    sgTables->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgTables->setWordWrap(false);
    sgTables->horizontalHeader()->setHighlightSections(false);
    sgTables->horizontalHeader()->setSectionsClickable(false);
    sgTables->setColumnWidth(0, 127);
    sgTables->setColumnWidth(1, 209);
    sgTables->setColumnWidth(2, 245);
    // The file names take the width that the window gains.
    sgTables->horizontalHeader()->setStretchLastSection(true);
    // Tab goes on to the next control instead of from cell to cell.
    sgTables->setTabKeyNavigation(false);
    // The view itself receives the Insert, Delete, Enter and F2 keys; its viewport and the
    // header's viewport receive the double clicks.
    sgTables->installEventFilter(this);
    sgTables->viewport()->installEventFilter(this);
    sgTables->horizontalHeader()->viewport()->installEventFilter(this);
    auto *tablesLayout = new QVBoxLayout(tbTables);
    tablesLayout->setContentsMargins(0, 0, 0, 0);
    tablesLayout->setSpacing(0);
    tablesLayout->addWidget(toolBar);
    tablesLayout->addWidget(sgTables);

    // Transfers page: the program's own settings for runs.
    tbTransfers = new QWidget;
    tbTransfers->setObjectName(QStringLiteral("tbTransfers"));
    auto *jobsBox = new QGroupBox(QStringLiteral(" Tables copied at once "));
    edJobs = new QSpinBox;
    edJobs->setObjectName(QStringLiteral("edJobs"));
    // The range is 1 to MaxJobs, so the dialog cannot save fewer than one job.
    edJobs->setRange(1, rProgramSettings::MaxJobs);
    edJobs->setAccelerated(true);
    auto *jobsLabel = new QLabel(QStringLiteral("&Jobs:"));
    // The buddy makes the label's Alt+J shortcut move focus to the spin box.
    jobsLabel->setBuddy(edJobs);
    auto *jobsHint = new QLabel(QStringLiteral(
        "With more than one, Export and Import run that many bcp copies at the same time."));
    jobsHint->setWordWrap(true);
    auto *jobsRow = new QHBoxLayout;
    jobsRow->addWidget(jobsLabel);
    jobsRow->addWidget(edJobs);
    jobsRow->addStretch();
    auto *jobsLayout = new QVBoxLayout(jobsBox);
    jobsLayout->setContentsMargins(16, 16, 16, 16);
    jobsLayout->addLayout(jobsRow);
    jobsLayout->addWidget(jobsHint);
    auto *layoutBox = new QGroupBox(QStringLiteral(" Table layouts "));
    chkLayout = new QCheckBox(QStringLiteral("Save each table's &layout (.fmt) after its export"));
    chkLayout->setObjectName(QStringLiteral("chkLayout"));
    auto *layoutHint = new QLabel(
        QStringLiteral("Beside each table's data file, bcp writes a format file that describes "
                       "its columns, so that the data can still be read once the table is gone. "
                       "Query rows get none."));
    layoutHint->setWordWrap(true);
    auto *layoutLayout = new QVBoxLayout(layoutBox);
    layoutLayout->setContentsMargins(16, 16, 16, 16);
    layoutLayout->addWidget(chkLayout);
    layoutLayout->addWidget(layoutHint);
    auto *relatedBox = new QGroupBox(QStringLiteral(" Related tables "));
    chkRelated = new QCheckBox(QStringLiteral("&Empty related tables in dependency order"));
    chkRelated->setObjectName(QStringLiteral("chkRelated"));
    auto *relatedHint = new QLabel(QStringLiteral(
        "When an Import empties its tables, it empties them all before the first load, the "
        "tables that hold a foreign key before the tables they reference, and checks the keys "
        "after the loads where the server can."));
    relatedHint->setWordWrap(true);
    auto *relatedLayout = new QVBoxLayout(relatedBox);
    relatedLayout->setContentsMargins(16, 16, 16, 16);
    relatedLayout->addWidget(chkRelated);
    relatedLayout->addWidget(relatedHint);
    auto *transfersLayout = new QVBoxLayout(tbTransfers);
    transfersLayout->setContentsMargins(24, 24, 24, 24);
    transfersLayout->addWidget(jobsBox);
    transfersLayout->addWidget(layoutBox);
    transfersLayout->addWidget(relatedBox);
    transfersLayout->addStretch();

    pgControl = new QTabWidget;
    pgControl->setObjectName(QStringLiteral("pgControl"));
    pgControl->addTab(tbConnection, QStringLiteral("Connection"));
    pgControl->addTab(tbAppearence, QStringLiteral("Appearence"));
    pgControl->addTab(tbTables, QStringLiteral("Tables"));
    pgControl->addTab(tbTransfers, QStringLiteral("Transfers"));

    // Bottom bar.
    btnSave = Button(QStringLiteral("Save"), "btnSave");
    btnSave->setDefault(true);
    btnCancel = Button(QStringLiteral("Cancel"), "btnCancel");
    auto *bottomBar = new QWidget;
    bottomBar->setObjectName(QStringLiteral("pnBottom"));
    bottomBar->setFixedHeight(49);
    auto *bottomLayout = new QHBoxLayout(bottomBar);
    bottomLayout->setContentsMargins(8, 8, 8, 16);
    bottomLayout->setSpacing(5);
    bottomLayout->addWidget(btnSave);
    bottomLayout->addWidget(btnCancel);
    bottomLayout->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pgControl, 1);
    layout->addWidget(bottomBar);

    // Save only closes the dialog as Accepted; Execute writes the configuration afterwards, and
    // Cancel writes nothing.
    connect(btnSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnCheck, &QPushButton::clicked, this, &TForConfiguration::btnCheckClick);
    // Only a pick by the user applies a style; filling the list selects without applying.
    connect(cmbStyle, &QComboBox::activated, this, &TForConfiguration::cmbStyleChange);

    // The page tabs, then each page's controls top to bottom, then Save and Cancel.
    QWidget *const tabOrder[] = {edServer,  edUser,     edPassword, edCatalog, btnCheck, cmbStyle,
                                 spbImport, spbAdd,     spbUpdate,  spbDelete, sgTables, edJobs,
                                 chkLayout, chkRelated, btnSave,    btnCancel};
    // Each step links one widget to the next, so the sixteen entries give fifteen links, in array
    // order.
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // Filling the controls reads AppConfiguration, so that global must be set before the dialog is
    // built.
    FormCreate();
    Styles::KeepFormFont(this);
}

void TForConfiguration::FormCreate()
{
    LoadFromConfiguration();
}

void TForConfiguration::LoadFromConfiguration()
{
    // The dialog always opens on the Connection page, whatever page was shown last.
    pgControl->setCurrentWidget(tbConnection);

    const QString skin = AppConfiguration->FAppearence.skin;
    // The list is rebuilt from the available style names and the saved skin is looked up with
    // SameStyleName; when no name matches, the index stays -1 and no style is selected.
    cmbStyle->clear();
    const QStringList names = Styles::StyleNames();
    cmbStyle->addItems(names);
    int selected = -1;
    // The loop stops at the first matching name.
    for (int i = 0; i < names.size() && selected < 0; ++i)
        if (Styles::SameStyleName(names.at(i), skin))
            selected = i;
    cmbStyle->setCurrentIndex(selected);

    const cParameters *parameters = AppConfiguration->FConnection.parameters;
    // Without a parameter list, every connection field is left empty.
    auto value = [parameters](const char *name) {
        return parameters ? parameters->Value(QLatin1String(name)) : QString();
    };
    edServer->setText(value("server"));
    edUser->setText(value("user"));
    edPassword->setText(value("password"));
    edCatalog->setText(value("catalog"));

    FTableList->SetEntries(AppConfiguration->FTables);
    // The first row becomes current when there is one, so Update and Delete have a target without
    // a click.
    if (FTableList->rowCount() > 0)
        SetCurrentRow(0);

    // Import stays disabled until a Check succeeds in this dialog, because it lists the tables
    // through Module.
    spbImport->setEnabled(false);
    spbImport->setToolTip(ImportHint);

    edJobs->setValue(AppConfiguration->FSettings.jobs);
    chkLayout->setChecked(AppConfiguration->FSettings.saveLayout);
    chkRelated->setChecked(AppConfiguration->FSettings.emptyRelated);
}

void TForConfiguration::SaveToConfiguration()
{
    rAppearence appearence = AppConfiguration->FAppearence;
    // The copy shares the configuration's parameter list, which is refilled in place.
    rConnection connection = AppConfiguration->FConnection;
    // The edited values go into copies first; AppConfiguration is assigned only once the grid
    // entries have been read, and then written to disk.
    appearence.skin = cmbStyle->currentText();
    SaveConnectionFields(connection,
                         {edServer->text(), edCatalog->text(), edUser->text(), edPassword->text()});
    const tTableNames tables = GridEntries();

    AppConfiguration->FTables = tables;
    AppConfiguration->FConnection = connection;
    AppConfiguration->FAppearence = appearence;
    AppConfiguration->FSettings.jobs = edJobs->value();
    AppConfiguration->FSettings.saveLayout = chkLayout->isChecked();
    AppConfiguration->FSettings.emptyRelated = chkRelated->isChecked();
    // Write can throw; Execute then releases the dialog and passes the exception on.
    AppConfiguration->Write();
}

void TForConfiguration::btnCheckClick()
{
    // The fields are passed in the order server, catalog, user, password, the same order
    // SaveToConfiguration gives SaveConnectionFields.
    const QString connectionString = CheckConnectionString(
        {edServer->text(), edCatalog->text(), edUser->text(), edPassword->text()});
    try {
        // A false result is reported with the system's last error text; a thrown exception is
        // reported with its message and leaves Import disabled.
        if (Module->CheckConnection(connectionString))
            MessageBox::information(QStringLiteral("Connection successfull"));
        else
            MessageBox::warning(QStringLiteral("Connection error : ") + LastErrorText());
    } catch (const std::exception &error) {
        MessageBox::error(QStringLiteral("Connection error : ") + ExceptionMessage(error));
        return;
    }
    // Reached whenever CheckConnection returns without throwing, whatever its result.
    spbImport->setEnabled(true);
    spbImport->setToolTip(QString());
}

void TForConfiguration::cmbStyleChange()
{
    // The picked style is applied at once while the dialog is open; the saved skin changes only
    // when Save stores cmbStyle's text.
    Styles::TrySetStyle(cmbStyle->currentText(), true);
}

void TForConfiguration::action_tables_click()
{
    // sender is null when the slot is called directly rather than through a signal, and then
    // nothing runs.
    const QObject *button = sender();
    if (!button)
        return;
    // The Tag property set by TableButton chooses the action.
    RunTableAction(button->property(TagProperty).toInt());
}

void TForConfiguration::sgTablesDblClick()
{
    RunTableAction(UpdateTable);
}

void TForConfiguration::RunTableAction(int Tag)
{
    // A tag that matches no case does nothing.
    switch (Tag) {
    case ImportTables:
        ImportAllUserTables();
        break;
    case AddTable:
        AddEntry();
        break;
    case UpdateTable:
        UpdateEntry();
        break;
    case DeleteTable:
        DeleteEntry();
        break;
    default:
        break;
    }
}

bool TForConfiguration::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The keypad modifier is masked out so that the keypad Enter counts as plain; with Shift,
        // Ctrl or Alt held, the key falls through to normal handling.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        // Example: Delete on the grid runs DeleteTable and consumes the key, so the view never
        // sees it.
        if (watched == sgTables && plain) {
            // The keys of the table buttons: Insert adds, Delete deletes, Enter or F2 edits.
            int tag = 0;
            if (key->key() == Qt::Key_Insert)
                tag = AddTable;
            else if (key->key() == Qt::Key_Delete)
                tag = DeleteTable;
            else if (enter || key->key() == Qt::Key_F2)
                tag = UpdateTable;
            if (tag != 0) {
                RunTableAction(tag);
                return true;
            }
        }
        // Enter on a table button presses it rather than the dialog's default button.
        if (auto *button = qobject_cast<QToolButton *>(watched); button && enter && plain) {
            button->click();
            return true;
        }
    }
    // A double click anywhere on the grid or its header edits the current row, even when the click
    // lands on no row.
    if (event->type() == QEvent::MouseButtonDblClick &&
        (watched == sgTables->viewport() || watched == sgTables->horizontalHeader()->viewport())) {
        sgTablesDblClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TForConfiguration::ImportAllUserTables()
{
    if (!MessageBox::confirm(QStringLiteral("Do you Want to import all user tables ?")))
        return;
    QStringList names;
    // Each name from ListUserTables becomes an entry with an empty script and a data file named
    // after the table plus ".dat", so Orders gives Orders.dat; the grid is replaced, not merged.
    Module->ListUserTables(names);
    tTableNames entries;
    for (const QString &name : names)
        entries.append({name, QString(), name + QStringLiteral(".dat")});
    FTableList->SetEntries(entries);
    if (FTableList->rowCount() > 0)
        SetCurrentRow(0);
}

void TForConfiguration::AddEntry()
{
    rTableInformation entry;
    if (!TForTableInfo::Execute(entry))
        return;
    // PickText chooses the key from the script and the table name, depending on whether the table
    // name is empty; an entry whose key is already in the grid is refused.
    const QString key = PickText(entry.tablename.isEmpty(), entry.script, entry.tablename);
    if (TableExists(key)) {
        MessageBox::warning(QStringLiteral("there is allready exists this table information in "
                                           "this grid"));
        return;
    }
    FTableList->Append(entry);
    // The new entry becomes current only when no row is current yet.
    if (!sgTables->currentIndex().isValid())
        SetCurrentRow(FTableList->rowCount() - 1);
}

void TForConfiguration::UpdateEntry()
{
    // CurrentDataRow counts from 1 and gives 0 when no row is current, so row - 1 is the index
    // into Entries.
    const int row = CurrentDataRow();
    if (row == 0)
        return;
    // The entry is edited as a copy and written back only when the table dialog returns true.
    rTableInformation entry = FTableList->Entries().at(row - 1);
    if (TForTableInfo::Execute(entry))
        FTableList->SetEntry(row - 1, entry);
}

void TForConfiguration::DeleteEntry()
{
    const int row = CurrentDataRow();
    if (row == 0)
        return;
    if (!MessageBox::confirm(QStringLiteral("Do you want to delete this table information ?")))
        return;
    FTableList->DeleteRow(row - 1);
    const int remaining = FTableList->rowCount();
    // When the view has lost its current index, one is set again. Example: deleting row 5 of 5
    // leaves 4 rows, and min(4, 3) makes index 3, the new last row, current.
    if (remaining > 0 && !sgTables->currentIndex().isValid())
        SetCurrentRow(std::min(row - 1, remaining - 1));
}

bool TForConfiguration::TableExists(const QString &key) const
{
    // The check runs against a copy of the model's whole entry list.
    return TableKeyExists(GridEntries(), key);
}

void TForConfiguration::SetCurrentRow(int row)
{
    sgTables->setCurrentIndex(FTableList->index(row, 0));
}

tTableNames TForConfiguration::GridEntries() const
{
    return FTableList->Entries();
}

int TForConfiguration::CurrentDataRow() const
{
    const QModelIndex current = sgTables->currentIndex();
    // Example: the view's row 0 gives 1, and no current index gives 0.
    return current.isValid() ? current.row() + 1 : 0;
}

bool TForConfiguration::Execute()
{
    ForConfiguration = new TForConfiguration;
    try {
        // Only Accepted saves. If SaveToConfiguration throws, the catch releases the dialog and
        // rethrows.
        const bool saved = ForConfiguration->exec() == QDialog::Accepted;
        if (saved)
            ForConfiguration->SaveToConfiguration();
        ReleaseForm(ForConfiguration);
        return saved;
    } catch (...) {
        ReleaseForm(ForConfiguration);
        throw;
    }
}
