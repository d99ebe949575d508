// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/config/TableListModel.h"

namespace
{
// Any column other than name or script falls through to the file name; the returned reference
// points into the entry, which data copies into a QVariant.
const QString &Cell(const rTableInformation &entry, int column)
{
    switch (column) {
    case TableListModel::TableNameColumn:
        return entry.tablename;
    case TableListModel::ScriptColumn:
        return entry.script;
    default:
        return entry.filename;
    }
}
} // namespace

int TableListModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

int TableListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TableListModel::data(const QModelIndex &index, int role) const
{
    // Rejects indexes of another model or outside the rows and columns, so at() below stays in
    // range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return QVariant();
    return Cell(m_entries.at(index.row()), index.column());
}

QVariant TableListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The vertical header and other roles fall back to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TableNameColumn:
        return QStringLiteral("Table Name");
    case ScriptColumn:
        return QStringLiteral("Script");
    case FileNameColumn:
        return QStringLiteral("File Name");
    default:
        return QVariant();
    }
}

Qt::ItemFlags TableListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Without ItemIsEditable the view cannot edit cells; entries change only through SetEntries,
    // Append, SetEntry and removeRows.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool TableListModel::removeRows(int row, int count, const QModelIndex &parent)
{
    // A range that runs past the end is refused whole: with 3 rows, row 2 and count 2 give 4 > 3,
    // and nothing is removed.
    if (parent.isValid() || row < 0 || count < 1 || row + count > rowCount())
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_entries.remove(row, count);
    endRemoveRows();
    return true;
}

void TableListModel::SetEntries(const tTableNames &entries)
{
    // A reset rather than row signals, since every entry may change; views drop their current
    // index and selection.
    beginResetModel();
    m_entries = entries;
    endResetModel();
}

void TableListModel::Append(const rTableInformation &entry)
{
    // The new row goes at the end: with 3 rows its index is 3.
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    m_entries.append(entry);
    endInsertRows();
}

bool TableListModel::SetEntry(int row, const rTableInformation &entry)
{
    if (row < 0 || row >= rowCount())
        return false;
    m_entries[row] = entry;
    // One signal spanning columns 0 to 2 repaints the whole row.
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
    return true;
}

bool TableListModel::DeleteRow(int row)
{
    // A row out of range fails in removeRows' own check.
    return removeRows(row, 1);
}
