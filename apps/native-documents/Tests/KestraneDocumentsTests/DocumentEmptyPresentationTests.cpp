/*
 * Tests three small pieces of document presentation: the text shown in place of missing content,
 * the equality of focus requests, and the merging of inline photo ids. The message is a function
 * of the role and three flags, checked through a table of combinations. Focus requests and photo
 * ids are plain values, so their tests build them directly and compare.
 */
#include <KestraneDocuments/DocumentModels/DocumentFieldFocus.h>
#include <KestraneDocuments/DocumentPresentation/DocumentEmptyPresentation.h>
#include <KestraneDocuments/DocumentPresentation/DocumentInlinePhotoIDs.h>

#include <gtest/gtest.h>

#include <vector>

using KestraneDocuments::DocumentEmptyPresentation;
using KestraneDocuments::DocumentFieldFocus;
using KestraneDocuments::DocumentRole;

TEST(DocumentEmptyPresentationTests, MessageFollowsRoleProcessingAndFile)
{
    struct Case {
        DocumentRole role;
        bool hasAttachedFile;
        bool processing;
        bool headerOwnsStatus;
        QString message;
    };
    // A null QString equals an empty one, so these rows accept either as "no message".
    const QString none;
    // For the output role, processing outranks an attached file. The header flag silences only the
    // processing text: with processing off, the "no content yet" message stays even when the flag
    // is set.
    const std::vector<Case> cases{
        {DocumentRole::output, false, false, false, QStringLiteral("This document has no content yet.")},
        {DocumentRole::output, false, false, true, QStringLiteral("This document has no content yet.")},
        {DocumentRole::output, true, false, false, QStringLiteral("No notes added to this file yet.")},
        {DocumentRole::output, false, true, false, QStringLiteral("Your summary is on its way.")},
        {DocumentRole::output, true, true, false, QStringLiteral("Your summary is on its way.")},
        {DocumentRole::output, false, true, true, none},
        {DocumentRole::liveNotes, false, false, false, none},
        {DocumentRole::liveNotes, true, true, false, none},
        {DocumentRole::liveNotes, true, false, true, none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DocumentEmptyPresentation::message(c.role, c.hasAttachedFile, c.processing, c.headerOwnsStatus),
                  c.message)
            << int(c.role) << c.hasAttachedFile << c.processing << c.headerOwnsStatus;
    }
}

TEST(DocumentEmptyPresentationTests, FocusRequestsAreEqualOnlyWithAllFourFields)
{
    const QUuid item = QUuid::createUuid();
    const QUuid cell = QUuid::createUuid();
    const QUuid request = QUuid::createUuid();
    // Each unequal row below changes one field of this base. A fresh request id alone makes a
    // difference, so asking again for the same cell counts as a new request.
    const DocumentFieldFocus base{item, cell, request, true};
    struct Case {
        const char* name;
        DocumentFieldFocus other;
        bool equal;
    };
    const std::vector<Case> cases{
        {"same fields", {item, cell, request, true}, true},
        {"new request", {item, cell, QUuid::createUuid(), true}, false},
        {"no cell", {item, std::nullopt, request, true}, false},
        {"other cell", {item, QUuid::createUuid(), request, true}, false},
        {"other item", {QUuid::createUuid(), cell, request, true}, false},
        {"focus only", {item, cell, request, false}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(base == c.other, c.equal) << c.name;
    EXPECT_EQ((DocumentFieldFocus{item, std::nullopt, request, false}),
              (DocumentFieldFocus{item, std::nullopt, request, false}));
}

TEST(DocumentEmptyPresentationTests, InlinePhotoIDsCombineByUnion)
{
    using Key = KestraneDocuments::DocumentInlinePhotoIDs;
    Key::Value value = Key::defaultValue();
    EXPECT_TRUE(value.isEmpty());
    // The second call repeats "a" after the first has stored it; the result must still hold it
    // once, beside "b".
    Key::reduce(value, {QStringLiteral("a")});
    Key::reduce(value, {QStringLiteral("b"), QStringLiteral("a")});
    EXPECT_EQ(value, (Key::Value{QStringLiteral("a"), QStringLiteral("b")}));
}
