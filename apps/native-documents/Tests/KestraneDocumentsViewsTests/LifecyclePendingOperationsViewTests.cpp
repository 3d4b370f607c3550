/*
 * Checks which held lifecycle requests the pending-operations view lists and what it says about
 * them. A single table drives two static functions, isListed and text, so no widget is built.
 */
#include "LifecycleOutboxSupport.h"

#include <KestraneDocumentsViews/CaptureStatus/LifecyclePendingOperationsView.h>

#include <gtest/gtest.h>

using KestraneDocuments::DocumentFailure;
using KestraneDocuments::PendingCaptureLifecycleOperation;
using KestraneDocumentsViews::LifecyclePendingOperationsView;

TEST(LifecyclePendingOperationsViewTests, ListsHeldRequestsWithTheirFailureText)
{
    // A conflict without needsAttention stays out, so the flag comes first. Offline and retryable
    // stay out even with it, while a request with no failure recorded is listed under the general
    // text.
    const struct {
        bool needsAttention;
        std::optional<DocumentFailure> failure;
        bool listed;
        const char* text;
    } cases[] = {
        {false, DocumentFailure::conflict, false, ""},
        {true, DocumentFailure::offline, false, ""},
        {true, DocumentFailure::retryable, false, ""},
        {true, std::nullopt, true, "This request couldn’t be completed. Your changes remain saved."},
        {true, DocumentFailure::invalid, true, "This request couldn’t be completed. Your changes remain saved."},
        {true, DocumentFailure::unauthorized, true, "Your access has changed. Your unsent changes remain saved on this device."},
        {true, DocumentFailure::notFound, true, "This document is no longer available. Your unsent changes remain saved."},
        {true, DocumentFailure::storage, true, "Saved changes need recovery. They have not been removed."},
    };
    for (const auto& c : cases) {
        PendingCaptureLifecycleOperation operation(KestraneDocumentsTests::attachCommand(QStringLiteral("artifact")));
        operation.needsAttention = c.needsAttention;
        operation.failure = c.failure;
        EXPECT_EQ(LifecyclePendingOperationsView::isListed(operation), c.listed);
        // Text is asked for listed cases alone; the empty strings in the table are placeholders
        // and are not compared.
        if (c.listed) {
            // The table holds typographic apostrophes as UTF-8 bytes, so the conversion has to be
            // fromUtf8.
            EXPECT_EQ(LifecyclePendingOperationsView::text(operation), QString::fromUtf8(c.text));
        }
    }
}
