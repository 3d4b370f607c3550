/*
 * Checks the text and selection rules behind the display of evidence, and the clean-up of an
 * edited document title. Evidence values come from one helper that fills in only kind, status,
 * media type and title; tests add the locator or artifact fields a rule depends on. Most checks
 * are tables of input and expected result, covering time stamps, labels with their symbols, the
 * sources listed for an item, and renaming.
 */
#include "DocumentAttachmentTestSupport.h"

#include <KestraneDocuments/DocumentEvidence/DocumentEvidencePresentation.h>
#include <KestraneDocuments/DocumentPresentation/DocumentTitleDraft.h>

#include <gtest/gtest.h>

namespace {

using namespace KestraneDocuments;

// The ids are random, so two results of the same kind are never equal and the list comparisons
// below can tell them apart. Snapshot id, artifact id and start time stay unset unless a test adds
// them.
DocumentEvidence evidenceOf(DocumentSourceKind kind, DocumentEvidenceStatus status = DocumentEvidenceStatus::available,
                            std::optional<QString> mediaType = std::nullopt, std::optional<QString> title = std::nullopt)
{
    DocumentEvidence evidence;
    evidence.id = QUuid::createUuid();
    evidence.locator.sourceKind = kind;
    evidence.locator.sourceId = QUuid::createUuid();
    evidence.status = status;
    evidence.mediaType = std::move(mediaType);
    evidence.sourceTitle = std::move(title);
    return evidence;
}

} // namespace

TEST(DocumentEvidencePresentation, Timestamps)
{
    // Times are cut down to whole seconds: 61'500 ms is 61 s and reads 1:01. Minutes run on past
    // an hour, so 3'723'000 ms, or 3723 s, reads 62:03. Negative times show as zero.
    const std::vector<std::pair<std::int64_t, const char*>> cases{
        {-5, "0:00"}, {-1, "0:00"}, {0, "0:00"}, {59'999, "0:59"}, {61'500, "1:01"}, {600'000, "10:00"}, {3'723'000, "62:03"}};
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(DocumentEvidencePresentation::timestamp(ms), text) << ms;
}

TEST(DocumentEvidencePresentation, LabelsAndSymbols)
{
    using K = DocumentSourceKind;
    using S = DocumentEvidenceStatus;
    // With a start time a transcript is labelled by its position, here 125 s or 2:05; without one
    // it is plain "Recording".
    DocumentEvidence at = evidenceOf(K::transcript, S::superseded);
    at.locator.startMs = 125'000;
    struct Case {
        DocumentEvidence evidence;
        const char* label;
        const char* symbol;
    };
    // An unavailable source replaces both label and symbol, while processing and superseded only
    // add a suffix. Media types are matched with their case, so "Photo" falls back to "Media". A
    // title that is present but empty is still used, giving an empty label and not "Linked
    // document".
    const std::vector<Case> cases{
        {at, "From 2:05 · earlier revision", "play.fill"},
        {evidenceOf(K::transcript, S::unavailable), "Source unavailable", "exclamationmark.circle"},
        {evidenceOf(K::transcript), "Recording", "play.fill"},
        {evidenceOf(K::media, S::processing, QStringLiteral("photo")), "Photo · processing", "photo"},
        {evidenceOf(K::media, S::available, QStringLiteral("video")), "Video", "video"},
        {evidenceOf(K::media, S::available, QStringLiteral("audio")), "Audio", "play.fill"},
        {evidenceOf(K::media, S::available, QStringLiteral("file")), "File", "doc.text"},
        {evidenceOf(K::media, S::available, QStringLiteral("Photo")), "Media", "doc.text"},
        {evidenceOf(K::media), "Media", "doc.text"},
        {evidenceOf(K::artifactSnapshot), "Linked document", "doc.text"},
        {evidenceOf(K::artifactSnapshot, S::available, std::nullopt, QString()), "", "doc.text"},
        {evidenceOf(K::externalToolResult), "External source", "doc.text"},
        {evidenceOf(K::externalToolResult, S::processing, std::nullopt, QStringLiteral("Ledger")), "Ledger · processing",
         "doc.text"},
    };
    for (const Case& c : cases) {
        // The expected labels contain a middle dot, which is outside ASCII, so they are decoded as
        // UTF-8.
        EXPECT_EQ(DocumentEvidencePresentation::label(c.evidence), QString::fromUtf8(c.label)) << c.label;
        EXPECT_EQ(DocumentEvidencePresentation::symbol(c.evidence), c.symbol) << c.label;
    }
}

TEST(DocumentEvidencePresentation, ItemSourcesLeaveOutTheDocumentsOwnMaterial)
{
    using K = DocumentSourceKind;
    const DocumentSnapshot reference = KestraneDocumentsTests::photoSnapshot({}, QStringLiteral("art-1"));
    // Recordings and media without an artifact or snapshot id count as the document's own material
    // and are left out.
    DocumentEvidence ownRecording = evidenceOf(K::transcript);
    DocumentEvidence otherRecording = evidenceOf(K::transcript);
    otherRecording.sourceArtifactId = QStringLiteral("art-2");
    DocumentEvidence sameArtifact = evidenceOf(K::artifactSnapshot);
    sameArtifact.sourceArtifactId = QStringLiteral("art-1");
    DocumentEvidence ownMedia = evidenceOf(K::media);
    DocumentEvidence snapshotMedia = evidenceOf(K::media);
    // The snapshot id alone turns media into a source worth listing.
    snapshotMedia.locator.snapshotId = QUuid::createUuid();
    const DocumentEvidence linked = evidenceOf(K::artifactSnapshot);
    DocumentEvidence external = evidenceOf(K::externalToolResult);
    // Carries the document's own artifact id and is kept all the same; that match leaves out the
    // linked document above but not an external result.
    external.sourceArtifactId = QStringLiteral("art-1");
    const std::vector<DocumentEvidence> all{ownRecording, otherRecording, sameArtifact, ownMedia, snapshotMedia, linked, external};
    // The sources that remain keep their order from the input.
    EXPECT_EQ(DocumentEvidencePresentation::itemSources(all, reference),
              (std::vector<DocumentEvidence>{otherRecording, snapshotMedia, linked, external}));
    // With no document to compare against, the list is empty, not unfiltered.
    EXPECT_TRUE(DocumentEvidencePresentation::itemSources(all, std::nullopt).empty());
    EXPECT_TRUE(DocumentEvidencePresentation::itemSources({ownRecording, ownMedia}, reference).empty());
}

TEST(DocumentTitleDraft, RenamedNormalisesAndComparesWithTheOriginal)
{
    const QString long600 = QString(600, QLatin1Char('x'));
    struct Case {
        QString original;
        QString text;
        std::optional<QString> renamed;
    };
    // Line breaks and runs of spaces become one space and the ends are trimmed before the
    // comparison; a blank or unchanged title means no rename. Titles are cut to 512 characters. In
    // the last row 511 letters, a space and "z" make 513, the cut leaves the space at the end, and
    // it is trimmed again to 511.
    const std::vector<Case> cases{
        {QStringLiteral("Site walk"), QStringLiteral("Site walk"), std::nullopt},
        {QStringLiteral("Site walk"), QStringLiteral("  Site\n\n   walk "), std::nullopt},
        {QStringLiteral("Site walk"), QStringLiteral("Site walk "), std::nullopt},
        {QStringLiteral("Site walk"), QStringLiteral("   "), std::nullopt},
        {QStringLiteral("Site walk"), QStringLiteral(" Handover"), QStringLiteral("Handover")},
        {QStringLiteral("Site walk"), QStringLiteral("Roof\n  and   walls"), QStringLiteral("Roof and walls")},
        {QStringLiteral("Site walk"), long600, QString(512, QLatin1Char('x'))},
        {QStringLiteral("a"), QString(511, QLatin1Char('y')) + QStringLiteral(" z"), QString(511, QLatin1Char('y'))},
    };
    for (const Case& c : cases) {
        DocumentTitleDraft draft(c.original);
        EXPECT_EQ(draft.text, c.original);
        draft.text = c.text;
        EXPECT_EQ(draft.renamed(), c.renamed) << c.text.toStdString();
    }
    // Two commands with the same action are still different, so asking for the same thing twice
    // can be noticed as a change.
    EXPECT_NE(DocumentReviewCommand(DocumentReviewCommand::Action::sources),
              DocumentReviewCommand(DocumentReviewCommand::Action::sources));
}
