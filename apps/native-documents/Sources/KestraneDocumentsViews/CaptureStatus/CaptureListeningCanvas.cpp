/*
 * Builds a centred column of mark, title, fixed line and quiet button, and keeps the mark and
 * title in step with a recording flag. The constructor lays everything out once with the theme it
 * is given; after that only setRecording() changes what is seen. Pressing the button runs the
 * callback handed in at construction, so what happens next is up to the owner.
 */
#include <KestraneDocumentsViews/CaptureStatus/CaptureListeningCanvas.h>

#include <KestraneDocumentsViews/CaptureStatus/CaptureStatusParts.h>
#include <KestraneDocumentsViews/CaptureStatus/CaptureTaskMark.h>
#include <KestraneDocumentsViews/SheetKit/DocumentButtonStyles.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>

#include <QLabel>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {

namespace {

// The constructor and setRecording() both take the title from here, so the first and later
// wordings can't drift apart.
QString listeningCanvasTitle(bool recording)
{
    return recording ? QStringLiteral("Start talking. We\u2019re listening.") : QStringLiteral("Ready when you are.");
}

} // namespace

CaptureListeningCanvas::CaptureListeningCanvas(const DocumentEnvironment& environment, bool recording,
                                               std::function<void()> reveal, QWidget* parent)
    : QWidget(parent)
    , m_recording(recording)
    , m_reveal(std::move(reveal))
{
    setObjectName(QStringLiteral("capture.listening-canvas"));
    const DocumentTheme& theme = environment.documentTheme;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    // Two flexible spaces that never shrink below 24.
    column->addSpacing(24 - 16);
    column->addStretch(1);
    m_mark = new CaptureTaskMark(recording, this);
    m_mark->setFixedSize(72, 72);
    column->addWidget(m_mark, 0, Qt::AlignHCenter);
    m_title = CaptureStatusParts::text(listeningCanvasTitle(recording), DocumentTextStyle::title3(QFont::DemiBold),
                                       theme.text, this);
    m_title->setObjectName(QStringLiteral("capture.listening-title"));
    m_title->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_title);
    m_line = CaptureStatusParts::text(QStringLiteral("Your document will take shape here."), DocumentTextStyle::body(),
                                      theme.secondary, this);
    m_line->setObjectName(QStringLiteral("capture.listening-line"));
    m_line->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_line);
    m_viewDocument = new DocumentQuietButton(QStringLiteral("View document"), this);
    m_viewDocument->setObjectName(QStringLiteral("capture.view-document"));
    DocumentTheme::install(m_viewDocument, theme);
    // The callback may be empty, and calling an empty std::function throws, hence the test before
    // the call.
    connect(m_viewDocument, &QPushButton::clicked, this, [this] {
        if (m_reveal)
            m_reveal();
    });
    column->addWidget(m_viewDocument, 0, Qt::AlignHCenter);
    column->addStretch(1);
    column->addSpacing(24 - 16);
}

void CaptureListeningCanvas::setRecording(bool recording)
{
    // An unchanged value returns early, so repeated updates from the owner don't touch the
    // animation or the title.
    if (m_recording == recording)
        return;
    m_recording = recording;
    m_mark->setAnimating(recording);
    m_title->setText(listeningCanvasTitle(recording));
}

} // namespace KestraneDocumentsViews
