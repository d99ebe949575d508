// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer dialog's rows as a table: one row per record of the run, in the columns Select,
// Table Name, File Name and Complete. The model reads the records where the run keeps them; it
// holds no copy of its own.
#pragma once

#include "engine/transfer/cTransfer.h"

#include <QAbstractTableModel>
#include <QColor>

class TransferRowsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { SelectColumn = 0, TableNameColumn, FileNameColumn, CompleteColumn, ColumnCount };

    explicit TransferRowsModel(cTransfer &transfer, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    // Select and Complete give their tick as a check state; Table Name and File Name their text
    // and, on a failed row, the error colour and the first error line as tooltip.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A check state given to a Select cell selects or leaves out its row.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // Flips the selection of the index's row; false (and nothing changed) when the index is not
    // a Select cell.
    bool FlipSelected(const QModelIndex &index);

    // The records were replaced: every row is new.
    void BeginReset();
    void EndReset();
    // The run or the folder changed the records in place: the view reads them again.
    void RecordsChanged();

    // The styles carry no colour for errors: a red that stands out from the cell's background.
    static QColor ErrorColour(const QColor &background);

private:
    cTransfer &m_transfer;
};
