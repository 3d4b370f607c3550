/*
 * Shows markdown as a column of widgets, one for each parsed block, with links to the given people
 * added. A change of content or people goes through rebuild, which deletes the old widgets and
 * makes new ones: linkedBlocks parses and links the text, blockView picks the widget for a block's
 * kind, and makeTextView makes the text view and connects its links to the callback. The lists of
 * blocks, block widgets and text views share their indexes. A second, simpler widget shows plain
 * text with the same links and no markdown.
 */
#include "KestraneMarkdownText.h"

#include "KestraneAccessibility.h"
#include "KestraneAttributedTextView.h"
#include "KestraneColor.h"
#include "KestraneFont.h"
#include "KestranePersonOpenURLAction.h"
#include "KestraneShape.h"
#include "KestraneTextLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace KestraneMac {

namespace {

constexpr int blockSpacing = 8;
constexpr qreal textLineSpacing = 5;

using Case = KestraneMarkdownBlock::Kind::Case;

// Levels 4 to 6 share the body size of 15 and stand out by weight alone; topic headings written
// without hashes arrive as level 4.
qreal headingSize(int level)
{
    switch (level) {
    case 1:
        return 22;
    case 2:
        return 19;
    case 3:
        return 17;
    default:
        return 15;
    }
}

// Code is shown as written and a gap has no text, so neither gets links.
bool isLinked(Case kind)
{
    return kind != Case::code && kind != Case::spacing;
}

// The quote's bar: as tall as the quote, 3 wide, in the accent colour.
class QuoteBar final : public QWidget {
public:
    QuoteBar()
    {
        KestraneAccessibility::hide(this);
        setFixedWidth(3);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        KestraneShape::fill(painter, KestraneShape::continuousRoundedRect(rect(), 1), KestraneColor::accent());
    }
};

// Code on a pale inset, rounded.
class CodeBackground final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        KestraneShape::fill(painter, KestraneShape::continuousRoundedRect(rect(), 8),
                            KestraneColor::withOpacity(KestraneColor::surfaceInset(), 0.65));
    }
};

KestraneTextLabel* leadingLabel(const QString& text, int minimumWidth, Qt::Alignment alignment, const QFont& font)
{
    auto* label = new KestraneTextLabel(text);
    label->setFont(font);
    label->setColor(KestraneColor::textPrimary());
    label->setAlignment(alignment);
    label->setMinimumWidth(minimumWidth);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Measured after the font is set, as the hint depends on it. The minimum lines up short
    // markers and a longer one still fits: with a minimum of 20, a hint of 12 gives 20 and a hint
    // of 27 gives 27.
    label->setFixedWidth(std::max(minimumWidth, label->sizeHint().width()));
    return label;
}

} // namespace

KestraneMarkdownText::KestraneMarkdownText(const QString& content, const QList<KestranePersonReference>& people,
                                           std::function<void(qsizetype)> onOpenPerson, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
    , m_people(people)
    , m_onOpenPerson(std::move(onOpenPerson))
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(blockSpacing);
    // Set before rebuild, since makeTextView and blockView read the widget's own font.
    setFont(KestraneFont::system(15));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    rebuild();
}

void KestraneMarkdownText::setContent(const QString& content)
{
    m_content = content;
    rebuild();
}

// Rebuilds because links and click actions are made together with the views: the old ones would
// keep the earlier people and callback.
void KestraneMarkdownText::setPeople(const QList<KestranePersonReference>& people,
                                     std::function<void(qsizetype)> onOpenPerson)
{
    m_people = people;
    m_onOpenPerson = std::move(onOpenPerson);
    rebuild();
}

// Links are added to the styled text after parsing, so they cannot change the block structure, and
// source stays without them.
QList<KestraneMarkdownBlock> KestraneMarkdownText::linkedBlocks(const QString& content,
                                                                const QList<KestranePersonReference>& people)
{
    QList<KestraneMarkdownBlock> blocks = KestraneMarkdownBlock::parse(content);
    for (KestraneMarkdownBlock& block : blocks) {
        if (isLinked(block.kind.kind()))
            block.attributedText = KestranePersonLinker::applyingLinks(block.attributedText, people);
    }
    return blocks;
}

// Gives null for an index out of range. The widget lives until the next rebuild at the latest.
QWidget* KestraneMarkdownText::blockWidget(qsizetype index) const
{
    return m_blockWidgets.value(index);
}

// Null for a gap too, as it has no text view. In other blocks the view may sit inside the block's
// widget.
KestraneAttributedTextView* KestraneMarkdownText::textView(qsizetype index) const
{
    return m_textViews.value(index);
}

void KestraneMarkdownText::rebuild()
{
    // Deleting a block's widget takes it out of the layout and deletes the text view inside it, so
    // m_textViews just needs clearing.
    for (QWidget* widget : std::as_const(m_blockWidgets))
        delete widget;
    m_blockWidgets.clear();
    m_textViews.clear();

    m_blocks = linkedBlocks(m_content, m_people);
    for (const KestraneMarkdownBlock& block : std::as_const(m_blocks)) {
        // The empty entry comes first because makeTextView fills in the last one; for a gap it
        // stays null, which keeps the lists in step.
        m_textViews.append(nullptr);
        QWidget* view = blockView(block);
        m_blockWidgets.append(view);
        m_layout->addWidget(view);
    }
    updateGeometry();
}

KestraneAttributedTextView* KestraneMarkdownText::makeTextView(const QTextDocumentFragment& text)
{
    auto* view = new KestraneAttributedTextView();
    view->setFont(font());
    view->setColor(KestraneColor::textPrimary());
    view->setLineSpacing(textLineSpacing);
    view->setText(text);
    const KestranePersonOpenURLAction action(m_people, m_onOpenPerson);
    connect(view, &KestraneAttributedTextView::linkActivated, this, [action](const QString& link) { action(link); });
    m_textViews.last() = view;
    return view;
}

QWidget* KestraneMarkdownText::blockView(const KestraneMarkdownBlock& block)
{
    switch (block.kind.kind()) {
    case Case::heading: {
        auto* view = makeTextView(block.attributedText);
        view->setFont(KestraneFont::system(headingSize(block.kind.level()), QFont::DemiBold));
        // Levels 1 and 2 are wrapped to get a margin of 4 above, so with the column's spacing of 8
        // their text starts 12 below the block before.
        if (block.kind.level() > 2)
            return view;
        auto* container = new QWidget();
        auto* layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 4, 0, 0);
        layout->addWidget(view);
        return container;
    }
    case Case::paragraph:
        return makeTextView(block.attributedText);
    case Case::unorderedListItem:
    case Case::orderedListItem: {
        auto* row = new QWidget();
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        KestraneTextLabel* lead;
        if (block.kind.kind() == Case::unorderedListItem) {
            lead = leadingLabel(QStringLiteral("\u2022"), 14, Qt::AlignLeft, font());
        } else {
            lead = leadingLabel(block.kind.marker(), 20, Qt::AlignRight, font());
        }
        auto* view = makeTextView(block.attributedText);
        // The row is read as one element: marker and text together.
        KestraneAccessibility::hide(lead);
        KestraneAccessibility::hide(view);
        // Both start at the top in the same font, so their first baselines meet.
        layout->addWidget(lead, 0, Qt::AlignTop);
        layout->addWidget(view, 1, Qt::AlignTop);
        // The marker "2." and the text "Call" are read as "2. Call"; a bulleted item is named by
        // its text alone.
        const QString marker = block.kind.kind() == Case::orderedListItem ? block.kind.marker() + QLatin1Char(' ')
                                                                          : QString();
        row->setAccessibleName(marker + view->plainText());
        return row;
    }
    case Case::blockquote: {
        auto* row = new QWidget();
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        auto* view = makeTextView(block.attributedText);
        QFont italic = font();
        italic.setItalic(true);
        view->setFont(italic);
        view->setColor(KestraneColor::textSecondary());
        // Added without an alignment, so the bar fills the row's height while the text keeps to
        // the top.
        layout->addWidget(new QuoteBar());
        layout->addWidget(view, 1, Qt::AlignTop);
        return row;
    }
    case Case::code: {
        auto* background = new CodeBackground();
        auto* layout = new QVBoxLayout(background);
        layout->setContentsMargins(10, 10, 10, 10);
        // Built from the source, not from attributedText, so asterisks and backticks in code show
        // as characters instead of styling it.
        auto* view = makeTextView(QTextDocumentFragment::fromPlainText(block.source));
        view->setFont(KestraneFont::monospaced(13));
        view->setLineSpacing(3);
        layout->addWidget(view);
        return background;
    }
    case Case::spacing: {
        auto* gap = new QWidget();
        // The column's spacing applies on both sides, so two paragraphs around a gap are 8 + 2 + 8
        // = 18 apart, against 8 without one.
        gap->setFixedHeight(2);
        KestraneAccessibility::hide(gap);
        return gap;
    }
    }
    // Reached only by a value outside the enum, as each case above returns; rebuild still gets a
    // widget to add.
    return new QWidget();
}

// Takes the content as plain text, so markdown signs in it show as written.
KestraneLinkedPeopleText::KestraneLinkedPeopleText(const QString& content,
                                                   const QList<KestranePersonReference>& people,
                                                   std::function<void(qsizetype)> onOpenPerson, QWidget* parent)
    : QWidget(parent), m_view(new KestraneAttributedTextView())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_view->setText(KestranePersonLinker::applyingLinks(QTextDocumentFragment::fromPlainText(content), people));
    const KestranePersonOpenURLAction action(people, std::move(onOpenPerson));
    connect(m_view, &KestraneAttributedTextView::linkActivated, this, [action](const QString& link) { action(link); });
}

} // namespace KestraneMac
