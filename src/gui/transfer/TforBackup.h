// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer dialog: one row per configured table, a path field, Action, Cancel and a gauge.
// Action exports or imports the selected rows one by one and offers the report at the end.
#pragma once

#include "engine/transfer/cTransfer.h"

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QLineEdit;
class QPainter;
class QProgressBar;
class QPushButton;
class QStyleOptionViewItem;
class QModelIndex;
class QTableView;
class QTimer;
class TransferRowsModel;

class TforBackup : public QDialog, private cTransferView
{
    Q_OBJECT
public:
    explicit TforBackup(cTransferSteps &steps, QWidget *parent = nullptr);
    ~TforBackup() override;

    // Shows the dialog modally on the list; true when it closed with OK. The data files lie in
    // the configured backup folder, or the default one when none is configured. The first form
    // runs bcp with the configuration's connection values and empties tables through the data
    // module, as many tables at once as the configuration says.
    static bool Execute(const tTableNames &tablist, bool Exportation,
                        const cConfiguration &configuration);
    static bool Execute(const tTableNames &tablist, bool Exportation, cTransferSteps &steps,
                        const QString &configuredFolder,
                        const rProgramSettings &settings = rProgramSettings());

    // Loads the rows, with the data files in the configured folder (the default one when empty).
    void LoadTables(const tTableNames &tablist, const QString &configuredFolder = QString());

    // Draws what a cell of the grid shows from its row: the tick of Select and Complete, the
    // text of Table Name and File Name, in the error colour on a failed row.
    void sgTablesDrawCell(QPainter *painter, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const;
    // A cell is clicked, or Space pressed on a row (as its Select cell): a Select cell flips its
    // row's selection.
    void sgTablesSelectCell(const QModelIndex &index);
    // The tooltip of a Table Name or File Name cell: its whole text when the cell is too narrow
    // for it, then, on a failed row, the first error line.
    QString sgTablesHint(const QModelIndex &index) const;

    const QString &fTitle() const { return FTransfer.fTitle; }
    bool FExportation() const { return FTransfer.FExportation; }
    const tbInfoCheck &InfosCheck() const { return FTransfer.InfosCheck; }
    const QStringList &Rapport() const { return FTransfer.Rapport; }
    bool Running() const { return FTransfer.Running(); }

    // While a run goes on, a close request only records its result; the dialog closes with it
    // once the run has ended.
    void done(int result) override;

    QLineEdit *edPath = nullptr;
    QPushButton *Button1 = nullptr;
    QTableView *sgTables = nullptr;
    QPushButton *btnAction = nullptr;
    QPushButton *btnCancel = nullptr;
    QProgressBar *ggTraitment = nullptr;

private:
    void edPathChange();
    void Button1Click();
    void ActionPressed();
    void btnActionClick();
    void ShowGauge(const QString &current);
    // Paints the gauge and the grid now when the last time is long enough ago, else a little
    // later: a run of fast rows then costs no paint per row, a slow row still shows at once.
    void RequestRefresh(bool now);
    void Refresh(bool now);

    // What the run asks of the window.
    bool Ask(Question question, const QString &text) override;
    void RangeChanged(int range) override;
    void RowStarting(int index) override;
    void RowDone(int index) override;
    void RunFinished() override;
    void ShowReport(const QStringList &report, const QStringList &titles) override;

    cTransfer FTransfer;
    TransferRowsModel *FRows = nullptr;
    int FGaugeValue = 0;
    QTimer *FRefreshTimer = nullptr;
    QElapsedTimer FLastRefresh;
};
