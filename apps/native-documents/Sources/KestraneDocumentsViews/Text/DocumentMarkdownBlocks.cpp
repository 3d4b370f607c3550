/*
 * Draws a note's text as a vertical stack of row widgets, one for each parsed block, with the
 * inline styling in a text view per row. The constructor and setText both end in rebuild, which
 * drops the old rows and parses m_text again. It fills m_blocks and m_textViews side by side, so
 * one index serves both. Links are filtered twice: inlineText turns disallowed ones into plain
 * text, and the click handler checks the address again before passing it on. lineText is a
 * separate static path that builds one fragment line by line and leans on inlineText for the
 * styling.
 */
#include <KestraneDocumentsViews/Text/DocumentMarkdownBlocks.h>

#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>

#include <KestraneDocuments/DocumentPresentation/DocumentMarkdown.h>
#include <KestraneDesignSystem/KestraneAttributedTextView.h>
#include <KestraneDesignSystem/KestraneMarkdownBlock.h>
#include <KestraneDesignSystem/KestranePersonOpenURLAction.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {

using KestraneDocuments::DocumentMarkdown;
using KestraneMac::KestraneAttributedTextView;

QTextDocumentFragment DocumentMarkdownBlocks::inlineText(const QString& text)
{
    QTextDocument document;
    QTextCursor(&document).insertFragment(KestraneMac::KestraneMarkdownBlock::attributed(text));
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // Fragments that are no link, or whose link is allowed, keep their format; the rest of
            // the loop strips the others.
            if (!format.isAnchor() || KestraneMac::KestraneExternalLink::isAllowed(QUrl(format.anchorHref())))
                continue;
            QTextCursor cursor(&document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            // setCharFormat replaces the whole format, so the change starts from a copy: bold or
            // italic survive, and just the anchor, its address, the colour and the underline go.
            QTextCharFormat plain = format;
            plain.setAnchor(false);
            plain.setAnchorHref(QString());
            plain.clearProperty(QTextFormat::ForegroundBrush);
            plain.setFontUnderline(false);
            cursor.setCharFormat(plain);
        }
    }
    return QTextDocumentFragment(&document);
}

namespace {

// Whether a converted line is one plain paragraph, as typed.
bool markdownBlocksIsPlainLine(const QTextDocumentFragment& fragment)
{
    QTextDocument document;
    QTextCursor(&document).insertFragment(fragment);
    // A fragment that spreads over several blocks cannot stand for one typed line.
    if (document.blockCount() != 1)
        return false;
    const QTextBlock block = document.begin();
    const QTextBlockFormat format = block.blockFormat();
    // A heading, list item, indent, code line, ruler or quote leaves its mark in the block format,
    // so one such mark is enough to answer false.
    return !block.textList() && format.headingLevel() == 0 && format.indent() == 0 && format.leftMargin() == 0 && !format.nonBreakableLines()
        && !format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)
        && !format.hasProperty(QTextFormat::BlockQuoteLevel) && !format.hasProperty(QTextFormat::BlockCodeFence);
}

} // namespace

QTextDocumentFragment DocumentMarkdownBlocks::lineText(const QString& text)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype index = 0; index < lines.size(); ++index) {
        // The empty formats keep a new line from inheriting those of the line before. The document
        // starts with one block, so "a\n\nb" ends up as three.
        if (index > 0)
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        QString line = lines[index];
        // Text with CRLF line ends still carries the carriage return after the split at '\n'.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // The block for this line already exists, so skipping the content keeps the blank line.
        if (line.trimmed().isEmpty())
            continue;
        const QTextDocumentFragment styled = inlineText(line);
        if (markdownBlocksIsPlainLine(styled)) {
            cursor.insertFragment(styled);
            // A fragment brings its own block format; the line keeps a plain one.
            cursor.setBlockFormat(QTextBlockFormat());
        } else {
            // The raw line goes in with its markers: "- milk" stays "- milk" instead of becoming a
            // list item. Inline styling in such a line is given up too.
            cursor.insertText(line, QTextCharFormat());
        }
    }
    return QTextDocumentFragment(&document);
}

DocumentMarkdownBlocks::DocumentMarkdownBlocks(const DocumentEnvironment& environment, const QString& text,
                                               std::function<void(const QUrl&)> openLink, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_text(text)
    , m_openLink(std::move(openLink))
{
    setObjectName(QStringLiteral("document.markdown"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    // The stretch stays the last item of the stack; rebuild relies on that when it inserts rows in
    // front of it.
    stack->addStretch(1);
    rebuild();
}

void DocumentMarkdownBlocks::setText(const QString& text)
{
    // The same text keeps the present widgets, so pointers from blockWidget and textView stay
    // valid; a changed text replaces them all.
    if (text == m_text)
        return;
    m_text = text;
    rebuild();
}

QWidget* DocumentMarkdownBlocks::blockWidget(int index) const
{
    // The range is checked before the cast, since a negative index would turn into a huge unsigned
    // one.
    return index >= 0 && index < blockCount() ? m_blocks[std::size_t(index)] : nullptr;
}

KestraneAttributedTextView* DocumentMarkdownBlocks::textView(int index) const
{
    return index >= 0 && index < blockCount() ? m_textViews[std::size_t(index)] : nullptr;
}

void DocumentMarkdownBlocks::rebuild()
{
    // The cast holds because the constructor installs a QVBoxLayout before its first rebuild.
    auto* stack = static_cast<QVBoxLayout*>(layout());
    for (QWidget* block : m_blocks) {
        // deleteLater leaves the old row alive until the event loop runs. Until then it must take
        // no room, stay invisible and give up its object name, or a lookup by name could find it
        // instead of the new row with the same index.
        stack->removeWidget(block);
        block->hide();
        block->setObjectName(QString());
        block->deleteLater();
    }
    m_blocks.clear();
    m_textViews.clear();

    const DocumentTheme& theme = m_environment.documentTheme;
    const std::vector<DocumentMarkdown::Block> blocks = DocumentMarkdown::blocks(m_text);
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        const DocumentMarkdown::Block& block = blocks[index];
        // Made without a parent; row->addWidget in each case below puts it under the holder, which
        // then owns it.
        auto* view = new KestraneAttributedTextView();
        view->setText(inlineText(block.text()));
        connect(view, &KestraneAttributedTextView::linkActivated, this, [this](const QString& link) {
            const QUrl url(link);
            // Only live links reach here, but the check stays where the link leaves.
            if (!KestraneMac::KestraneExternalLink::isAllowed(url))
                return;
            if (m_openLink)
                m_openLink(url);
            else
                KestraneMac::KestraneExternalLink::open(url);
        });

        auto* holder = new QWidget(this);
        holder->setObjectName(QStringLiteral("document.markdown.block.") + QString::number(index));
        // Blocks keep their own height; spare room goes below the stack.
        holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
        auto* row = new QHBoxLayout(holder);
        row->setSpacing(8);
        switch (block.kind()) {
        case DocumentMarkdown::Block::Kind::heading:
            view->setFont(DocumentTextStyle::body(QFont::DemiBold));
            view->setColor(theme.text);
            view->setAccessibleDescription(QStringLiteral("heading"));
            // The gap of 10 sets a heading off from the block above, so a heading at the very top
            // gets none.
            row->setContentsMargins(0, index == 0 ? 0 : 10, 0, 0);
            row->addWidget(view, 1);
            break;
        case DocumentMarkdown::Block::Kind::bullet: {
            view->setFont(DocumentTextStyle::callout());
            view->setColor(block.depth() == 0 ? theme.text : DocumentTheme::withOpacity(theme.text, 0.78));
            // Each level moves the row 18 to the right: depth 2 starts at 36, with the hollow
            // glyph and the fainter text colour.
            row->setContentsMargins(block.depth() * 18, 0, 0, 0);
            auto* glyph = new QLabel(block.depth() == 0 ? QStringLiteral("•") : QStringLiteral("◦"), holder);
            glyph->setObjectName(QStringLiteral("document.markdown.glyph"));
            glyph->setFont(DocumentTextStyle::callout());
            QPalette palette = glyph->palette();
            palette.setColor(QPalette::WindowText, theme.secondary);
            glyph->setPalette(palette);
            // Top alignment keeps the glyph beside the first line when the text wraps.
            row->addWidget(glyph, 0, Qt::AlignTop);
            row->addWidget(view, 1);
            break;
        }
        case DocumentMarkdown::Block::Kind::paragraph:
            view->setFont(DocumentTextStyle::callout());
            view->setColor(theme.text);
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(view, 1);
            break;
        }
        // count() includes the stretch: with one row present it is 2, so the next row goes in at
        // 1, behind that row and before the stretch.
        stack->insertWidget(stack->count() - 1, holder);
        m_blocks.push_back(holder);
        m_textViews.push_back(view);
    }
}

} // namespace KestraneDocumentsViews
