/*
 * Builds the read-only page of one row's delivery details and opens it in a sheet. The constructor
 * lays the page out once from the delivery and environment it is given and keeps neither, so an
 * open sheet doesn't follow later changes; a newer delivery needs a new sheet. sentAtText turns
 * the delivery's stored time into display text, and its empty result selects the wording for an
 * unknown time. present wraps the page in a frame that deletes itself on closing.
 */
#include <KestraneDocumentsViews/DocumentSubmission/DocumentSentRowView.h>

#include <KestraneDocuments/DocumentSources/DocumentRecordingPresentation.h>

#include <KestraneDocumentsViews/CaptureStatus/CaptureStatusParts.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSourceViewParts.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestranePlatform/LocalizedDateFormatter.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {

namespace Parts = CaptureStatusParts;

// The time zone decides the day as well as the hour: a send at 23:30 UTC reads as the next day in
// a zone two hours ahead.
std::optional<QString> DocumentSentRowView::sentAtText(const KestraneDocuments::DocumentRowDelivery& delivery,
                                                       const QTimeZone& timeZone, const QLocale& locale)
{
    if (!delivery.lastSentAt)
        return std::nullopt;
    const auto date = KestraneDocuments::DocumentRecordingPresentation::date(*delivery.lastSentAt);
    if (!date)
        return std::nullopt;
    return KestranePlatform::LocalizedDateFormatter::shared(locale, timeZone).mediumDateShortTime(*date);
}

DocumentSentRowView::DocumentSentRowView(const DocumentEnvironment& environment,
                                         const KestraneDocuments::DocumentRowDelivery& delivery, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("document.delivery"));
    const DocumentTheme& theme = environment.documentTheme;
    auto* page = new QWidget;
    // A plain QWidget leaves its background unpainted, so the page fills itself with the Window
    // colour set just below.
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, theme.canvas);
    page->setPalette(palette);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);

    auto* sent = new QWidget;
    sent->setObjectName(QStringLiteral("document.delivery.sent"));
    auto* line = new QHBoxLayout(sent);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(new Parts::SymbolView(QStringLiteral("checkmark.circle"), theme.text, 22));
    line->addWidget(Parts::text(QStringLiteral("Sent"), DocumentTextStyle::title2(QFont::DemiBold), theme.text), 1);
    column->addWidget(sent);
    // The destination is optional; without a label no widget is added, so the column leaves no
    // empty gap between "Sent" and the time.
    if (delivery.destinationLabel) {
        auto* destination = Parts::text(*delivery.destinationLabel, DocumentTextStyle::body(), theme.text);
        destination->setObjectName(QStringLiteral("document.delivery.destination"));
        column->addWidget(destination);
    }
    auto* time = new QVBoxLayout;
    time->setSpacing(6);
    time->addWidget(Parts::text(QStringLiteral("Last sent or updated"), DocumentTextStyle::headline(), theme.text));
    // A missing time doesn't cast doubt on the send: the other branch still says that it was
    // confirmed.
    if (const auto text = sentAtText(delivery, environment.documentTimeZone)) {
        auto* at = Parts::text(*text, DocumentTextStyle::body(), theme.text);
        at->setObjectName(QStringLiteral("document.delivery.sent-at"));
        time->addWidget(at);
    } else {
        auto* unknown = Parts::text(QStringLiteral("The send was confirmed. Its time is unavailable."),
                                    DocumentTextStyle::body(), theme.text);
        unknown->setObjectName(QStringLiteral("document.delivery.time-unavailable"));
        time->addWidget(unknown);
    }
    column->addLayout(time);
    // Takes the spare height, so that the text stays at the top of a tall sheet.
    column->addStretch(1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(DocumentSourceViewParts::scrollPage(page));
}

KestraneSheetFrame* DocumentSentRowView::present(const DocumentEnvironment& environment,
                                                 const KestraneDocuments::DocumentRowDelivery& delivery, QWidget* parent)
{
    KestraneSheetFrame::Options options;
    options.size = KestraneSheetSize::halfThenFull;
    options.closeIdentifier = QStringLiteral("document.delivery.close");
    options.environment = environment;
    // The sheet belongs to the top-level window, not to the widget passed in, so it isn't
    // destroyed together with that widget.
    auto* sheet = new KestraneSheetFrame(new DocumentSentRowView(environment, delivery), QStringLiteral("Delivery details"),
                                         std::move(options), parent ? parent->window() : nullptr);
    sheet->setObjectName(QStringLiteral("document.delivery.sheet"));
    // The sheet is deleted once closed, so a caller that keeps the returned pointer must hold it
    // in something that notices, such as a QPointer.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

} // namespace KestraneDocumentsViews
