#pragma once

#include "KestraneMarkdownBlock.h"
#include "KestranePersonLinker.h"

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace KestraneMac {

class KestraneAttributedTextView;

// Markdown text the service wrote (a note's summary, a document section) as a
// column of blocks, with the note's people linked by name. A tapped person
// link opens the person through the host; web and mail links open on the
// desktop; code blocks show their text as typed and link no one.
class KestraneMarkdownText final : public QWidget {
    Q_OBJECT

public:
    // onOpenPerson receives the index in people of the person tapped; none
    // leaves person links drawn but inert.
    KestraneMarkdownText(const QString& content, const QList<KestranePersonReference>& people,
                         std::function<void(qsizetype personIndex)> onOpenPerson, QWidget* parent = nullptr);

    // For records of people (personId, name): the host receives the record.
    template <typename Person>
    static KestraneMarkdownText* create(const QString& content, const QList<Person>& people,
                                        std::function<void(const Person&)> onOpenPerson, QWidget* parent = nullptr)
    {
        std::function<void(qsizetype)> open;
        if (onOpenPerson)
            open = [people, onOpenPerson](qsizetype index) { onOpenPerson(people.at(index)); };
        return new KestraneMarkdownText(content, KestranePersonLinker::references(people), std::move(open), parent);
    }

    QString content() const { return m_content; }
    void setContent(const QString& content);
    void setPeople(const QList<KestranePersonReference>& people, std::function<void(qsizetype)> onOpenPerson);

    // The blocks shown, with person links, and the widget of each.
    const QList<KestraneMarkdownBlock>& blocks() const { return m_blocks; }
    QWidget* blockWidget(qsizetype index) const;
    // The text view of a block (none for gaps).
    KestraneAttributedTextView* textView(qsizetype index) const;

    // Blocks with person links, as the view derives them.
    static QList<KestraneMarkdownBlock> linkedBlocks(const QString& content,
                                                      const QList<KestranePersonReference>& people);

private:
    void rebuild();
    QWidget* blockView(const KestraneMarkdownBlock& block);
    KestraneAttributedTextView* makeTextView(const QTextDocumentFragment& text);

    QString m_content;
    QList<KestranePersonReference> m_people;
    std::function<void(qsizetype)> m_onOpenPerson;
    QList<KestraneMarkdownBlock> m_blocks;
    QList<QWidget*> m_blockWidgets;
    QList<KestraneAttributedTextView*> m_textViews;
    QVBoxLayout* m_layout;
};

// Plain text (no markdown) with the people's names linked; it sets no font,
// colour or spacing of its own.
class KestraneLinkedPeopleText final : public QWidget {
    Q_OBJECT

public:
    KestraneLinkedPeopleText(const QString& content, const QList<KestranePersonReference>& people,
                             std::function<void(qsizetype personIndex)> onOpenPerson, QWidget* parent = nullptr);

    template <typename Person>
    static KestraneLinkedPeopleText* create(const QString& content, const QList<Person>& people,
                                            std::function<void(const Person&)> onOpenPerson,
                                            QWidget* parent = nullptr)
    {
        return new KestraneLinkedPeopleText(
            content, KestranePersonLinker::references(people),
            [people, onOpenPerson](qsizetype index) { onOpenPerson(people.at(index)); }, parent);
    }

    KestraneAttributedTextView* textView() const { return m_view; }

private:
    KestraneAttributedTextView* m_view;
};

} // namespace KestraneMac
