// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/transfer/TransferRowsModel.h"

#include <QBrush>
#include <QGuiApplication>
#include <QPalette>

TransferRowsModel::TransferRowsModel(cTransfer &transfer, QObject *parent)
    : QAbstractTableModel(parent), m_transfer(transfer)
{
}

int TransferRowsModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent means a cell is asking for its children, and the table is flat, so only the
    // invisible root has rows: one per record in InfosCheck, read live rather than copied.
    return parent.isValid() ? 0 : int(m_transfer.InfosCheck.size());
}

int TransferRowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TransferRowsModel::data(const QModelIndex &index, int role) const
{
    // Rejects indexes of another model or with a parent, so the at() below only sees rows the view
    // got from this model.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const rInfoCheck &row = m_transfer.InfosCheck.at(index.row());
    const int column = index.column();
    // The two tick columns answer only the check-state role, so no text is drawn beside the box.
    if (column == SelectColumn || column == CompleteColumn) {
        if (role != Qt::CheckStateRole)
            return QVariant();
        const bool ticked = column == SelectColumn ? row.selected : row.Complete;
        return ticked ? Qt::Checked : Qt::Unchecked;
    }
    switch (role) {
    case Qt::DisplayRole:
        // Every column that is not a tick column is one of the two text columns, so this choice
        // covers both.
        return column == TableNameColumn ? row.tableName : row.FileName;
    case Qt::ForegroundRole:
        if (row.Failed)
            return QBrush(ErrorColour(QGuiApplication::palette().color(QPalette::Base)));
        return QVariant();
    case Qt::ToolTipRole:
        // A failure line wins over the load's verdict text, so a failed row never shows its
        // earlier verdict.
        if (row.Failed)
            return row.FailureLine;
        // What the checks of a load found.
        if (row.verdict != rInfoCheck::Verdict::None)
            return row.VerdictText;
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant TransferRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and other roles fall back to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case SelectColumn:
        return QStringLiteral("Select");
    case TableNameColumn:
        return QStringLiteral("Table Name");
    case FileNameColumn:
        return QStringLiteral("File Name");
    case CompleteColumn:
        return QStringLiteral("Complete");
    default:
        return QVariant();
    }
}

Qt::ItemFlags TransferRowsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only Select cells are checkable, so the view lets the user toggle them alone; Complete shows
    // a tick that cannot be changed.
    if (index.column() == SelectColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool TransferRowsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != SelectColumn ||
        index.row() >= rowCount())
        return false;
    // Any state other than Unchecked, partial included, counts as selected.
    const bool wanted = value.toInt() != Qt::Unchecked;
    // A real change goes through FlipSelected, so the record is changed by the transfer and the
    // cell is signalled; setting the same state succeeds without a signal.
    if (m_transfer.InfosCheck.at(index.row()).selected != wanted)
        return FlipSelected(index);
    return true;
}

bool TransferRowsModel::FlipSelected(const QModelIndex &index)
{
    if (!index.isValid() || index.column() != SelectColumn || index.row() >= rowCount())
        return false;
    // The transfer flips the record itself, and only the one changed cell is signalled.
    m_transfer.FlipSelected(index.row());
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

void TransferRowsModel::BeginReset()
{
    // BeginReset and EndReset must bracket the replacement of InfosCheck, because rowCount and
    // data read it directly.
    beginResetModel();
}

void TransferRowsModel::EndReset()
{
    endResetModel();
}

void TransferRowsModel::RecordsChanged()
{
    // With no rows, index(0, 0) would be invalid, so nothing is signalled; otherwise the whole
    // rectangle of cells is signalled.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

QColor TransferRowsModel::ErrorColour(const QColor &background)
{
    // Below mid lightness the background is dark and gets the light red (255,120,120); a white
    // Base (lightness 255) gets the deep red (190,0,0).
    return background.lightness() < 128 ? QColor(255, 120, 120) : QColor(190, 0, 0);
}
