// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/widgets/MessageBox.h"
#include "gui/widgets/Styles.h"

#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>
#include <memory>

namespace
{
// Function-local static, so the handler and every test share one list of captured warnings;
// cleanup empties it after each test.
QStringList &capturedWarnings()
{
    static QStringList warnings;
    return warnings;
}

// The handler that was installed before CaptureWarnings. It is kept so that each message is still
// passed on, and so that it can be put back once the sample window has been drawn.
QtMessageHandler previousHandler = nullptr;

// The offscreen platform warns about window hints whatever the look; that is not the look's doing.
bool FromThePlatform(const QString &message)
{
    return message.contains(QStringLiteral("propagateSizeHints"));
}

// Records warnings and critical messages, leaving out the platform's window-hint noise. It then
// hands every message, recorded or not, to the previous handler, so the test log still shows it.
void CaptureWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if ((type == QtWarningMsg || type == QtCriticalMsg) && !FromThePlatform(message))
        capturedWarnings().append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

using TestSupport::Contrast;
using TestSupport::Luminance;

// Supplies the rows of the legibility test: one row per carried look, so the test grows with
// Styles::CarriedNames without further edits.
QStringList CarriedRows()
{
    return Styles::CarriedNames;
}

// A check-box glyph drawn by the active look on a patch of `background`: the patch and, in it,
// the rectangle of the glyph.
struct Glyph {
    // A square image of side + 24 pixels, filled with the background before the glyph is drawn.
    QImage picture;
    // Placed at (12, 12) with side × side, leaving a 12-pixel margin of plain background all
    // round. For example, an indicator width of 13 gives a 37 × 37 picture with the box at (12,
    // 12, 13, 13).
    QRect box;
};

// Draws through the widget's own style so that size and colours come from the active look. The
// option is a view-item option because PE_IndicatorItemViewItemCheck reads checkState;
// PE_IndicatorCheckBox reads the State flags. checkState mirrors State_On, so State_Off and a
// missing flag both give Unchecked.
Glyph DrawGlyph(QStyle::PrimitiveElement element, QStyle::State state, const QColor &background,
                QWidget *widget)
{
    QStyle *style = widget->style();
    const int side = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget);
    Glyph glyph{QImage(side + 24, side + 24, QImage::Format_RGB32), QRect(12, 12, side, side)};
    glyph.picture.fill(background);
    QStyleOptionViewItem option;
    option.initFrom(widget);
    option.rect = glyph.box;
    option.state = state;
    option.features = QStyleOptionViewItem::HasCheckIndicator;
    option.checkState = state & QStyle::State_On ? Qt::Checked : Qt::Unchecked;
    QPainter painter(&glyph.picture);
    style->drawPrimitive(element, &option, &painter, widget);
    return glyph;
}

// A window with one control of every kind that the program's windows use.
QWidget *SampleWindow()
{
    // The caller owns the returned window. Every control is added to a layout and so becomes a
    // child of the window; deleting the window deletes them all.
    auto *window = new QWidget;
    auto *layout = new QVBoxLayout(window);
    auto *tabs = new QTabWidget;
    auto *page = new QWidget;
    auto *pageLayout = new QVBoxLayout(page);
    auto *group = new QGroupBox(QStringLiteral(" Skin "));
    auto *groupLayout = new QVBoxLayout(group);
    auto *combo = new QComboBox;
    // Filled with every look name, so the popup always has the entries at indices 3 and 6 that the
    // legibility test measures.
    combo->addItems(Styles::StyleNames());
    groupLayout->addWidget(combo);
    pageLayout->addWidget(group);
    pageLayout->addWidget(new QLineEdit(QStringLiteral("edit")));
    auto *memo = new QPlainTextEdit(QStringLiteral("select *\nfrom orders"));
    pageLayout->addWidget(memo);
    auto *grid = new QTableWidget(3, 3);
    grid->setHorizontalHeaderLabels({"Table Name", "Script", "File Name"});
    grid->setItem(0, 0, new QTableWidgetItem(QStringLiteral("orders")));
    // Gives the grid a highlighted row in the screenshots.
    grid->selectRow(0);
    pageLayout->addWidget(grid);
    auto *disabled = new QToolButton;
    disabled->setText(QStringLiteral("..."));
    // A disabled control, so the disabled colours appear on screen.
    disabled->setEnabled(false);
    pageLayout->addWidget(disabled);
    auto *check = new QCheckBox(QStringLiteral("Truncate"));
    check->setChecked(true);
    pageLayout->addWidget(check);
    auto *gauge = new QProgressBar;
    gauge->setValue(40);
    pageLayout->addWidget(gauge);
    tabs->addTab(page, QStringLiteral("Connection"));
    // This tab is not current, so its caption is drawn the way unshown tabs are, which the
    // WindowText-on-Button pair checks.
    tabs->addTab(new QLabel(QStringLiteral("second")), QStringLiteral("Tables"));
    layout->addWidget(tabs);
    auto *button = new QPushButton(QStringLiteral("Save"));
    button->setDefault(true);
    layout->addWidget(button);
    return window;
}
} // namespace

// Qt Test runs initTestCase first, then each test slot in declaration order. Each _data slot feeds
// the rows of the slot with the same name. cleanup runs after every test function and every data
// row, and checks that no window was left visible.
class TestStyles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void listHoldsWindowsFirstThenTheCarriedNames();
    void everyCarriedLookLoadsAndApplies_data();
    void everyCarriedLookLoadsAndApplies();
    void listsCaptionsAndCheckBoxesAreLegible_data();
    void listsCaptionsAndCheckBoxesAreLegible();
    void settingIgnoresCase_data();
    void settingIgnoresCase();
    void unknownNameShowsTheErrorBoxAndKeepsTheLook();
    void windowsBringsBackTheLookQtStartedWith();
    void startupStyle_data();
    void startupStyle();
    void brokenStyleFilesAreRefused_data();
    void brokenStyleFilesAreRefused();

private:
    // Look and palette that Qt started with. They are captured before any test changes the look,
    // so windowsBringsBackTheLookQtStartedWith can compare against them.
    QString m_systemStyle;
    QPalette m_systemPalette;
};

void TestStyles::initTestCase()
{
    m_systemStyle = QApplication::style()->name();
    m_systemPalette = QApplication::palette();
    // Recorded here, before any TrySetStyle call. That test expects choosing Windows to bring this
    // look back.
    Styles::RememberSystemLook();
}

void TestStyles::cleanup()
{
    // Clears the queued answers and the recorded boxes, so an error box from one test never counts
    // in the next test's MessageBox::shown() checks.
    MessageBox::resetSeam();
    capturedWarnings().clear();
    // Each test must hide the windows it shows; a leftover visible window fails the test that left
    // it.
    QCOMPARE(TestSupport::VisibleTopLevelCount(), 0);
}

void TestStyles::listHoldsWindowsFirstThenTheCarriedNames()
{
    const QStringList expected = {
        "Windows",
        "Amakrits",
        "Amethyst Kamri",
        "Aqua Graphite",
        "Aqua Light Slate",
        "Auric",
        "Carbon",
        "Charcoal Dark Slate",
        "Cobalt XEMedia",
        "Cyan Dusk",
        "Cyan Night",
        "Emerald Light Slate",
        "Golden Graphite",
        "Iceberg Classico",
        "Lavender Classico",
        "Light",
        "Luna",
        "Metropolis UI Black",
        "Metropolis UI Blue",
        "Metropolis UI Dark",
        "Metropolis UI Green",
        "Obsidian",
        "Ruby Graphite",
        "Sapphire Kamri",
        "Silver",
        "Slate Classico",
        "Smokey Quartz Kamri",
        "Turquoise Gray",
    };
    QCOMPARE(Styles::StyleNames(), expected);
    // removeDuplicates returns how many entries it removed, so 0 means no name appears twice.
    QCOMPARE(Styles::StyleNames().removeDuplicates(), 0);
}

void TestStyles::everyCarriedLookLoadsAndApplies_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("dark");
    // The colour that the name promises shows in the selection colour: a hue range in degrees
    // (from > to wraps round red), or none for the grey and neutral looks.
    QTest::addColumn<int>("hueFrom");
    QTest::addColumn<int>("hueTo");
    struct Row {
        const char *name;
        bool dark;
        int hueFrom;
        int hueTo;
    };
    const Row rows[] = {
        {"Amakrits", true, 20, 40},
        {"Amethyst Kamri", false, 260, 300},
        {"Aqua Graphite", true, 175, 200},
        {"Aqua Light Slate", false, 175, 200},
        {"Auric", false, 35, 55},
        {"Carbon", true, -1, -1},
        {"Charcoal Dark Slate", true, -1, -1},
        {"Cobalt XEMedia", true, 205, 235},
        {"Cyan Dusk", true, 175, 200},
        {"Cyan Night", true, 175, 200},
        {"Emerald Light Slate", false, 130, 165},
        {"Golden Graphite", true, 35, 55},
        {"Iceberg Classico", false, 190, 215},
        {"Lavender Classico", false, 245, 290},
        {"Light", false, -1, -1},
        {"Luna", false, -1, -1},
        {"Metropolis UI Black", true, -1, -1},
        {"Metropolis UI Blue", true, 195, 235},
        {"Metropolis UI Dark", true, -1, -1},
        {"Metropolis UI Green", true, 110, 160},
        {"Obsidian", true, -1, -1},
        {"Ruby Graphite", true, 335, 10},
        {"Sapphire Kamri", false, 210, 235},
        {"Silver", false, -1, -1},
        {"Slate Classico", false, -1, -1},
        {"Smokey Quartz Kamri", false, -1, -1},
        {"Turquoise Gray", false, 165, 185},
    };
    // A carried look added without a row here makes the counts differ and fails the data slot.
    QCOMPARE(int(std::size(rows)), int(Styles::CarriedNames.size()));
    for (const Row &row : rows)
        QTest::newRow(row.name) << QString::fromUtf8(row.name) << row.dark << row.hueFrom
                                << row.hueTo;
}

void TestStyles::everyCarriedLookLoadsAndApplies()
{
    QFETCH(QString, name);
    QFETCH(bool, dark);
    QFETCH(int, hueFrom);
    QFETCH(int, hueTo);

    const auto style = Styles::CarriedStyle(name);
    QVERIFY2(style.has_value(), qPrintable(name + " does not load"));
    QCOMPARE(style->name, name);
    QCOMPARE(style->baseStyle, QStringLiteral("Fusion"));
    QCOMPARE(style->dark, dark);
    // Every palette key and every state key must be present in the file's colours.
    for (const QString &key : Styles::PaletteKeys + Styles::StateKeys)
        QVERIFY2(style->colours.contains(key), qPrintable(key));

    const auto colour = [&](const char *key) { return style->colours.value(key); };
    // Dark looks are dark and light ones light, whatever their accent.
    if (dark) {
        // The gap between 0.12 and 0.55 keeps a mid-grey look from passing as either dark or
        // light.
        QVERIFY(Luminance(colour("Window")) < 0.12);
        QVERIFY(Luminance(colour("Base")) < 0.12);
    } else {
        QVERIFY(Luminance(colour("Window")) > 0.55);
        QVERIFY(Luminance(colour("Base")) > 0.55);
    }
    // Every text stays legible on the colour it is drawn on, in every state, at 4.5 or more;
    // borders, focus frames and the selection colour as a mark stand out at 3 or more.
    const struct {
        const char *text;
        const char *background;
        double least;
    } pairs[] = {
        {"Text", "Base", 7.0},
        {"WindowText", "Window", 7.0},
        {"ButtonText", "Button", 4.5},
        // A hovered button; a pressed one takes the selection colours.
        {"ButtonText", "Midlight", 4.5},
        // The captions of the tabs that are not shown.
        {"WindowText", "Button", 4.5},
        {"HighlightedText", "Highlight", 4.5},
        {"InactiveHighlightedText", "InactiveHighlight", 4.5},
        {"ToolTipText", "ToolTipBase", 4.5},
        {"Text", "AlternateBase", 7.0},
        {"Link", "Base", 4.5},
        // Group box captions are written in the link colour.
        {"Link", "Window", 4.5},
        {"PlaceholderText", "Base", 4.5},
        {"DisabledText", "DisabledBase", 4.5},
        {"DisabledWindowText", "Window", 4.5},
        {"DisabledButtonText", "DisabledButton", 4.5},
        {"Mid", "Window", 3.0},
        {"Mid", "Base", 3.0},
        {"Highlight", "Window", 3.0},
        {"Highlight", "Base", 3.0},
    };
    for (const auto &pair : pairs) {
        // On failure the message names the pair and the ratio to two decimals, for example "Link
        // on Base: 3.91".
        const double ratio = Contrast(colour(pair.text), colour(pair.background));
        QVERIFY2(ratio >= pair.least, qPrintable(QStringLiteral("%1 on %2: %3")
                                                     .arg(pair.text, pair.background)
                                                     .arg(ratio, 0, 'f', 2)));
    }
    if (hueFrom >= 0) {
        const int hue = colour("Highlight").hsvHue();
        // Wrapped ranges accept either end. With 335 to 10, hue 350 passes through hue >= 335 and
        // hue 5 through hue <= 10, while 200 fails. A grey highlight has hsvHue -1, which passes a
        // wrapped range through hue <= hueTo; the saturation check below then fails it.
        const bool inRange =
            hueFrom <= hueTo ? hue >= hueFrom && hue <= hueTo : hue >= hueFrom || hue <= hueTo;
        QVERIFY2(inRange, qPrintable(QStringLiteral("highlight hue %1").arg(hue)));
        QVERIFY(colour("Highlight").hsvSaturationF() > 0.45);
    }

    // Only after the file's colours pass is the look applied to the application.
    QVERIFY(Styles::TrySetStyle(name));
    QCOMPARE(Styles::ActiveStyleName(), name);
    QVERIFY(MessageBox::shown().isEmpty());
    // A carried look brings a style sheet with it; the Windows look is the one that leaves it
    // empty.
    QVERIFY(!qApp->styleSheet().isEmpty());
    const QPalette applied = QApplication::palette();
    const QStringList keys = Styles::PaletteKeys;
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        // NoRole lies within the range 0 to NColorRoles and has no colour of its own, so it is
        // skipped.
        if (role == QPalette::NoRole)
            continue;
        const auto colourRole = QPalette::ColorRole(role);
        QCOMPARE(applied.color(QPalette::Active, colourRole),
                 style->palette.color(QPalette::Active, colourRole));
    }
    // The state keys feed the Disabled and Inactive colour groups, not only the Active one.
    QCOMPARE(applied.color(QPalette::Disabled, QPalette::Text), colour("DisabledText"));
    QCOMPARE(applied.color(QPalette::Inactive, QPalette::Highlight), colour("InactiveHighlight"));

    // The capturing handler is installed only around showing and grabbing the window, so only
    // warnings raised while drawing the look are counted.
    previousHandler = qInstallMessageHandler(CaptureWarnings);
    std::unique_ptr<QWidget> window(SampleWindow());
    window->resize(500, 600);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QImage picture = window->grab().toImage();
    // Builds the file name: "Metropolis UI Blue" becomes "metropolis-ui-blue", saved as
    // style-metropolis-ui-blue.png in the output folder.
    QString slug = name.toLower();
    slug.replace(QLatin1Char(' '), QLatin1Char('-'));
    picture.save(TestSupport::OutputFolder() + QStringLiteral("/style-") + slug +
                 QStringLiteral(".png"));
    // Restored before the check below, so a failing check does not leave the capturing handler in
    // place for later tests.
    qInstallMessageHandler(previousHandler);
    QVERIFY2(capturedWarnings().isEmpty(), qPrintable(capturedWarnings().join('\n')));
    // The look reaches the window: its background is the look's own.
    QCOMPARE(picture.pixelColor(2, picture.height() - 2), colour("Window"));
    // Hidden so that cleanup's visible-window count is zero; the unique_ptr then deletes the
    // window.
    window->hide();
}

void TestStyles::listsCaptionsAndCheckBoxesAreLegible_data()
{
    QTest::addColumn<QString>("name");
    for (const QString &name : CarriedRows())
        QTest::newRow(qPrintable(name)) << name;
}

// What the look draws, measured on screen: the entries of a drop-down list, highlighted or not;
// a group box caption; empty and ticked check boxes on a plain row, a highlighted row, a
// disabled grid and a window.
void TestStyles::listsCaptionsAndCheckBoxesAreLegible()
{
    QFETCH(QString, name);
    QVERIFY(Styles::TrySetStyle(name));
    std::unique_ptr<QWidget> window(SampleWindow());
    window->resize(500, 600);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QPalette palette = QApplication::palette();
    auto report = [](const char *what, double ratio) {
        return qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(what)).arg(ratio, 0, 'f', 2));
    };

    // The drop-down list, with its fourth entry highlighted as the pointer does.
    auto *combo = window->findChild<QComboBox *>();
    // The list lives in its own popup window, reached through list->window(), and that popup is
    // what gets grabbed.
    combo->showPopup();
    QAbstractItemView *list = combo->view();
    QWidget *popup = list->window();
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    const QModelIndex highlighted = list->model()->index(3, 0);
    list->setCurrentIndex(highlighted);
    // Lets the popup repaint with the new current entry before it is grabbed.
    QApplication::processEvents();
    const QImage shown = popup->grab().toImage();
    for (const int row : {3, 6}) {
        const QModelIndex index = list->model()->index(row, 0);
        // visualRect is in viewport coordinates. Shifting it by the viewport's offset inside the
        // popup puts it in the coordinates of the popup's grab.
        const QRect entry =
            list->visualRect(index).translated(list->viewport()->mapTo(popup, QPoint(0, 0)));
        // The most common colour in the entry is taken as its background. Entry 3 must be the
        // highlight colour; entry 6 stays plain.
        const QColor background = TestSupport::DominantColour(shown, entry);
        if (row == 3)
            QCOMPARE(background, palette.color(QPalette::Highlight));
        const double ratio = TestSupport::InkContrast(shown, entry, background);
        QVERIFY2(ratio >= 4.5, report(row == 3 ? "highlighted entry" : "entry", ratio));
    }
    // Closing the popup removes its top-level window before cleanup counts visible ones.
    combo->hidePopup();

    // The caption of the group box.
    auto *group = window->findChild<QGroupBox *>();
    // The option is filled as QGroupBox fills it for painting, so subControlRect returns the
    // caption rectangle in the group's own coordinates, matching group->grab().
    QStyleOptionGroupBox groupOption;
    groupOption.initFrom(group);
    groupOption.text = group->title();
    groupOption.textAlignment = group->alignment();
    groupOption.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    groupOption.lineWidth = 1;
    const QRect caption = group->style()->subControlRect(QStyle::CC_GroupBox, &groupOption,
                                                         QStyle::SC_GroupBoxLabel, group);
    const QImage groupPicture = group->grab().toImage();
    const double captionRatio = TestSupport::InkContrast(
        groupPicture, caption, TestSupport::DominantColour(groupPicture, caption));
    QVERIFY2(captionRatio >= 4.5, report("caption", captionRatio));

    // Check boxes: an empty box shows its outline and nothing inside, a ticked one its tick.
    auto *grid = window->findChild<QTableWidget *>();
    auto *checkBox = window->findChild<QCheckBox *>();
    const struct {
        const char *where;
        QStyle::PrimitiveElement element;
        QStyle::State state;
        QColor background;
        // The widget whose style draws the glyph: the grid for item-view check marks, the check
        // box for window check boxes.
        QWidget *widget;
    } places[] = {
        {"row", QStyle::PE_IndicatorItemViewItemCheck, QStyle::State_Enabled,
         palette.color(QPalette::Base), grid},
        {"highlighted row", QStyle::PE_IndicatorItemViewItemCheck,
         QStyle::State_Enabled | QStyle::State_Selected, palette.color(QPalette::Highlight), grid},
        {"disabled grid", QStyle::PE_IndicatorItemViewItemCheck, QStyle::State_None,
         palette.color(QPalette::Disabled, QPalette::Base), grid},
        {"window", QStyle::PE_IndicatorCheckBox, QStyle::State_Enabled,
         palette.color(QPalette::Window), checkBox},
        {"disabled on the window", QStyle::PE_IndicatorCheckBox, QStyle::State_None,
         palette.color(QPalette::Window), checkBox},
    };
    for (const auto &place : places) {
        const Glyph empty = DrawGlyph(place.element, place.state | QStyle::State_Off,
                                      place.background, place.widget);
        const Glyph ticked = DrawGlyph(place.element, place.state | QStyle::State_On,
                                       place.background, place.widget);
        // The box shrunk by 3 pixels on each side, so the outline is left out; a 13-pixel box
        // gives a 7 × 7 interior.
        const QRect inside = empty.box.adjusted(3, 3, -3, -3);
        const QString where = QLatin1String(place.where);
        // The outline is measured over the whole box of the empty glyph against the patch colour.
        const double outline = TestSupport::InkContrast(empty.picture, empty.box, place.background);
        QVERIFY2(outline >= 3.0, qPrintable(where + QStringLiteral(": outline %1").arg(outline)));
        const double emptyInk = TestSupport::InkShare(empty.picture, inside, place.background);
        const double tickInk = TestSupport::InkShare(ticked.picture, inside, place.background);
        QVERIFY2(emptyInk < 0.1,
                 qPrintable(where + QStringLiteral(": empty box %1").arg(emptyInk)));
        // The tick must add at least a tenth of the interior in ink. For example, an empty share
        // of 0.02 needs a ticked share of 0.12 or more.
        QVERIFY2(tickInk >= emptyInk + 0.1,
                 qPrintable(where + QStringLiteral(": tick %1").arg(tickInk)));
    }
    window->hide();
}

void TestStyles::settingIgnoresCase_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("active");
    QTest::newRow("lower case") << "amakrits"
                                << "Amakrits";
    QTest::newRow("mixed case") << "rUBY gRAPHITE"
                                << "Ruby Graphite";
    QTest::newRow("upper case") << "METROPOLIS UI GREEN"
                                << "Metropolis UI Green";
    QTest::newRow("system look") << "WINDOWS"
                                 << "Windows";
}

void TestStyles::settingIgnoresCase()
{
    QFETCH(QString, asked);
    QFETCH(QString, active);
    // Starting from Light makes each asked name a change of look, and its case always differs from
    // the expected name.
    QVERIFY(Styles::TrySetStyle(QStringLiteral("Light")));
    QVERIFY(Styles::TrySetStyle(asked));
    QCOMPARE(Styles::ActiveStyleName(), active);
    QVERIFY(MessageBox::shown().isEmpty());
}

void TestStyles::unknownNameShowsTheErrorBoxAndKeepsTheLook()
{
    QVERIFY(Styles::TrySetStyle(QStringLiteral("Cobalt XEMedia")));
    const QPalette before = QApplication::palette();
    const QString sheet = qApp->styleSheet();
    // Queues Close as the answer to the coming error box, so the test does not wait on a dialog.
    MessageBox::setNextAnswers({MessageBox::Close});

    // "Cobalt" is only a prefix of "Cobalt XEMedia"; it must be refused rather than matched to
    // that look.
    QVERIFY(!Styles::TrySetStyle(QStringLiteral("Cobalt")));

    QCOMPARE(Styles::ActiveStyleName(), QStringLiteral("Cobalt XEMedia"));
    QCOMPARE(QApplication::palette(), before);
    QCOMPARE(qApp->styleSheet(), sheet);
    const auto shown = MessageBox::shown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).kind, MessageBox::Error);
    QCOMPARE(shown.at(0).text, QStringLiteral("Style 'Cobalt' non trouvé"));
    QCOMPARE(shown.at(0).buttons, QStringList{"Close"});

    // With false as second argument the refusal shows no box, so the count stays at 1.
    QVERIFY(!Styles::TrySetStyle(QStringLiteral("Cobalt"), false));
    QCOMPARE(MessageBox::shown().size(), 1);
}

void TestStyles::windowsBringsBackTheLookQtStartedWith()
{
    QVERIFY(Styles::TrySetStyle(QStringLiteral("Obsidian")));
    // Obsidian's palette differs from the system one, so going back to Windows has a visible
    // effect to check.
    QVERIFY(QApplication::palette() != m_systemPalette);

    QVERIFY(Styles::TrySetStyle(QStringLiteral("Windows")));

    QCOMPARE(Styles::ActiveStyleName(), QStringLiteral("Windows"));
    QCOMPARE(QApplication::style()->name(), m_systemStyle);
    QCOMPARE(QApplication::palette(), m_systemPalette);
    QVERIFY(qApp->styleSheet().isEmpty());
}

void TestStyles::startupStyle_data()
{
    QTest::addColumn<QString>("skin");
    QTest::addColumn<QString>("active");
    QTest::addColumn<bool>("errorBox");
    QTest::newRow("empty skin") << ""
                                << "Amakrits" << false;
    QTest::newRow("other case") << "AMAKRITS"
                                << "Amakrits" << false;
    QTest::newRow("configured") << "Sapphire Kamri"
                                << "Sapphire Kamri" << false;
    QTest::newRow("system look") << "Windows"
                                 << "Windows" << false;
    QTest::newRow("unknown") << "Pearl"
                             << "Windows" << true;
}

void TestStyles::startupStyle()
{
    QFETCH(QString, skin);
    QFETCH(QString, active);
    QFETCH(bool, errorBox);
    // Each start begins with the look Qt starts with.
    QVERIFY(Styles::TrySetStyle(QStringLiteral("Windows")));
    MessageBox::setNextAnswers({MessageBox::Close});

    QCOMPARE(Styles::ApplyStartupStyle(skin), !errorBox);

    QCOMPARE(Styles::ActiveStyleName(), active);
    QCOMPARE(MessageBox::shown().size(), errorBox ? 1 : 0);
    if (errorBox)
        QCOMPARE(MessageBox::shown().at(0).text, "Style '" + skin + "' non trouvé");
}

void TestStyles::brokenStyleFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("problem");
    // Checks that the Light look loads from the carried files before its JSON is mutated.
    auto file = Styles::CarriedStyle(QStringLiteral("Light"));
    QVERIFY(file.has_value());
    QFile resource(QStringLiteral(":/styles/light.json"));
    QVERIFY(resource.open(QIODevice::ReadOnly));
    const QByteArray good = resource.readAll();
    QByteArray noBase = good;
    // Each copy breaks one thing by text replacement. The replacement depends on the file's exact
    // spelling and spacing, such as "Highlight": "#. If the file is reformatted, the replacement
    // matches nothing, the copy parses cleanly and the row fails.
    noBase.replace("\"Base\":", "\"Basis\":");
    QByteArray badColour = good;
    badColour.replace("\"Highlight\": \"#", "\"Highlight\": \"#zz");
    QByteArray noState = good;
    noState.replace("\"DisabledText\":", "\"DisabledTexts\":");
    QByteArray unknownBase = good;
    unknownBase.replace("\"Fusion\"", "\"Plastique\"");
    // Text that is not valid JSON at all.
    QTest::newRow("not JSON") << QByteArray("{ palette") << "not a JSON object";
    QTest::newRow("a role missing") << noBase << "no colour for Base";
    QTest::newRow("no colour") << badColour << "no colour for Highlight";
    QTest::newRow("a state missing") << noState << "no colour for DisabledText";
    QTest::newRow("unknown base style") << unknownBase << "unknown base style 'Plastique'";
}

void TestStyles::brokenStyleFilesAreRefused()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, problem);
    QString why;
    QVERIFY(!Styles::ParseStyle(json, &why).has_value());
    // The reason only has to start with the expected text, so ParseStyle may append further detail
    // after it.
    QVERIFY2(why.startsWith(problem), qPrintable(why));
}

// QTEST_MAIN creates the QApplication these widget tests need. The moc include supplies the
// Q_OBJECT code for a class declared in a .cpp file.
QTEST_MAIN(TestStyles)
#include "tst_styles.moc"
