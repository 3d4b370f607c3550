/*
 * Builds one window holding the colour tokens and the controls, saves a picture of it for people
 * to look at, and checks chosen pixels of that same picture against the tokens. The gallery's
 * column builders create the widgets and register the ones to be checked, either in a list of
 * swatches or in a map of samples under string keys. The test then maps a point from each
 * registered widget into the window and reads the picture there. Keys and sample points must
 * therefore stay in step with the builders, and the layout must be final before the picture is
 * taken.
 */
#include <KestraneTestSupport/DesignSystemTestSupport.h>

#include <KestraneDesignSystem/KestraneActivityRow.h>
#include <KestraneDesignSystem/KestraneAvatar.h>
#include <KestraneDesignSystem/KestraneBrandMark.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneCircleButton.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFilterChip.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneGoogleButton.h>
#include <KestraneDesignSystem/KestraneIconButton.h>
#include <KestraneDesignSystem/KestraneMarkdownText.h>
#include <KestraneDesignSystem/KestraneMenuButton.h>
#include <KestraneDesignSystem/KestraneStatusPill.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneSymbol/KestraneSymbol.h>
#include <KestraneDesignSystem/KestraneTextTab.h>
#include <KestraneDesignSystem/KestraneTheme.h>
#include <KestraneDesignSystem/KestraneWaveform.h>

#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <iostream>

using namespace KestraneMac;
using namespace DesignSystemTestSupport;
using Tone = KestranePrimaryButtonStyle::Tone;

namespace {

// A colour token drawn as a square over white, with its name.
class Swatch final : public QWidget {
public:
    // The fixed 96 by 54 leaves room for a 24 square with the name beneath it from y = 28. The
    // object name is what a failing check prints to say which token was wrong.
    Swatch(const QString& name, const QColor& color) : m_name(name), m_color(color)
    {
        setFixedSize(96, 54);
        setObjectName(QStringLiteral("swatch.") + name);
    }
    // The centre of the 24 square, well away from the hairline drawn along its edge.
    QPoint samplePoint() const { return {12, 12}; }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // A translucent token is blended with whatever lies behind the swatch, so the colour that
        // lands in the picture is the blend and not the token itself.
        painter.fillRect(QRect(0, 0, 24, 24), m_color);
        painter.setPen(KestraneColor::borderHairline());
        // A one pixel pen draws a rectangle one larger than its size, so 23 puts the outline on
        // the outermost pixels of the 24 square.
        painter.drawRect(QRect(0, 0, 23, 23));
        painter.setPen(KestraneColor::textSecondary());
        painter.setFont(KestraneFont::system(9));
        painter.drawText(QRect(0, 28, width(), 26), Qt::AlignLeft | Qt::TextWordWrap, m_name);
    }

private:
    QString m_name;
    QColor m_color;
};

// One button style drawn in a given state, for states that need a pointer.
class StateSample final : public QWidget {
public:
    // The height comes from the style's own size calculation, so the sample lines up with real
    // buttons of that style. The width is the caller's choice.
    StateSample(const KestraneButtonStyle* style, const QString& text, bool pressed, bool hovered, int width)
        : m_style(style), m_text(text), m_pressed(pressed), m_hovered(hovered)
    {
        setFixedSize(width, style->sizeFor(text, false).height());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Fills in by hand the state that a real button would gather from its events, so a pressed
        // or hovered look can be drawn without any pointer. Fields not set here keep their
        // defaults.
        KestraneButtonStyle::ButtonState state;
        state.rect = rect();
        state.text = m_text;
        state.pressed = m_pressed;
        state.hovered = m_hovered;
        // Uses the scale at which a press comes to rest, so the picture shows the finished pressed
        // look and not a moment within the animation.
        state.pressScale = m_pressed ? 0.985 : 1.0;
        m_style->paint(painter, state);
    }

private:
    // Not owned: it points to a style obtained from shared(), which has to outlive the sample.
    const KestraneButtonStyle* m_style;
    QString m_text;
    bool m_pressed;
    bool m_hovered;
};

// Heads a group of controls. The palette is copied, changed and set back because a widget's own
// palette can only be read.
QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(KestraneFont::ktSectionTitle());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KestraneColor::textSecondary());
    label->setPalette(palette);
    return label;
}

// Sets up text and an optional symbol but applies no Kestrane style, so each caller must still
// apply the one it wants to show.
QPushButton* styledButton(const QString& text, const QString& symbol = {})
{
    auto* button = new QPushButton(text);
    if (!symbol.isEmpty())
        button->setIcon(KestraneSymbol::icon(symbol));
    return button;
}

// Three columns side by side, each built by its own method. The builders also fill the two public
// containers, so these are complete as soon as the constructor returns.
class Gallery final : public QWidget {
public:
    Gallery()
    {
        setObjectName(QStringLiteral("gallery"));
        QPalette palette = this->palette();
        // The canvas colour is the backdrop of the whole picture, and the test relies on it when
        // it works out how translucent tokens should look.
        palette.setColor(QPalette::Window, KestraneColor::canvas());
        setPalette(palette);
        setAutoFillBackground(true);
        auto* columns = new QHBoxLayout(this);
        columns->setContentsMargins(24, 24, 24, 24);
        columns->setSpacing(32);
        // A builder returns a layout without a parent. Adding it here gives it to the window's
        // layout, and its widgets become children of the gallery.
        columns->addLayout(leftColumn(), 0);
        columns->addLayout(middleColumn(), 0);
        columns->addLayout(rightColumn(), 0);
    }

    // Pointers for the test to read; the widgets themselves belong to the gallery's widget tree.
    QList<Swatch*> swatches;
    // Maps a key such as "primary.0.1" to the widget to be sampled. The test looks widgets up by
    // the same strings, so renaming a key here means renaming it there.
    QMap<QString, QWidget*> samples;

private:
    // Shows the colour tokens, the type scale and the symbols. These need no interaction, so only
    // the swatches are registered for checking.
    QVBoxLayout* leftColumn()
    {
        auto* column = new QVBoxLayout();
        column->setSpacing(10);
        column->addWidget(caption(QStringLiteral("Colour tokens")));
        auto* grid = new QGridLayout();
        grid->setSpacing(6);
        // Lists the plain tokens and the translucent backgrounds but no aliases, which would only
        // repeat a colour already shown. A token added here gets its pixel check without further
        // work.
        const QList<QPair<QString, QColor>> tokens = {
            {"canvas", KestraneColor::canvas()},
            {"surfaceRaised", KestraneColor::surfaceRaised()},
            {"surfaceInset", KestraneColor::surfaceInset()},
            {"borderHairline", KestraneColor::borderHairline()},
            {"textPrimary", KestraneColor::textPrimary()},
            {"textSecondary", KestraneColor::textSecondary()},
            {"interactiveFill", KestraneColor::interactiveFill()},
            {"interactiveOnFill", KestraneColor::interactiveOnFill()},
            {"interactiveQuiet", KestraneColor::interactiveQuiet()},
            {"recoveryAction", KestraneColor::recoveryAction()},
            {"accent", KestraneColor::accent()},
            {"onAccent", KestraneColor::onAccent()},
            {"destructive", KestraneColor::destructive()},
            {"statusPending", KestraneColor::statusPending()},
            {"success", KestraneColor::success()},
            {"warningBackground", KestraneColor::warningBackground()},
            {"successBackground", KestraneColor::successBackground()},
            {"destructiveBackground", KestraneColor::destructiveBackground()},
        };
        for (int i = 0; i < tokens.size(); ++i) {
            auto* swatch = new Swatch(tokens[i].first, tokens[i].second);
            swatches.append(swatch);
            // Fills the grid three to a row: index 7 goes to row 7 / 3 = 2, column 7 % 3 = 1. The
            // 18 tokens take six rows.
            grid->addWidget(swatch, i / 3, i % 3);
        }
        column->addLayout(grid);

        column->addWidget(caption(QStringLiteral("Type scale")));
        const QList<QPair<QString, QFont>> fonts = {
            {"ktPageTitle 22", KestraneFont::ktPageTitle()},     {"ktSectionTitle 13", KestraneFont::ktSectionTitle()},
            {"ktSidebar 14", KestraneFont::ktSidebar()},         {"ktInterface 13", KestraneFont::ktInterface()},
            {"ktInterfaceEmphasis 13", KestraneFont::ktInterfaceEmphasis()},
            {"ktRowTitle 14", KestraneFont::ktRowTitle()},       {"ktSupporting 12", KestraneFont::ktSupporting()},
        };
        for (const auto& [name, font] : fonts) {
            auto* label = new QLabel(name);
            label->setFont(font);
            column->addWidget(label);
        }

        column->addWidget(caption(QStringLiteral("Symbols")));
        auto* symbols = new QGridLayout();
        // The list comes from the symbol library itself, so a new symbol turns up in the picture
        // without a change here.
        const QStringList names = KestraneSymbol::names();
        for (int i = 0; i < names.size(); ++i) {
            auto* label = new QLabel();
            label->setPixmap(QPixmap::fromImage(KestraneSymbol::image(names[i], 20, KestraneColor::textPrimary())));
            label->setToolTip(names[i]);
            // Ten symbols to a row: index 23 lands in row 2, column 3.
            symbols->addWidget(label, i / 10, i % 10);
        }
        column->addLayout(symbols);
        // Takes up spare height at the bottom, so a column shorter than its neighbours stays
        // packed at the top instead of spreading out.
        column->addStretch(1);
        return column;
    }

    // Shows the button styles and the ready-made buttons. Enabled and disabled looks use real
    // buttons, while pressed and hovered looks are painted by StateSample.
    QVBoxLayout* middleColumn()
    {
        auto* column = new QVBoxLayout();
        column->setSpacing(10);
        column->addWidget(caption(QStringLiteral("Primary: brand, accent, destructive; standard and compact")));
        // Two densities by three tones give six rows, each with an enabled, a disabled and a
        // pressed example of the same options.
        for (const bool compact : {false, true}) {
            for (const Tone tone : {Tone::brand, Tone::accent, Tone::destructive}) {
                auto* row = new QHBoxLayout();
                auto* enabled = styledButton(QStringLiteral("Capture a Meeting"), QStringLiteral("macbook.and.iphone"));
                KestranePrimaryButtonStyle::apply(enabled, {.tone = tone, .usesWorkspaceDensity = compact});
                auto* disabled = styledButton(QStringLiteral("Disabled"));
                KestranePrimaryButtonStyle::apply(disabled, {.tone = tone, .usesWorkspaceDensity = compact});
                disabled->setEnabled(false);
                // Asks for the shared style with the same options as the real buttons in this row,
                // so the painted sample differs from them in state alone.
                const auto* style = KestranePrimaryButtonStyle::shared({.tone = tone, .usesWorkspaceDensity = compact});
                row->addWidget(enabled);
                row->addWidget(disabled);
                row->addWidget(new StateSample(style, QStringLiteral("Pressed"), true, false, 90));
                row->addStretch(1);
                column->addLayout(row);
                // The key is built from the tone's number and the density as 0 or 1, so the
                // compact accent button is "primary.1.1". Reordering the tones would move the keys
                // to other buttons and fail the colour checks.
                samples.insert(QStringLiteral("primary.%1.%2").arg(int(tone)).arg(compact), enabled);
                samples.insert(QStringLiteral("primary.disabled.%1.%2").arg(int(tone)).arg(compact), disabled);
            }
        }
        auto* full = styledButton(QStringLiteral("Finish"), QStringLiteral("stop.fill"));
        // The width comes from the size policy, so this button fills the column instead of sharing
        // a row with a stretch.
        KestranePrimaryButtonStyle::apply(full, {.isFullWidth = true, .usesWorkspaceDensity = true});
        column->addWidget(full);

        column->addWidget(caption(QStringLiteral("Secondary, quiet and sidebar")));
        auto* secondaryRow = new QHBoxLayout();
        auto* secondary = styledButton(QStringLiteral("Record a Voice Note"), QStringLiteral("mic.fill"));
        KestraneSecondaryButtonStyle::apply(secondary);
        auto* secondaryOff = styledButton(QStringLiteral("Disabled"));
        KestraneSecondaryButtonStyle::apply(secondaryOff);
        secondaryOff->setEnabled(false);
        secondaryRow->addWidget(secondary);
        secondaryRow->addWidget(new StateSample(KestraneSecondaryButtonStyle::shared(), QStringLiteral("Pressed"), true,
                                                false, 80));
        secondaryRow->addWidget(secondaryOff);
        secondaryRow->addStretch(1);
        column->addLayout(secondaryRow);
        samples.insert(QStringLiteral("secondary"), secondary);

        auto* quietRow = new QHBoxLayout();
        auto* quiet = styledButton(QStringLiteral("View all"));
        KestraneQuietButtonStyle::apply(quiet);
        auto* quietOff = styledButton(QStringLiteral("Disabled"));
        KestraneQuietButtonStyle::apply(quietOff);
        quietOff->setEnabled(false);
        quietRow->addWidget(quiet);
        quietRow->addWidget(new StateSample(KestraneQuietButtonStyle::shared(), QStringLiteral("Pressed"), true, false, 80));
        quietRow->addWidget(quietOff);
        quietRow->addStretch(1);
        column->addLayout(quietRow);

        auto* sidebar = new QWidget();
        // Sidebar rows expand sideways, so without a fixed width on their container they would run
        // across the whole column.
        sidebar->setFixedWidth(220);
        auto* sidebarLayout = new QVBoxLayout(sidebar);
        sidebarLayout->setContentsMargins(0, 0, 0, 0);
        sidebarLayout->setSpacing(0);
        auto* notes = styledButton(QStringLiteral("Notes"), QStringLiteral("waveform"));
        KestraneSidebarButtonStyle::apply(notes, true);
        sidebarLayout->addWidget(notes);
        // A hovered row is shown in the unselected style, because a selected one looks the same
        // with or without the pointer.
        sidebarLayout->addWidget(new StateSample(KestraneSidebarButtonStyle::shared(false), QStringLiteral("Hovered"),
                                                 false, true, 220));
        auto* phone = styledButton(QStringLiteral("Phone"));
        KestraneSidebarButtonStyle::apply(phone, false);
        sidebarLayout->addWidget(phone);
        column->addWidget(sidebar);
        samples.insert(QStringLiteral("sidebar.selected"), notes);

        column->addWidget(caption(QStringLiteral("Icon, circle, Google and menu buttons")));
        auto* iconRow = new QHBoxLayout();
        iconRow->addWidget(new KestraneIconButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh"), false, 28));
        // This button is loading, so its glyph may stand at any angle when the picture is taken.
        // It is there for looking at and is not sampled.
        iconRow->addWidget(new KestraneIconButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh"), true, 28));
        iconRow->addWidget(new KestraneCircleButton(QStringLiteral("pause.fill"), 24, false, QStringLiteral("Pause")));
        iconRow->addWidget(new KestraneCircleButton(QStringLiteral("play.fill"), 36, false, QStringLiteral("Resume")));
        auto* stop = new KestraneCircleButton(QStringLiteral("stop.fill"), 48, true, QStringLiteral("Finish"));
        iconRow->addWidget(stop);
        samples.insert(QStringLiteral("circle.destructive"), stop);
        // The menu button becomes the menu's parent, so nothing else has to delete it.
        auto* menu = new QMenu();
        menu->addAction(QStringLiteral("Daily report"));
        iconRow->addWidget(new KestraneMenuButton(QStringLiteral("Daily report with a long name"), 170, menu));
        iconRow->addStretch(1);
        column->addLayout(iconRow);
        auto* google = new KestraneGoogleButton(QStringLiteral("Continue with Google"), QStringLiteral("Opening Google\u2026"),
                                                false);
        column->addWidget(google);
        // The same button in its loading state, which shows the second title.
        column->addWidget(new KestraneGoogleButton(QStringLiteral("Continue with Google"),
                                                   QStringLiteral("Opening Google\u2026"), true));
        column->addStretch(1);
        return column;
    }

    // Shows rows, pills, chips, tabs, surfaces, marks and Markdown. The fixed 380 widths give
    // rows, tabs and text a settled width, so their wrapping does not depend on the other columns.
    QVBoxLayout* rightColumn()
    {
        auto* column = new QVBoxLayout();
        column->setSpacing(10);
        column->addWidget(caption(QStringLiteral("Rows")));
        auto* rows = new QWidget();
        rows->setFixedWidth(380);
        auto* rowsLayout = new QVBoxLayout(rows);
        rowsLayout->setContentsMargins(0, 0, 0, 0);
        rowsLayout->setSpacing(0);
        // Named fields must follow the order in which the struct declares them, as C++20 requires.
        // Those left out keep their defaults, which is how the rows below go without a summary,
        // metadata or divider.
        rowsLayout->addWidget(new KestraneActivityRow({.systemImage = QStringLiteral("mic.fill"),
                                                       .title = QStringLiteral("Voice note"),
                                                       .summary = QStringLiteral("Pump truck moved to Thursday."),
                                                       .metadata = QStringLiteral("Today, 9:30"),
                                                       .showsDivider = true}));
        // Joins the selected look with a trailing status pill, passed as the second argument. The
        // test samples this row for the selected background.
        auto* selected = new KestraneActivityRow({.systemImage = QStringLiteral("video.fill"),
                                                  .title = QStringLiteral("Weekly coordination"),
                                                  .metadata = QStringLiteral("Yesterday"),
                                                  .isSelected = true,
                                                  .showsDivider = true},
                                                 new KestraneStatusPill(QStringLiteral("Ready"), std::nullopt,
                                                                        KestraneStatusPill::Tone::ready));
        rowsLayout->addWidget(selected);
        samples.insert(QStringLiteral("row.selected"), selected);
        rowsLayout->addWidget(new KestraneActivityRow({.systemImage = QStringLiteral("xmark"),
                                                       .title = QStringLiteral("Discard capture"),
                                                       .isDestructive = true,
                                                       .showsDivider = true}));
        // Gives both a symbol and an avatar name, and leaves out the divider because it is the
        // last row.
        rowsLayout->addWidget(new KestraneActivityRow({.systemImage = QStringLiteral("person.fill"),
                                                       .title = QStringLiteral("Call with Maria Lopez"),
                                                       .summary = QStringLiteral("2 min"),
                                                       .avatarName = QStringLiteral("Maria Lopez")}));
        column->addWidget(rows);

        column->addWidget(caption(QStringLiteral("Pills, chips and tabs")));
        auto* pills = new QHBoxLayout();
        const QList<QPair<KestraneStatusPill::Tone, QString>> tones = {
            {KestraneStatusPill::Tone::ready, QStringLiteral("READY")},
            {KestraneStatusPill::Tone::active, QStringLiteral("LIVE")},
            {KestraneStatusPill::Tone::warning, QStringLiteral("PENDING")},
            {KestraneStatusPill::Tone::neutral, QStringLiteral("DRAFT")},
        };
        for (const auto& [tone, title] : tones) {
            auto* pill = new KestraneStatusPill(title, QStringLiteral("circle.fill"), tone);
            pills->addWidget(pill);
            // The key uses the tone's number, not its place in this list. The test expects 0 for
            // ready, 1 for active, 2 for warning and 3 for neutral.
            samples.insert(QStringLiteral("pill.%1").arg(int(tone)), pill);
        }
        // Without a symbol the pill has to close up around its text alone. It is not registered,
        // since the neutral colour is already sampled above.
        pills->addWidget(new KestraneStatusPill(QStringLiteral("No symbol"), std::nullopt, KestraneStatusPill::Tone::neutral));
        pills->addStretch(1);
        column->addLayout(pills);
        auto* chips = new QHBoxLayout();
        auto* all = new KestraneFilterChip(QStringLiteral("All"), true);
        chips->addWidget(all);
        samples.insert(QStringLiteral("chip.selected"), all);
        for (const char* title : {"Captures", "Calls", "Photos"})
            chips->addWidget(new KestraneFilterChip(QString::fromLatin1(title), false));
        chips->addStretch(1);
        column->addLayout(chips);
        auto* tabs = new QWidget();
        tabs->setFixedWidth(380);
        auto* tabsLayout = new QHBoxLayout(tabs);
        tabsLayout->setContentsMargins(0, 0, 0, 0);
        auto* notesTab = new KestraneTextTab(QStringLiteral("Notes"), true);
        tabsLayout->addWidget(notesTab);
        tabsLayout->addWidget(new KestraneTextTab(QStringLiteral("Transcript"), false));
        tabsLayout->addWidget(new KestraneTextTab(QStringLiteral("Assistant"), false));
        column->addWidget(tabs);
        samples.insert(QStringLiteral("tab.selected"), notesTab);

        column->addWidget(caption(QStringLiteral("Surfaces, avatar, brand, waveform")));
        auto* surfaces = new QHBoxLayout();
        auto* field = new QLineEdit(QStringLiteral("Inset field"));
        // The field gives up its own frame and background so that the surface around it shows
        // through; otherwise the two kinds of input surface would look alike.
        field->setFrame(false);
        field->setStyleSheet(QStringLiteral("background: transparent; padding: 6px;"));
        surfaces->addWidget(new KestraneInputSurface(field, true, 8));
        auto* raisedField = new QLineEdit(QStringLiteral("Raised field"));
        raisedField->setFrame(false);
        raisedField->setStyleSheet(QStringLiteral("background: transparent; padding: 6px;"));
        surfaces->addWidget(new KestraneInputSurface(raisedField, false, 8));
        column->addLayout(surfaces);
        auto* cardContent = new QLabel(QStringLiteral("A card with padding 14"));
        auto* card = new KestraneCard(cardContent, 14, 1.0);
        column->addWidget(card);
        samples.insert(QStringLiteral("card"), card);

        auto* backdrop = new QWidget();
        // A plain child widget paints no background of its own unless this is set, and the accent
        // colour below would then not appear.
        backdrop->setAutoFillBackground(true);
        QPalette backdropPalette = backdrop->palette();
        // A strong colour behind the glass makes its translucency visible; over the white canvas
        // there would be little to see.
        backdropPalette.setColor(QPalette::Window, KestraneColor::accent());
        backdrop->setPalette(backdropPalette);
        auto* backdropLayout = new QHBoxLayout(backdrop);
        backdropLayout->setContentsMargins(12, 12, 12, 12);
        auto* glassContent = new QWidget();
        auto* glassLayout = new QHBoxLayout(glassContent);
        glassLayout->setContentsMargins(12, 8, 12, 8);
        glassLayout->addWidget(new KestraneCircleButton(QStringLiteral("pause.fill"), 36, false, QStringLiteral("Pause")));
        glassLayout->addWidget(new KestraneWaveform(true, 22, 0.6f, 3));
        glassLayout->addWidget(new KestraneCircleButton(QStringLiteral("stop.fill"), 36, true, QStringLiteral("Finish")));
        // The glass wraps a single widget, so the two buttons and the waveform are first gathered
        // in one container.
        backdropLayout->addWidget(new KestraneFloatingGlass(glassContent, 12, true));
        column->addWidget(backdrop);

        auto* marks = new QHBoxLayout();
        marks->addWidget(new KestraneAvatar(QStringLiteral("Maria Lopez"), 36));
        // A phone number instead of a name, to show what the avatar does when there are no
        // initials to take.
        marks->addWidget(new KestraneAvatar(QStringLiteral("+1 555 0100"), 36));
        marks->addWidget(new KestraneBrandMark(34, true));
        marks->addWidget(new KestraneBrandMark(20, false));
        marks->addWidget(new KestraneWaveform(false, 22, std::nullopt, 3));
        marks->addWidget(new KestraneWaveformGlyph(32, true));
        marks->addWidget(new KestraneWaveformGlyph(32, false));
        marks->addStretch(1);
        column->addLayout(marks);

        column->addWidget(caption(QStringLiteral("Markdown")));
        // One short text that takes in a heading, bold, italic, a link, a bullet, a numbered item
        // starting at 12, a quote and a fenced block. The name in the list of pairs also occurs in
        // the text, so the two can be matched up.
        auto* markdown = new KestraneMarkdownText(
            QStringLiteral("## Site walk\nMaria Lopez checked the **east wall**; see [plan](https://example.com).\n\n"
                           "Decisions\n- Pour on *Thursday*\n12. Call the inspector\n> Keep the crane clear\n"
                           "```\nslump: 100 mm\n```"),
            {{QStringLiteral("p1"), QStringLiteral("Maria Lopez")}}, nullptr);
        markdown->setFixedWidth(380);
        column->addWidget(markdown);
        column->addStretch(1);
        return column;
    }
};

// Maps the given offset from the widget's coordinates to those of root and computes no centre
// itself. Root must be an ancestor of the widget, as mapTo requires.
QPoint centreIn(QWidget* widget, QWidget* root, QPoint offset)
{
    return widget->mapTo(root, offset);
}

} // namespace

TEST(KestraneDesignGalleryTests, RendersEveryControlAndItsColoursMatchTheTokens)
{
    // Comes before the gallery is built, so the widgets are created under the installed theme.
    KestraneTheme::install();
    Gallery gallery;
    gallery.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
    // Gives the window the full size its layout asks for, so no column is squeezed. Processing
    // events afterwards lets the new geometry reach the children before the picture is taken and
    // positions are mapped.
    gallery.resize(gallery.sizeHint());
    QCoreApplication::processEvents();

    // All the checks below read this one picture, so they judge exactly what was saved. A later
    // change to the layout would leave the mapped points out of step with it.
    const QImage picture = grabImage(gallery);
    // Written next to the test program under a fixed name, so each run replaces the last picture.
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("design-system-gallery.png"));
    ASSERT_TRUE(picture.save(path));
    std::cout << "Gallery written to " << path.toStdString() << std::endl;

    for (const Swatch* swatch : gallery.swatches) {
        SCOPED_TRACE(swatch->objectName().toStdString());
        const QPoint at = swatch->mapTo(&gallery, swatch->samplePoint());
        // Blending over the canvas leaves opaque tokens as they are and gives the seen colour for
        // translucent ones: success is 39, 112, 79, so at 0.16 over white its background is about
        // 220, 232, 227. The allowance of 1 covers rounding and little else.
        EXPECT_TRUE(colorNear(pixelAt(picture, at.x(), at.y()), over(swatch->color(), KestraneColor::canvas()), 1));
    }

    // Looks a widget up by key and reads the picture at a point given in that widget's own
    // coordinates. The check is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value, so the key has to be one that the gallery registers.
    auto sample = [&](const QString& name, QPoint offset) {
        QWidget* widget = gallery.samples.value(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        const QPoint at = centreIn(widget, &gallery, offset);
        return pixelAt(picture, at.x(), at.y());
    };
    // Half of the 36 high compact button and one row above the middle of the 38 high standard one,
    // so a single value suits both. At that height the capsule is at its widest, and x = 5 is
    // already on the fill.
    const int mid = 18;
    EXPECT_TRUE(colorNear(sample(QStringLiteral("primary.0.0"), {5, mid}), KestraneColor::interactiveFill()));
    EXPECT_TRUE(colorNear(sample(QStringLiteral("primary.1.0"), {5, mid}), KestraneColor::accent()));
    EXPECT_TRUE(colorNear(sample(QStringLiteral("primary.2.0"), {5, mid}), KestraneColor::destructive()));
    EXPECT_TRUE(colorNear(sample(QStringLiteral("primary.disabled.0.1"), {8, mid}), KestraneColor::surfaceInset()));
    // A disabled standard button fades its tone, so the expected colour is blended. The compact
    // one checked just above turns to the plain inset colour and needs no blending.
    EXPECT_TRUE(colorNear(sample(QStringLiteral("primary.disabled.2.0"), {5, mid}),
                          over(KestraneColor::withOpacity(KestraneColor::destructive(), 0.45), KestraneColor::canvas())));
    EXPECT_TRUE(colorNear(sample(QStringLiteral("secondary"), {6, 16}), KestraneColor::surfaceRaised()));
    EXPECT_TRUE(colorNear(sample(QStringLiteral("sidebar.selected"), {4, 16}), KestraneColor::interactiveFill()));
    EXPECT_TRUE(colorNear(sample(QStringLiteral("circle.destructive"), {6, 24}), KestraneColor::destructive()));
    EXPECT_TRUE(colorNear(sample(QStringLiteral("row.selected"), {4, 40}), KestraneColor::surfaceInset()));
    EXPECT_TRUE(colorNear(sample(QStringLiteral("pill.1"), {4, 10}), KestraneColor::recording()));
    // Ready and warning pills have translucent fills and are compared after blending with the
    // canvas, while active and neutral are opaque and compared directly.
    EXPECT_TRUE(colorNear(sample(QStringLiteral("pill.0"), {4, 10}),
                          over(KestraneColor::successBackground(), KestraneColor::canvas())));
    EXPECT_TRUE(colorNear(sample(QStringLiteral("pill.2"), {4, 10}),
                          over(KestraneColor::warningBackground(), KestraneColor::canvas())));
    EXPECT_TRUE(colorNear(sample(QStringLiteral("pill.3"), {4, 10}), KestraneColor::inset()));
    EXPECT_TRUE(colorNear(sample(QStringLiteral("chip.selected"), {6, 16}), KestraneColor::interactiveFill()));
    QWidget* tab = gallery.samples.value(QStringLiteral("tab.selected"));
    // The selected tab is marked by a line along its bottom edge, so the sample is taken on the
    // last row. The height is read from the widget because the layout decides it.
    EXPECT_TRUE(colorNear(sample(QStringLiteral("tab.selected"), {4, tab->height() - 1}), KestraneColor::interactiveQuiet()));
    // Four rows down lies within the card's padding of 14, above its label, and 40 across is clear
    // of the rounded corner.
    EXPECT_TRUE(colorNear(sample(QStringLiteral("card"), {40, 4}), KestraneColor::sheet()));
}
