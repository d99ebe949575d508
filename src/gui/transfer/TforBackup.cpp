// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/transfer/TforBackup.h"

#include "engine/core/Tools.h"
#include "engine/database/TModule.h"
#include "engine/transfer/cBulkCopySteps.h"
#include "gui/transfer/TForReporting.h"
#include "gui/transfer/TransferRowsModel.h"
#include "gui/widgets/FileDialog.h"
#include "gui/widgets/MessageBox.h"
#include "gui/widgets/TApplication.h"
#include "gui/widgets/WidgetTools.h"

#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace
{
// The grid reports every cell that becomes current by a click, as a string grid does through its
// select-cell event. Moving the current row by keyboard flips nothing; Space flips the current
// row's selection, as a click on its Select cell does.
class TInfoGrid : public QTableView
{
public:
    using SelectCell = std::function<void(const QModelIndex &index)>;

    TInfoGrid(SelectCell onSelectCell, QWidget *parent)
        : QTableView(parent), m_onSelectCell(std::move(onSelectCell))
    {
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton) {
            const QModelIndex index = indexAt(event->position().toPoint());
            if (index.isValid())
                m_onSelectCell(index);
        }
        QTableView::mousePressEvent(event);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Space &&
            (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // Held down, the key flips the row once, not back and forth.
            const QModelIndex current = currentIndex();
            if (!event->isAutoRepeat() && current.isValid())
                m_onSelectCell(current.siblingAtColumn(TransferRowsModel::SelectColumn));
            event->accept();
            return;
        }
        QTableView::keyPressEvent(event);
    }

private:
    SelectCell m_onSelectCell;
};

// The item view draws a cell's background, highlight and focus; the dialog draws what the cell
// shows from its row.
class TInfoDelegate : public QStyledItemDelegate
{
public:
    TInfoDelegate(const TforBackup *form, QObject *parent)
        : QStyledItemDelegate(parent), m_form(form)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        m_form->sgTablesDrawCell(painter, option, index);
    }

    // The grid flips a row on the press of a click and on Space; the item view must not flip
    // it once more.
    bool editorEvent(QEvent *, QAbstractItemModel *, const QStyleOptionViewItem &,
                     const QModelIndex &) override
    {
        return false;
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString hint = m_form->sgTablesHint(index);
        if (hint.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
            return false;
        }
        QToolTip::showText(event->globalPos(), hint, view, option.rect);
        return true;
    }

protected:
    // The cell's own content is not drawn here: the item view draws only its background,
    // highlight and focus.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->features &=
            ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasCheckIndicator |
              QStyleOptionViewItem::HasDecoration);
        option->text.clear();
        option->checkState = Qt::Unchecked;
    }

private:
    const TforBackup *m_form;
};

// The gauge shows its own text: the percentage, and while a row runs, " - " and that row's table,
// shortened with an ellipsis to what the gauge has room for, so that it stays on one line.
class TGauge : public QProgressBar
{
public:
    explicit TGauge(QWidget *parent) : QProgressBar(parent)
    {
        // Across the whole gauge, over the bar, in every look.
        setAlignment(Qt::AlignCenter);
    }

    QString text() const override
    {
        if (m_name.isEmpty())
            return m_percent;
        const QString head = m_percent + QStringLiteral(" - ");
        const QFontMetrics metrics = fontMetrics();
        const int room = TextRoom() - metrics.horizontalAdvance(head);
        const QString name = metrics.elidedText(m_name, Qt::ElideRight, std::max(room, 0));
        // Where not even a few letters fit, the percentage alone.
        if (name.isEmpty() || name == QStringLiteral("\u2026"))
            return m_percent;
        return head + name;
    }

    // Shown at the gauge's next paint.
    void setGaugeText(const QString &percent, const QString &name)
    {
        m_percent = percent;
        m_name = cTransfer::OneLine(name);
    }

    // The width that the text may take: the gauge less its frame and a margin on either side.
    int TextRoom() const { return std::max(0, width() - 2 * TextMargin); }

private:
    static constexpr int TextMargin = 6;
    QString m_percent = QStringLiteral("0%");
    QString m_name;
};

// Between a cell's edge and its text.
constexpr int CellMargin = 2;

// 25 pictures a second: faster changes are lost on the eye.
constexpr qint64 RefreshInterval = 40;
} // namespace

TforBackup::TforBackup(cTransferSteps &steps, QWidget *parent) : QDialog(parent), FTransfer(steps)
{
    setObjectName(QStringLiteral("forBackup"));
    setWindowFlag(Qt::Tool);
    setSizeGripEnabled(true);

    auto *Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel2->setFixedHeight(41);
    auto *Label1 = new QLabel(QStringLiteral("Path"), Panel2);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    edPath = new QLineEdit(Panel2);
    edPath->setObjectName(QStringLiteral("edPath"));
    Button1 = new QPushButton(QStringLiteral("..."), Panel2);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFixedSize(26, 23);
    Button1->setAutoDefault(false);
    auto *top = new QHBoxLayout(Panel2);
    top->setContentsMargins(12, 7, 12, 7);
    top->setSpacing(0);
    top->addWidget(Label1);
    top->addSpacing(16);
    top->addWidget(edPath, 1);
    top->addWidget(Button1);

    FRows = new TransferRowsModel(FTransfer, this);
    sgTables = new TInfoGrid([this](const QModelIndex &index) { sgTablesSelectCell(index); }, this);
    sgTables->setObjectName(QStringLiteral("sgTables"));
    sgTables->setModel(FRows);
    // Each column at least as wide as its header in the active look; the file path takes the
    // width that the window gains, the Complete ticks stay at the right edge.
    QHeaderView *header = sgTables->horizontalHeader();
    const int widths[] = {51, 274, 304, 64};
    for (int column = 0; column < 4; ++column)
        sgTables->setColumnWidth(column, std::max(widths[column], header->sectionSizeHint(column)));
    header->setSectionResizeMode(TransferRowsModel::FileNameColumn, QHeaderView::Stretch);
    header->setMinimumSectionSize(std::max(header->minimumSectionSize(), 40));
    sgTables->verticalHeader()->hide();
    sgTables->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgTables->setSelectionMode(QAbstractItemView::ExtendedSelection);
    sgTables->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgTables->setShowGrid(false);
    sgTables->setWordWrap(false);
    // Tab leaves the grid, as it does a string grid, instead of moving from cell to cell.
    sgTables->setTabKeyNavigation(false);
    sgTables->setItemDelegate(new TInfoDelegate(this, sgTables));

    auto *Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(41);
    btnAction = MakeDialogButton(QStringLiteral("Action"), Panel1);
    btnAction->setObjectName(QStringLiteral("btnAction"));
    btnAction->setDefault(true);
    btnAction->setEnabled(false);
    btnCancel = MakeDialogButton(QStringLiteral("Cancel"), Panel1);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    ggTraitment = new TGauge(Panel1);
    ggTraitment->setObjectName(QStringLiteral("ggTraitment"));
    ggTraitment->setFixedHeight(25);
    ggTraitment->setRange(0, 1);
    ggTraitment->setValue(0);
    ggTraitment->setTextVisible(true);
    auto *bottom = new QHBoxLayout(Panel1);
    bottom->setContentsMargins(8, 8, 24, 8);
    bottom->setSpacing(6);
    bottom->addWidget(btnAction);
    bottom->addWidget(btnCancel);
    bottom->addSpacing(14);
    bottom->addWidget(ggTraitment, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel2);
    layout->addWidget(sgTables, 1);
    layout->addWidget(Panel1);

    FRefreshTimer = new QTimer(this);
    FRefreshTimer->setSingleShot(true);
    connect(FRefreshTimer, &QTimer::timeout, this, [this] { Refresh(false); });

    connect(edPath, &QLineEdit::textChanged, this, [this] { edPathChange(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(btnAction, &QPushButton::clicked, this, [this] { ActionPressed(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    resize(793, 461);
    CentreOnScreen(this);
}

TforBackup::~TforBackup() = default;

bool TforBackup::Execute(const tTableNames &tablist, bool Exportation,
                         const cConfiguration &configuration)
{
    cBulkCopySteps steps(cBulkCopy(&configuration, BackupPath), Module);
    return Execute(tablist, Exportation, steps, configuration.Fbackup_path,
                   configuration.FSettings);
}

bool TforBackup::Execute(const tTableNames &tablist, bool Exportation, cTransferSteps &steps,
                         const QString &configuredFolder, const rProgramSettings &settings)
{
    auto *form = new TforBackup(steps);
    const auto release = qScopeGuard([&form] { ReleaseForm(form); });
    form->FTransfer.FExportation = Exportation;
    form->FTransfer.SetJobs(settings.jobs);
    form->FTransfer.SetSaveLayout(settings.saveLayout);
    form->FTransfer.SetEmptyRelated(settings.emptyRelated);
    form->LoadTables(tablist, configuredFolder);
    return form->exec() == QDialog::Accepted;
}

void TforBackup::LoadTables(const tTableNames &tablist, const QString &configuredFolder)
{
    const bool exportation = FTransfer.FExportation;
    setWindowTitle(exportation ? QStringLiteral("Export") : QStringLiteral("Import"));
    // No configured folder means the default one.
    edPath->setText(cTransfer::BackupFolder(configuredFolder));
    FRows->BeginReset();
    FTransfer.Load(tablist, exportation, edPath->text());
    FRows->EndReset();
}

void TforBackup::edPathChange()
{
    // The field decides where the data files lie.
    const QString path = edPath->text();
    FTransfer.SetFolder(path);
    FRows->RecordsChanged();
    btnAction->setEnabled(!path.isEmpty() && QFileInfo(path).isDir());
}

void TforBackup::Button1Click()
{
    const QString folder =
        FileDialog::getExistingDirectory(this, QStringLiteral("Path"), edPath->text());
    if (!folder.isEmpty())
        edPath->setText(folder);
}

void TforBackup::sgTablesDrawCell(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != FRows)
        return;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    const bool highlighted = option.state & QStyle::State_Selected;

    painter->save();
    const QColor line = option.palette.color(QPalette::Mid);
    painter->setPen(line);
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());

    const QVariant tick = index.data(Qt::CheckStateRole);
    if (tick.isValid()) {
        const bool ticked = tick.toInt() == Qt::Checked;
        QStyleOptionViewItem glyph = option;
        const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, widget);
        const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, widget);
        glyph.rect = QRect(0, 0, w, h);
        glyph.rect.moveCenter(option.rect.center());
        // The glyph knows whether it sits on a highlighted row, so that the look can draw it in
        // that row's colours.
        glyph.state = (option.state & (QStyle::State_Enabled | QStyle::State_Selected)) |
                      QStyle::State_Enabled;
        glyph.state |= ticked ? QStyle::State_On : QStyle::State_Off;
        glyph.features |= QStyleOptionViewItem::HasCheckIndicator;
        glyph.checkState = ticked ? Qt::Checked : Qt::Unchecked;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &glyph, painter, widget);
    } else {
        const QString text = index.data(Qt::DisplayRole).toString();
        const QColor background =
            option.palette.color(highlighted ? QPalette::Highlight : QPalette::Base);
        QColor colour =
            option.palette.color(highlighted ? QPalette::HighlightedText : QPalette::Text);
        // A failed row: red against the background it is drawn on.
        if (index.data(Qt::ForegroundRole).isValid())
            colour = TransferRowsModel::ErrorColour(background);
        painter->setPen(colour);
        painter->setFont(option.font);
        const QRect area = option.rect.adjusted(CellMargin, CellMargin, -CellMargin, -CellMargin);
        // A path keeps its file name in sight: it loses letters in its middle.
        const Qt::TextElideMode elision =
            index.column() == TransferRowsModel::FileNameColumn ? Qt::ElideMiddle : Qt::ElideRight;
        painter->drawText(area, int(Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine),
                          option.fontMetrics.elidedText(text, elision, area.width()));
    }
    painter->restore();
}

void TforBackup::sgTablesSelectCell(const QModelIndex &index)
{
    FRows->FlipSelected(index);
}

QString TforBackup::sgTablesHint(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != FRows)
        return QString();
    const int column = index.column();
    if (column != TransferRowsModel::TableNameColumn && column != TransferRowsModel::FileNameColumn)
        return QString();
    const QString text = index.data(Qt::DisplayRole).toString();
    const int room = sgTables->columnWidth(column) - 2 * CellMargin;
    const bool cut = QFontMetrics(sgTables->font()).horizontalAdvance(text) > room;
    QStringList lines;
    if (cut)
        lines.append(text);
    // A failed row's error line.
    const QVariant failure = index.data(Qt::ToolTipRole);
    if (failure.isValid())
        lines.append(failure.toString());
    return lines.join(QLatin1Char('\n'));
}

void TforBackup::ActionPressed()
{
    if (FTransfer.Running())
        return;
    // Action carries the result OK, set before its handler runs and used whatever the handler
    // does, unless Cancel was pressed meanwhile.
    setResult(QDialog::Accepted);
    const auto close = qScopeGuard([this] { done(result()); });
    // The folder stays as it was for the whole run: rows between which events are processed
    // must not go to different folders.
    edPath->setReadOnly(true);
    Button1->setEnabled(false);
    const auto unlock = qScopeGuard([this] {
        edPath->setReadOnly(false);
        Button1->setEnabled(true);
    });
    try {
        btnActionClick();
    } catch (const std::exception &error) {
        // The run ends at the failing row; the exception window reports it before the dialog
        // closes.
        if (!TApplication::handleException(this, error))
            throw;
    }
}

void TforBackup::btnActionClick()
{
    FTransfer.Run(*this);
}

void TforBackup::done(int result)
{
    if (FTransfer.Running()) {
        setResult(result);
        return;
    }
    QDialog::done(result);
}

void TforBackup::ShowGauge(const QString &current)
{
    const QString percent =
        QString::number(cTransfer::Percent(FTransfer.Progress(), FTransfer.Range())) +
        QLatin1Char('%');
    FGaugeValue = std::min(FTransfer.Progress(), ggTraitment->maximum());
    static_cast<TGauge *>(ggTraitment)->setGaugeText(percent, current);
}

void TforBackup::RequestRefresh(bool now)
{
    if (!FLastRefresh.isValid() || FLastRefresh.elapsed() >= RefreshInterval) {
        Refresh(now);
        return;
    }
    if (!FRefreshTimer->isActive())
        FRefreshTimer->start(int(RefreshInterval - FLastRefresh.elapsed()));
}

void TforBackup::Refresh(bool now)
{
    FRefreshTimer->stop();
    FLastRefresh.restart();
    ggTraitment->setValue(FGaugeValue);
    FRows->RecordsChanged();
    if (now) {
        ggTraitment->repaint();
        sgTables->viewport()->repaint();
    } else {
        ggTraitment->update();
        sgTables->viewport()->update();
    }
}

bool TforBackup::Ask(Question question, const QString &text)
{
    Q_UNUSED(question);
    return MessageBox::confirm(text);
}

void TforBackup::RangeChanged(int range)
{
    // A gauge whose range is empty would show a busy animation instead of 0%.
    ggTraitment->setRange(0, std::max(range, 1));
    ShowGauge(QString());
    Refresh(true);
}

void TforBackup::RowStarting(int index)
{
    // Painted while bcp runs: the command runner keeps handling paint and timer events.
    const rInfoCheck &row = FTransfer.InfosCheck.at(index);
    ShowGauge(row.tableName.isEmpty() ? FileNamePart(row.FileName) : row.tableName);
    // A page at a time: scrolling repaints the whole grid.
    const QModelIndex cell = sgTables->model()->index(index, 0);
    if (cell.isValid() && !sgTables->viewport()->rect().contains(sgTables->visualRect(cell)))
        sgTables->scrollTo(cell, QAbstractItemView::PositionAtTop);
    RequestRefresh(false);
}

void TforBackup::RowDone(int index)
{
    Q_UNUSED(index);
    ShowGauge(QString());
    QCoreApplication::processEvents();
    RequestRefresh(true);
}

void TforBackup::RunFinished()
{
    Refresh(true);
}

void TforBackup::ShowReport(const QStringList &report, const QStringList &titles)
{
    TForReporting::Execute(report, titles);
}
