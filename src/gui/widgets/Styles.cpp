// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/widgets/Styles.h"

#include "gui/widgets/MessageBox.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolTip>
#include <QWidget>

#include <utility>

// Outside any namespace, as Qt's resource initialiser requires.
static void InitStyleResources()
{
    // The lambda runs once, on the first call, so the resource registration is done once however
    // often styles are read.
    static const bool registered = [] {
        Q_INIT_RESOURCE(styles);
        return true;
    }();
    Q_UNUSED(registered);
}

// This name is always put first in StyleNames, and TrySetStyle treats that first place as the
// remembered system look.
const QString Styles::SystemStyleName = QStringLiteral("Windows");
const QString Styles::DefaultStyleName = QStringLiteral("Amakrits");

// Each name here needs a resource file, at the path ResourceOf gives, whose own "name" is exactly
// this text.
const QStringList Styles::CarriedNames = {
    QStringLiteral("Amakrits"),
    QStringLiteral("Amethyst Kamri"),
    QStringLiteral("Aqua Graphite"),
    QStringLiteral("Aqua Light Slate"),
    QStringLiteral("Auric"),
    QStringLiteral("Carbon"),
    QStringLiteral("Charcoal Dark Slate"),
    QStringLiteral("Cobalt XEMedia"),
    QStringLiteral("Cyan Dusk"),
    QStringLiteral("Cyan Night"),
    QStringLiteral("Emerald Light Slate"),
    QStringLiteral("Golden Graphite"),
    QStringLiteral("Iceberg Classico"),
    QStringLiteral("Lavender Classico"),
    QStringLiteral("Light"),
    QStringLiteral("Luna"),
    QStringLiteral("Metropolis UI Black"),
    QStringLiteral("Metropolis UI Blue"),
    QStringLiteral("Metropolis UI Dark"),
    QStringLiteral("Metropolis UI Green"),
    QStringLiteral("Obsidian"),
    QStringLiteral("Ruby Graphite"),
    QStringLiteral("Sapphire Kamri"),
    QStringLiteral("Silver"),
    QStringLiteral("Slate Classico"),
    QStringLiteral("Smokey Quartz Kamri"),
    QStringLiteral("Turquoise Gray"),
};

namespace
{
struct RoleKey {
    const char *key;
    QPalette::ColorRole role;
};

// Every colour role that Qt 6.4 draws with.
const RoleKey PaletteRoles[] = {
    {"Window", QPalette::Window},
    {"WindowText", QPalette::WindowText},
    {"Base", QPalette::Base},
    {"AlternateBase", QPalette::AlternateBase},
    {"ToolTipBase", QPalette::ToolTipBase},
    {"ToolTipText", QPalette::ToolTipText},
    {"PlaceholderText", QPalette::PlaceholderText},
    {"Text", QPalette::Text},
    {"Button", QPalette::Button},
    {"ButtonText", QPalette::ButtonText},
    {"BrightText", QPalette::BrightText},
    {"Light", QPalette::Light},
    {"Midlight", QPalette::Midlight},
    {"Mid", QPalette::Mid},
    {"Dark", QPalette::Dark},
    {"Shadow", QPalette::Shadow},
    {"Highlight", QPalette::Highlight},
    {"HighlightedText", QPalette::HighlightedText},
    {"Link", QPalette::Link},
    {"LinkVisited", QPalette::LinkVisited},
};

struct StateKey {
    const char *key;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// Colours for a single group and role, set after the all-group roles so that they override the
// disabled and inactive shades.
const StateKey StateColours[] = {
    {"DisabledWindowText", QPalette::Disabled, QPalette::WindowText},
    {"DisabledText", QPalette::Disabled, QPalette::Text},
    {"DisabledButtonText", QPalette::Disabled, QPalette::ButtonText},
    {"DisabledBase", QPalette::Disabled, QPalette::Base},
    {"DisabledButton", QPalette::Disabled, QPalette::Button},
    {"InactiveHighlight", QPalette::Inactive, QPalette::Highlight},
    {"InactiveHighlightedText", QPalette::Inactive, QPalette::HighlightedText},
};

// The look the application had before the first style change; remembered stops it from being
// captured again.
struct SystemLook {
    bool remembered = false;
    QString styleName;
    QPalette palette;
    QPalette toolTipPalette;
};

SystemLook &systemLook()
{
    static SystemLook look;
    return look;
}

QString &activeStyleName()
{
    // Stays the system name until a TrySetStyle call succeeds.
    static QString name = Styles::SystemStyleName;
    return name;
}

// The resource file of a carried name: lower case, blanks as dashes ("ruby-graphite.json").
QString ResourceOf(const QString &name)
{
    // "Ruby Graphite" becomes ":/styles/ruby-graphite.json".
    QString slug = name.toLower();
    slug.replace(QLatin1Char(' '), QLatin1Char('-'));
    return QStringLiteral(":/styles/") + slug + QStringLiteral(".json");
}

std::optional<QColor> ColourOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing key or a key that is not a string gives no colour, and ParseStyle then rejects the
    // whole file.
    if (!value.isString())
        return std::nullopt;
    const QColor colour = QColor::fromString(value.toString());
    if (!colour.isValid())
        return std::nullopt;
    return colour;
}

// The base style of a carried look, with check boxes drawn in the look's text colours: the base
// style outlines an empty box in a shade of the window colour, which vanishes on a dark base, and
// fills it with the base colour, which on a highlighted row reads as a tick.
class TCarriedLookStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        // Only plain check boxes and item-view checks are drawn here; every other element is drawn
        // by the base style.
        if (element != PE_IndicatorCheckBox && element != PE_IndicatorItemViewItemCheck) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const QPalette::ColorGroup group =
            option->state & State_Enabled ? QPalette::Normal : QPalette::Disabled;
        // In a grid the box is filled like a field; on a highlighted row and on a window it is
        // drawn open, in the colour of the text around it.
        const bool inGrid = element == PE_IndicatorItemViewItemCheck;
        const bool highlighted = inGrid && (option->state & State_Selected);
        // Ink is HighlightedText on a selected grid row, Text in any other grid cell, and
        // WindowText on a window check box.
        const QPalette::ColorRole inkRole = highlighted ? QPalette::HighlightedText
                                            : inGrid    ? QPalette::Text
                                                        : QPalette::WindowText;
        const QColor ink = option->palette.color(group, inkRole);
        const QBrush fill = inGrid && !highlighted ? option->palette.brush(group, QPalette::Base)
                                                   : QBrush(Qt::NoBrush);
        // The box is a square on the shorter side of the rectangle, centred in it.
        const int side = std::min(option->rect.width(), option->rect.height());
        QRect pixels(0, 0, side, side);
        pixels.moveCenter(option->rect.center());
        // Lines on pixel centres, so that the outline keeps its full colour.
        const QRectF box = QRectF(pixels).adjusted(0.5, 0.5, -0.5, -0.5);

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(ink, 1));
        painter->setBrush(fill);
        painter->drawRect(box);
        // The mark sits 22% of the side in from each edge. For side 13: an inset of about 2.9, and
        // a pen of max(1.5, 13/7 ≈ 1.86) = 1.86.
        const QRectF inner = box.adjusted(side * 0.22, side * 0.22, -side * 0.22, -side * 0.22);
        QPen mark(ink, std::max(1.5, side / 7.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->setPen(mark);
        // Checked draws a tick from the middle left, down to 40% across the bottom, then up to the
        // top right; partly checked draws a level bar; unchecked leaves the box empty.
        if (option->state & State_On) {
            QPainterPath tick;
            tick.moveTo(inner.left(), inner.center().y());
            tick.lineTo(inner.left() + inner.width() * 0.4, inner.bottom());
            tick.lineTo(inner.right(), inner.top());
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(tick);
        } else if (option->state & State_NoChange) {
            painter->drawLine(QPointF(inner.left(), inner.center().y()),
                              QPointF(inner.right(), inner.center().y()));
        }
        // Restores the pen, brush and antialiasing, so the painter goes back to the caller
        // unchanged.
        painter->restore();
    }
};

void Apply(QStyle *style, const QPalette &palette, const QPalette &toolTipPalette,
           const QString &styleSheet)
{
    // The old sheet goes first so that the new base style and palette are polished without it.
    qApp->setStyleSheet(QString());
    // QApplication takes ownership of the style, and the style it replaces is deleted.
    QApplication::setStyle(style);
    QApplication::setPalette(palette);
    QToolTip::setPalette(toolTipPalette);
    // The sheet comes last, so it is polished on top of the base style and palette already in
    // place.
    qApp->setStyleSheet(styleSheet);
}
} // namespace

// Built once, in table order, from the same table ParseStyle reads, so the published keys always
// match the keys required.
const QStringList Styles::PaletteKeys = [] {
    QStringList keys;
    for (const RoleKey &entry : PaletteRoles)
        keys.append(QLatin1String(entry.key));
    return keys;
}();

const QStringList Styles::StateKeys = [] {
    QStringList keys;
    for (const StateKey &entry : StateColours)
        keys.append(QLatin1String(entry.key));
    return keys;
}();

QStringList Styles::StyleNames()
{
    // The system name is put at index 0, which TrySetStyle relies on.
    return QStringList{SystemStyleName} + CarriedNames;
}

void Styles::RememberSystemLook()
{
    SystemLook &look = systemLook();
    // Only the first call captures the look, so later calls, made while a carried style is active,
    // keep the toolkit's own look.
    if (look.remembered)
        return;
    look.remembered = true;
    look.styleName = QApplication::style()->name();
    look.palette = QApplication::palette();
    look.toolTipPalette = QToolTip::palette();
}

std::optional<StyleDescription> Styles::ParseStyle(const QByteArray &json, QString *problem)
{
    // Writes the reason only when the caller gave a place for it, and always ends the parse with
    // no style.
    auto fail = [problem](const QString &why) {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject())
        return fail(QStringLiteral("not a JSON object: ") + parseError.errorString());
    const QJsonObject root = document.object();

    StyleDescription style;
    style.name = root.value(QStringLiteral("name")).toString();
    // A style without a name is rejected; CarriedStyle also compares this name with the one asked
    // for.
    if (style.name.isEmpty())
        return fail(QStringLiteral("no name"));
    // A missing "dark" reads as false.
    style.dark = root.value(QStringLiteral("dark")).toBool();
    style.baseStyle = root.value(QStringLiteral("base")).toString();
    // The base must be one of the style factory's keys, compared without regard to case.
    if (!QStyleFactory::keys().contains(style.baseStyle, Qt::CaseInsensitive))
        return fail(QStringLiteral("unknown base style '") + style.baseStyle + QLatin1Char('\''));

    const QJsonObject roles = root.value(QStringLiteral("palette")).toObject();
    // Every role is required and the first missing one rejects the file. Each colour is set for
    // all groups and also kept by its key in colours.
    for (const RoleKey &entry : PaletteRoles) {
        const auto colour = ColourOf(roles, entry.key);
        if (!colour)
            return fail(QStringLiteral("no colour for ") + QLatin1String(entry.key));
        style.palette.setColor(QPalette::All, entry.role, *colour);
        style.colours.insert(QLatin1String(entry.key), *colour);
    }
    const QJsonObject states = root.value(QStringLiteral("states")).toObject();
    for (const StateKey &entry : StateColours) {
        const auto colour = ColourOf(states, entry.key);
        if (!colour)
            return fail(QStringLiteral("no colour for ") + QLatin1String(entry.key));
        style.palette.setColor(entry.group, entry.role, *colour);
        style.colours.insert(QLatin1String(entry.key), *colour);
    }
    return style;
}

std::optional<StyleDescription> Styles::CarriedStyle(const QString &name)
{
    // A name that is not carried is refused before any resource is opened.
    if (!CarriedNames.contains(name))
        return std::nullopt;
    InitStyleResources();
    QFile file(ResourceOf(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    auto style = ParseStyle(file.readAll());
    // The file's declared name must equal the name asked for, case included.
    if (!style || style->name != name)
        return std::nullopt;
    return style;
}

QString Styles::SharedStyleSheet()
{
    InitStyleResources();
    QFile file(QStringLiteral(":/styles/shared.qss"));
    // Without the shared sheet, a carried style is applied with an empty sheet.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool Styles::TrySetStyle(const QString &name, bool showError)
{
    // Called before any change, so the first call captures the look the toolkit started with.
    RememberSystemLook();
    const QStringList names = StyleNames();
    qsizetype found = -1;
    // The search stops at the first name that matches without regard to case; found stays -1 when
    // nothing matches.
    for (qsizetype i = 0; i < names.size() && found < 0; ++i)
        if (SameStyleName(names.at(i), name))
            found = i;

    // The system entry rebuilds the remembered style by name, with its own palettes and no sheet.
    if (found == 0) {
        const SystemLook &look = systemLook();
        Apply(QStyleFactory::create(look.styleName), look.palette, look.toolTipPalette, QString());
        activeStyleName() = SystemStyleName;
        return true;
    }
    std::optional<StyleDescription> style;
    // With no match, style stays empty and falls into the error below.
    if (found > 0)
        style = CarriedStyle(names.at(found));
    if (!style) {
        if (showError)
            MessageBox::errorWithButton(QStringLiteral("Style '") + name +
                                            QStringLiteral("' non trouvé"),
                                        QStringLiteral("Close"));
        return false;
    }
    // The proxy wraps a fresh base style, and the look's palette serves for tooltips as well.
    Apply(new TCarriedLookStyle(QStyleFactory::create(style->baseStyle)), style->palette,
          style->palette, SharedStyleSheet());
    activeStyleName() = style->name;
    return true;
}

void Styles::KeepFormFont(QWidget *form)
{
    const QFont font = form->font();
    // Gives every child the form's font, except children that had a font set on them, which keep
    // their own.
    for (QWidget *control : form->findChildren<QWidget *>())
        if (!control->testAttribute(Qt::WA_SetFont))
            control->setFont(font);
}

bool Styles::SameStyleName(const QString &left, const QString &right)
{
    const QLocale locale;
    // Compares the current locale's lower case, so "ruby graphite" matches "Ruby Graphite".
    return locale.toLower(left) == locale.toLower(right);
}

bool Styles::ApplyStartupStyle(const QString &skin)
{
    // An empty skin falls back to DefaultStyleName; a failure is shown to the user and reported as
    // false.
    return TrySetStyle(skin.isEmpty() ? DefaultStyleName : skin, true);
}

QString Styles::ActiveStyleName()
{
    return activeStyleName();
}
