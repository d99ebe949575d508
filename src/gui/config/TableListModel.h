// SPDX-License-Identifier: GPL-3.0-or-later
// The Configuration dialog's table list as a table: one row per entry, in the columns Table Name,
// Script and File Name. The model holds the dialog's working copy of the entries.
#pragma once

#include "engine/config/cConfiguration.h"

#include <QAbstractTableModel>

class TableListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { TableNameColumn = 0, ScriptColumn, FileNameColumn, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    // A cell's text, as display and as tooltip: the view shows the tooltip where the cell cuts
    // the text.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    const tTableNames &Entries() const { return m_entries; }
    // Replaces every entry.
    void SetEntries(const tTableNames &entries);
    void Append(const rTableInformation &entry);
    // Replaces the entry of the row; false (and nothing changed) when there is no such row.
    bool SetEntry(int row, const rTableInformation &entry);
    // Removes the row; false (and nothing changed) when there is no such row.
    bool DeleteRow(int row);

private:
    tTableNames m_entries;
};
