#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTextDocumentFragment>

#include <optional>
#include <utility>

namespace KestraneMac {

// One block of markdown text as the service writes it (headings, paragraphs,
// list items, quotes, code, gaps). The block structure comes from a small
// line-based parser; only the inline styling inside a block is left to Qt's
// markdown support.
struct KestraneMarkdownBlock {
    class Kind {
    public:
        enum class Case { heading, orderedListItem, paragraph, unorderedListItem, blockquote, code, spacing };

        static Kind heading(int level) { return Kind(Case::heading, level, {}); }
        static Kind orderedListItem(const QString& marker) { return Kind(Case::orderedListItem, 0, marker); }
        static Kind paragraph() { return Kind(Case::paragraph, 0, {}); }
        static Kind unorderedListItem() { return Kind(Case::unorderedListItem, 0, {}); }
        static Kind blockquote() { return Kind(Case::blockquote, 0, {}); }
        static Kind code() { return Kind(Case::code, 0, {}); }
        static Kind spacing() { return Kind(Case::spacing, 0, {}); }

        Case kind() const { return m_case; }
        int level() const { return m_level; }
        QString marker() const { return m_marker; }

        bool operator==(const Kind&) const = default;

    private:
        Kind(Case kind, int level, QString marker) : m_case(kind), m_level(level), m_marker(std::move(marker)) {}
        Case m_case;
        int m_level;
        QString m_marker;
    };

    // Index of the line where the block begins; unique within one parse.
    int id = 0;
    Kind kind = Kind::paragraph();
    // The block's text without its markdown marker.
    QString source;
    // The source with its inline styling.
    QTextDocumentFragment attributedText;

    // The blocks of a markdown text, in order. Line feeds, carriage returns
    // and their pairs all end a line.
    static QList<KestraneMarkdownBlock> parse(const QString& markdown);

    // The inline styling of one block's source. A picture it names shows as
    // its description: the text never reads an image from disk.
    static QTextDocumentFragment attributed(const QString& source);

    // The line tests. Each skips any indentation (spaces and tabs) first.
    static std::optional<std::pair<int, QString>> heading(QStringView line);
    static std::optional<QString> unorderedListContent(QStringView line);
    // The marker (numerals and delimiter, as written) and the content.
    static std::optional<std::pair<QString, QString>> orderedListContent(QStringView line);
    static std::optional<QString> blockquoteContent(QStringView line);
    // A short unpunctuated line that introduces a list.
    static bool isPlainTextTopicHeading(const QString& line, qsizetype index, const QStringList& lines);
};

} // namespace KestraneMac
