/*
 * Checks where the colours of a document theme come from and which theme a widget sees. make()
 * takes optional colours and derives the absent ones from the warning and action colours, while
 * standard() needs no input. install() puts a palette on a widget, and of() looks from a widget up
 * through its parents and falls back to standard() when none is found.
 */
#include <KestraneDocumentsViews/Environment/DocumentTheme.h>

#include <gtest/gtest.h>

#include <QWidget>

using KestraneDocumentsViews::DocumentTheme;

TEST(DocumentThemeTests, MissingColoursAreDerivedFromWarningAndAction)
{
    const QColor orange(0xff, 0x80, 0x00);
    const QColor blue(0x00, 0x40, 0xff);
    const DocumentTheme derived = DocumentTheme::make(Qt::white, Qt::black, Qt::gray, Qt::lightGray, blue, Qt::white,
                                                      orange, std::nullopt, std::nullopt, Qt::green, Qt::gray,
                                                      Qt::red, blue, std::nullopt);
    // rgb() ignores alpha, so the colour is compared exactly and the opacity apart from it, with
    // room for rounding.
    EXPECT_EQ(derived.warningBackground.rgb(), orange.rgb());
    EXPECT_NEAR(derived.warningBackground.alphaF(), 0.16, 0.01);
    EXPECT_EQ(derived.warningMark, orange);
    EXPECT_EQ(derived.editable.rgb(), blue.rgb());
    EXPECT_NEAR(derived.editable.alphaF(), 0.12, 0.01);

    const DocumentTheme given = DocumentTheme::make(Qt::white, Qt::black, Qt::gray, Qt::lightGray, blue, Qt::white,
                                                    orange, QColor(Qt::yellow), QColor(Qt::darkRed), Qt::green,
                                                    Qt::gray, Qt::red, blue, QColor(Qt::cyan));
    EXPECT_EQ(given.warningBackground, QColor(Qt::yellow));
    EXPECT_EQ(given.warningMark, QColor(Qt::darkRed));
    EXPECT_EQ(given.editable, QColor(Qt::cyan));

    const DocumentTheme standard = DocumentTheme::standard();
    EXPECT_EQ(standard.canvas.alpha(), 0);
    EXPECT_EQ(standard.actionText, QColor(Qt::white));
    EXPECT_EQ(standard.quiet, standard.action);
    // The border's opacity is a share of the secondary colour's own: a secondary alpha of 0.5
    // would give 0.15.
    EXPECT_NEAR(standard.border.alphaF(), standard.secondary.alphaF() * 0.3, 0.01);
}

TEST(DocumentThemeTests, ViewsReadTheNearestInstalledPalette)
{
    QWidget host;
    auto* middle = new QWidget(&host);
    auto* leaf = new QWidget(middle);
    EXPECT_EQ(DocumentTheme::of(leaf).action, DocumentTheme::standard().action);

    DocumentTheme outer = DocumentTheme::standard();
    outer.action = QColor(Qt::darkGreen);
    DocumentTheme::install(&host, outer);
    EXPECT_EQ(DocumentTheme::of(leaf).action, QColor(Qt::darkGreen));

    // A changed copy goes on the middle widget only. The leaf now stops there, while the host
    // still reads its own palette.
    DocumentTheme inner = outer;
    inner.action = QColor(Qt::magenta);
    DocumentTheme::install(middle, inner);
    EXPECT_EQ(DocumentTheme::of(leaf).action, QColor(Qt::magenta));
    EXPECT_EQ(DocumentTheme::of(&host).action, QColor(Qt::darkGreen));
}
