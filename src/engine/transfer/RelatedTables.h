// SPDX-License-Identifier: GPL-3.0-or-later
// Emptying tables that foreign keys tie together: which order, and which statement for each.
// A server refuses "truncate table" on a table that a foreign key references, even when the
// referencing table is empty, so such a table is emptied with "delete from", after every table
// of the run that references it.
#pragma once

#include "engine/database/TModule.h"

#include <QList>
#include <QString>
#include <QStringList>

// One table to empty, and how.
struct rEmptyingStep {
    QString table;          // as configured
    bool useDelete = false; // "delete from" (a foreign key references it), else "truncate table"
    bool operator==(const rEmptyingStep &) const = default;
};

struct rEmptyingPlan {
    QList<rEmptyingStep> steps;
    // When not empty, nothing may be emptied: each line names a table outside the run that
    // references one of the run's tables.
    QStringList blockers;
};

// The key under which a table name is compared: brackets and double quotes taken off, letters
// folded, and the default schema put in front of a name that has none; a three-part name keeps
// its last two parts.
QString TableKey(const QString &name, const QString &defaultSchema);

// The order in which to empty the tables (configured names, duplicates once): every table that
// references another of the list comes before it; tables that no key ties keep their list order;
// tables in a loop of keys come last, in list order, each with "delete from".
rEmptyingPlan PlanEmptying(const QStringList &tables, const QList<rForeignKey> &keys,
                           const QString &defaultSchema);
