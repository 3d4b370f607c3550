/*
 * Builds capture guide values in memory, from single items up to a whole snapshot, and the
 * mutations and pending entries that act on them. The item, option and section builders feed the
 * snapshot builder, which nests their results. The mutation builder feeds the note builder, and a
 * finished mutation can be wrapped in a pending entry. Every function returns a new value and
 * keeps no state between calls, so a test can change one result without touching another.
 */
#pragma once

#include <KestraneMac/Models/CaptureGuideMutation.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <string>
#include <vector>

namespace KestraneMacTests {

// Small capture guides for the engine's tests.
inline KestraneMac::CaptureGuideItem captureGuideTestItem(const QString& id,
                                                          KestraneMac::CaptureGuideComponent component = {})
{
    KestraneMac::CaptureGuideItem item;
    item.id = id;
    // The key repeats the id and the title derives from it, so the id "check" gives the title
    // "Item check". The position is not set here; the snapshot builder numbers its items itself.
    item.stableKey = id;
    item.kind = KestraneMac::CaptureGuideItemKind::observed;
    item.origin = QStringLiteral("evaluator");
    item.title = QStringLiteral("Item ") + id;
    item.component = std::move(component);
    return item;
}

inline KestraneMac::CaptureGuideSection captureGuideTestSection(const QString& id, std::vector<KestraneMac::CaptureGuideItem> items,
                                                                const QString& stableKey = {})
{
    KestraneMac::CaptureGuideSection section;
    section.id = id;
    // An omitted or empty key falls back to the id: "s1" serves as its own key, while the notes
    // section has the id "notes" and the key "user-notes".
    section.stableKey = stableKey.isEmpty() ? id : stableKey;
    section.title = QStringLiteral("Section ") + id;
    section.semanticRole = QStringLiteral("observations");
    section.items = std::move(items);
    return section;
}

inline std::vector<KestraneMac::CaptureGuideSelectOption> captureGuideTestOptions(std::initializer_list<const char*> ids)
{
    std::vector<KestraneMac::CaptureGuideSelectOption> options;
    // Each id also yields its label, so "a" is paired with "Label a".
    for (const char* id : ids)
        options.push_back({QString::fromUtf8(id), QStringLiteral("Label ") + QString::fromUtf8(id)});
    return options;
}

// A snapshot at a revision with one section of a checkbox, a single select
// (a, b, c) and a multi select (a, b), plus the user's notes section.
inline KestraneMac::CaptureGuideSnapshot captureGuideTestSnapshot(const QString& captureID, std::int64_t revision)
{
    using namespace KestraneMac;
    CaptureGuideSnapshot s = CaptureGuideSnapshot::placeholder(captureID);
    s.artifactId = QStringLiteral("artifact-1");
    s.revision = revision;
    s.sections.push_back(captureGuideTestSection(
        QStringLiteral("s1"),
        {captureGuideTestItem(QStringLiteral("check"), CaptureGuideComponent::checkbox(false)),
         captureGuideTestItem(QStringLiteral("single"),
                              CaptureGuideComponent::singleSelect(captureGuideTestOptions({"a", "b", "c"}), std::nullopt)),
         captureGuideTestItem(QStringLiteral("multi"), CaptureGuideComponent::multiSelect(captureGuideTestOptions({"a", "b"}), {}))}));
    s.sections.push_back(captureGuideTestSection(QStringLiteral("notes"), {}, QStringLiteral("user-notes")));
    // Replaces the "observations" role that the section builder gives every section.
    s.sections.back().semanticRole = QStringLiteral("notes");
    s.sections.back().position = 1;
    // Numbers the items in list order: check 0, single 1, multi 2. Index 0 is the section "s1"
    // only as long as the placeholder brings no sections of its own.
    for (std::size_t i = 0; i < s.sections[0].items.size(); ++i)
        s.sections[0].items[i].position = static_cast<std::int64_t>(i);
    return s;
}

inline KestraneMac::CaptureGuideMutation captureGuideTestMutation(const QString& operationID, const QString& captureID,
                                                                  KestraneMac::CaptureGuideMutationAction action,
                                                                  std::optional<QString> itemID = std::nullopt)
{
    KestraneMac::CaptureGuideMutation m;
    m.operationId = operationID;
    m.captureId = captureID;
    m.action = action;
    m.itemId = std::move(itemID);
    return m;
}

inline KestraneMac::CaptureGuideMutation captureGuideTestNote(const QString& operationID, const QString& captureID,
                                                              const QString& noteID, const QString& text)
{
    // No item id is passed, so a note names only its own client id and text.
    auto m = captureGuideTestMutation(operationID, captureID, KestraneMac::CaptureGuideMutationAction::note);
    m.clientNoteId = noteID;
    m.text = text;
    return m;
}

inline KestraneMac::CaptureGuidePendingMutation captureGuideTestEntry(KestraneMac::CaptureGuideMutation mutation,
                                                                      KestraneMac::CaptureGuidePendingState state = KestraneMac::CaptureGuidePendingState::pending,
                                                                      std::optional<KestraneMac::CaptureGuideFailureClass> failure = std::nullopt)
{
    KestraneMac::CaptureGuidePendingMutation entry;
    entry.mutation = std::move(mutation);
    // State and failure class are set independently; a caller that wants a failed entry with a
    // class has to pass both.
    entry.state = state;
    entry.failureClass = failure;
    // A fixed time keeps entries independent of the clock, but it is the same for all of them, so
    // it cannot tell which came first.
    entry.createdAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    return entry;
}

} // namespace KestraneMacTests
