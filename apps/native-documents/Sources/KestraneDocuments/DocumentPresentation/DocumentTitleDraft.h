#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace KestraneDocuments {

// A rename in progress whose owner sits outside the view that edits it.
struct DocumentTitleDraft {
    QString original;
    QString text;

    explicit DocumentTitleDraft(QString title)
        : original(title)
        , text(std::move(title))
    {
    }

    // The title a finished rename stores: the normalised text, none when it
    // is empty or normalises to the original.
    std::optional<QString> renamed() const;

    bool operator==(const DocumentTitleDraft&) const = default;
};

// A one-shot request to the document workspace; every command is new, even
// for the same action.
struct DocumentReviewCommand {
    enum class Action { sources, export_, configureDestinations };

    QUuid id;
    Action action;

    explicit DocumentReviewCommand(Action action)
        : id(QUuid::createUuid())
        , action(action)
    {
    }

    bool operator==(const DocumentReviewCommand&) const = default;
};

} // namespace KestraneDocuments
