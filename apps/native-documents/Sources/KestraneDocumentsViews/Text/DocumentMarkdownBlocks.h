#pragma once

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QUrl>
#include <QWidget>

#include <functional>

class QTextDocumentFragment;

namespace KestraneMac {
class KestraneAttributedTextView;
}

namespace KestraneDocumentsViews {

// A note's text drawn as its blocks: headings, indented bullets and
// paragraphs, each with inline styling. Note texts come from users and
// outside systems: HTML in them shows as text, and only web and mail links
// are live (handed to openLink); any other link is plain text.
class DocumentMarkdownBlocks final : public QWidget {
    Q_OBJECT

public:
    // openLink: none opens allowed links on the desktop.
    DocumentMarkdownBlocks(const DocumentEnvironment& environment, const QString& text,
                           std::function<void(const QUrl&)> openLink = {}, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);

    // The block widgets in order ("document.markdown.block.<index>") and the
    // text view of each.
    QWidget* blockWidget(int index) const;
    KestraneMac::KestraneAttributedTextView* textView(int index) const;
    int blockCount() const { return int(m_blocks.size()); }

    // The inline styling of one block, with links other than web and mail
    // turned to plain text.
    static QTextDocumentFragment inlineText(const QString& text);
    // A text without blocks, line by line with the same inline styling: line
    // breaks stay, and a line the conversion would turn into a block of its
    // own (a rule, a list item, a quote) reads as it was typed.
    static QTextDocumentFragment lineText(const QString& text);

private:
    void rebuild();

    DocumentEnvironment m_environment;
    QString m_text;
    std::function<void(const QUrl&)> m_openLink;
    std::vector<QWidget*> m_blocks;
    std::vector<KestraneMac::KestraneAttributedTextView*> m_textViews;
};

} // namespace KestraneDocumentsViews
