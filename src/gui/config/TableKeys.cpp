// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/config/TableKeys.h"

// Only the 26 capitals A to Z move, by 'a' - 'A', that is 32: "Orders_2" folds to "orders_2" while
// "É" stays "É".
QString FoldAsciiLetters(const QString &text)
{
    QString folded = text;
    for (QChar &character : folded)
        if (character >= QLatin1Char('A') && character <= QLatin1Char('Z'))
            character = QChar(character.unicode() + ('a' - 'A'));
    return folded;
}

bool TableKeyExists(const tTableNames &entries, const QString &key)
{
    const QString folded = FoldAsciiLetters(key);
    // Both sides are folded before comparing, and the key is tested against the name and the
    // script of each entry; the loop stops at the first match, and an empty list gives false.
    for (const rTableInformation &entry : entries)
        if (FoldAsciiLetters(entry.tablename) == folded || FoldAsciiLetters(entry.script) == folded)
            return true;
    return false;
}
