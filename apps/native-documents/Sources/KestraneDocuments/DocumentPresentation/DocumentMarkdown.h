#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace KestraneDocuments {

// A note's free text read line by line into headings, bullets (four depths)
// and paragraphs; everything it does not know is a paragraph. Pure.
class DocumentMarkdown {
public:
    class Block {
    public:
        enum class Kind { heading, bullet, paragraph };

        static Block heading(QString text) { return Block(Kind::heading, 0, std::move(text)); }
        static Block bullet(int depth, QString text) { return Block(Kind::bullet, depth, std::move(text)); }
        static Block paragraph(QString text) { return Block(Kind::paragraph, 0, std::move(text)); }

        Kind kind() const { return m_kind; }
        // 0 to 3; 0 for headings and paragraphs.
        int depth() const { return m_depth; }
        const QString& text() const { return m_text; }

        bool operator==(const Block&) const = default;

    private:
        Block(Kind kind, int depth, QString text) : m_kind(kind), m_depth(depth), m_text(std::move(text)) {}
        Kind m_kind;
        int m_depth;
        QString m_text;
    };

    DocumentMarkdown() = delete;

    static std::vector<Block> blocks(const QString& text);
    // Whether the text has any structure: a heading or a bullet.
    static bool hasBlocks(const QString& text);
};

} // namespace KestraneDocuments
