// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/transfer/RelatedTables.h"

#include <QHash>
#include <QSet>

namespace
{
QString Unquoted(QString part)
{
    part = part.trimmed();
    if (part.size() >= 2 &&
        ((part.startsWith(QLatin1Char('[')) && part.endsWith(QLatin1Char(']'))) ||
         (part.startsWith(QLatin1Char('"')) && part.endsWith(QLatin1Char('"')))))
        part = part.mid(1, part.size() - 2);
    return part.toLower();
}

// The parts of a dotted name; dots inside brackets or double quotes do not split.
QStringList Parts(const QString &name)
{
    QStringList parts;
    QString current;
    QChar closing;
    for (const QChar c : name) {
        if (!closing.isNull()) {
            current += c;
            if (c == closing)
                closing = QChar();
        } else if (c == QLatin1Char('[')) {
            current += c;
            closing = QLatin1Char(']');
        } else if (c == QLatin1Char('"')) {
            current += c;
            closing = QLatin1Char('"');
        } else if (c == QLatin1Char('.')) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    parts << current;
    return parts;
}
} // namespace

QString TableKey(const QString &name, const QString &defaultSchema)
{
    const QStringList parts = Parts(name);
    const QString table = Unquoted(parts.last());
    QString schema = parts.size() >= 2 ? Unquoted(parts.at(parts.size() - 2)) : QString();
    if (schema.isEmpty())
        schema = Unquoted(defaultSchema);
    return schema + QLatin1Char('.') + table;
}

rEmptyingPlan PlanEmptying(const QStringList &tables, const QList<rForeignKey> &keys,
                           const QString &defaultSchema)
{
    rEmptyingPlan plan;
    QStringList order; // keys of the run's tables, list order, once each
    QHash<QString, QString> configured;
    for (const QString &table : tables) {
        const QString key = TableKey(table, defaultSchema);
        if (configured.contains(key))
            continue;
        configured.insert(key, table);
        order << key;
    }

    // For each table of the run: the tables of the run that reference it, and whether anything
    // references it at all.
    QHash<QString, QSet<QString>> referencedBy;
    QSet<QString> referenced;
    for (const rForeignKey &key : keys) {
        const QString from = TableKey(key.referencing, defaultSchema);
        const QString to = TableKey(key.referenced, defaultSchema);
        if (!configured.contains(to))
            continue;
        referenced.insert(to);
        if (from == to)
            continue;
        if (!configured.contains(from)) {
            const QString line = QStringLiteral("%1 references %2, and is not in the list")
                                     .arg(key.referencing, configured.value(to));
            if (!plan.blockers.contains(line))
                plan.blockers << line;
            continue;
        }
        referencedBy[to].insert(from);
    }
    if (!plan.blockers.isEmpty())
        return plan;

    // Repeatedly take, in list order, the first table that no remaining table references.
    QSet<QString> done;
    while (done.size() < order.size()) {
        bool took = false;
        for (const QString &key : order) {
            if (done.contains(key))
                continue;
            bool free = true;
            for (const QString &from : referencedBy.value(key))
                if (!done.contains(from))
                    free = false;
            if (!free)
                continue;
            plan.steps << rEmptyingStep{configured.value(key), referenced.contains(key)};
            done.insert(key);
            took = true;
            break;
        }
        if (!took) {
            // A loop of keys: what is left goes in list order, each emptied with delete.
            for (const QString &key : order)
                if (!done.contains(key)) {
                    plan.steps << rEmptyingStep{configured.value(key), true};
                    done.insert(key);
                }
        }
    }
    return plan;
}
