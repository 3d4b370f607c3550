/*
 * Shows the evidence that the shared inspector state points at, or a prompt when there is none.
 * Nearly all the work is in refresh(), which reads the target, switches between prompt and scroll
 * area, and keeps at most one evidence view, audio or photo. It runs at the end of the constructor
 * and again when the target, the capture or the media URLs change. The setters store their new
 * value before calling it, because it reads the members and takes no arguments.
 */
#include <KestraneMac/Views/CaptureGuide/CaptureGuideInspectorPane.h>

#include <KestraneDesignSystem/KestraneAccessibility.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneTextLabel.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideInspectorState.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideSourceViews.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace KestraneMac {

CaptureGuideInspectorPane::CaptureGuideInspectorPane(CaptureGuideViewEnvironment environment, QString captureID,
                                                     CaptureGuideInspectorState* state, std::function<void()> onClose,
                                                     std::optional<int> width, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_captureID(std::move(captureID))
    , m_state(state)
    , m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("captureGuideInspector"));
    // Without a width the pane's size is left to the layout that holds it.
    if (width)
        setFixedWidth(*width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    QFont titleFont = KestraneFont::system(10, QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    m_title = ScreenParts::wrappedLabel({}, titleFont, KestraneColor::textSecondary(), QStringLiteral("captureGuideInspector.title"), this);
    header->addWidget(m_title);
    header->addStretch(1);
    auto* close = new QPushButton(this);
    close->setObjectName(QStringLiteral("captureGuideInspector.close"));
    close->setIcon(KestraneSymbol::icon(QStringLiteral("xmark")));
    close->setIconSize({11, 11});
    close->setFlat(true);
    close->setFixedSize(24, 24);
    close->setToolTip(QStringLiteral("Close inspector (Esc)"));
    close->setAccessibleName(QStringLiteral("Close inspector"));
    connect(close, &QPushButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    header->addWidget(close);
    column->addLayout(header);

    m_prompt = new KestraneTextLabel(QStringLiteral("Select a source chip or photo to inspect it here."), this);
    m_prompt->setObjectName(QStringLiteral("captureGuideInspector.prompt"));
    m_prompt->setFont(KestraneFont::system(12));
    m_prompt->setColor(KestraneColor::textSecondary());
    column->addWidget(m_prompt);
    // This empty widget takes the spare height below the prompt while the scroll area is hidden,
    // which keeps the prompt at the top. refresh() hides it together with the prompt, so that it
    // does not compete with the scroll area for height.
    m_promptSpace = new QWidget(this);
    m_promptSpace->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    column->addWidget(m_promptSpace);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("captureGuideInspector.scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(16);
    m_itemTitle = new KestraneTextLabel({}, content);
    m_itemTitle->setObjectName(QStringLiteral("captureGuideInspector.itemTitle"));
    m_itemTitle->setFont(KestraneFont::system(13, QFont::DemiBold));
    m_itemTitle->setColor(KestraneColor::textHeading());
    contentColumn->addWidget(m_itemTitle);
    // The slot is empty until refresh() adds an audio or photo view. Having a layout of its own
    // keeps that view between the item title and the source count, however often it is recreated.
    m_evidenceSlot = new QVBoxLayout;
    m_evidenceSlot->setContentsMargins(0, 0, 0, 0);
    contentColumn->addLayout(m_evidenceSlot);
    m_fallback = new QWidget(content);
    m_fallback->setObjectName(QStringLiteral("captureGuideInspector.fallback"));
    m_fallback->setProperty("symbolName", QStringLiteral("doc"));
    auto* fallback = new QHBoxLayout(m_fallback);
    fallback->setContentsMargins(0, 0, 0, 0);
    fallback->setSpacing(6);
    auto* doc = new QLabel(m_fallback);
    doc->setPixmap(QPixmap::fromImage(KestraneSymbol::image(QStringLiteral("doc"), 12, KestraneColor::textSecondary())));
    KestraneAccessibility::hide(doc);
    fallback->addWidget(doc);
    m_fallbackText = ScreenParts::wrappedLabel({}, KestraneFont::system(12), KestraneColor::textSecondary(),
                                    QStringLiteral("captureGuideInspector.fallbackText"), m_fallback);
    fallback->addWidget(m_fallbackText, 1);
    contentColumn->addWidget(m_fallback);
    m_sourceCount = ScreenParts::wrappedLabel({}, KestraneFont::system(11), KestraneColor::textSecondary(),
                                   QStringLiteral("captureGuideInspector.sourceCount"), content);
    contentColumn->addWidget(m_sourceCount);
    // The stretch takes up the rest of the height, so content shorter than the viewport stays at
    // the top.
    contentColumn->addStretch(1);
    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);

    if (m_state)
        connect(m_state, &CaptureGuideInspectorState::targetChanged, this, &CaptureGuideInspectorPane::refresh);
    // This has to come last, since refresh() uses the labels, the scroll area and its content
    // without checking that they exist. With a null state it leaves the pane on the prompt.
    refresh();
}

// Both views are deleted and not reused because they get the capture id only through their
// constructors; setEvidence() does not pass it on. If they stayed, a target of the same kind would
// keep showing in a view made for the old capture. The pointers are cleared before refresh(),
// which tests them to choose between reuse and creation.
void CaptureGuideInspectorPane::setCaptureID(const QString& captureID)
{
    if (captureID == m_captureID)
        return;
    m_captureID = captureID;
    delete m_audio;
    m_audio = nullptr;
    delete m_photo;
    m_photo = nullptr;
    refresh();
}

// A URL that arrives after its photo was picked still reaches the open view, because refresh()
// looks it up again and passes it to setEvidence().
void CaptureGuideInspectorPane::setMediaURLs(const std::map<QString, QUrl>& urls)
{
    if (urls == m_mediaURLs)
        return;
    m_mediaURLs = urls;
    refresh();
}

// A missing state and an empty target give the same neutral heading. refresh() compares the
// returned text to pick the accessible name, so a change of wording here must be made there too.
QString CaptureGuideInspectorPane::title() const
{
    if (!m_state || !m_state->target())
        return QStringLiteral("INSPECTOR");
    return m_state->target()->evidence.sourceKind == QStringLiteral("transcript") ? QStringLiteral("AUDIO SOURCE")
                                                                                  : QStringLiteral("PHOTO");
}

void CaptureGuideInspectorPane::refresh()
{
    const QString shownTitle = title();
    m_title->setText(shownTitle);
    setAccessibleName(shownTitle == QStringLiteral("INSPECTOR")      ? QStringLiteral("Inspector")
                      : shownTitle == QStringLiteral("AUDIO SOURCE") ? QStringLiteral("Audio Source")
                                                                     : QStringLiteral("Photo"));
    // target is a copy, so the evidence reference taken from it below stays valid until the
    // function ends, even if the state changes meanwhile.
    const auto target = m_state ? m_state->target() : std::nullopt;
    m_prompt->setVisible(!target);
    m_promptSpace->setVisible(!target);
    m_scroll->setVisible(target.has_value());
    if (!target) {
        delete m_audio;
        m_audio = nullptr;
        delete m_photo;
        m_photo = nullptr;
        return;
    }
    m_itemTitle->setText(target->item.title);
    const CaptureGuideEvidence& evidence = target->evidence;
    // The source kind is tested before the media type, so the two flags are never both true: a
    // "transcript" source with media type "photo" counts as audio. When both are false, the
    // fallback line is shown.
    const bool audio = evidence.sourceKind == QStringLiteral("transcript");
    const bool photo = !audio && evidence.mediaType == QStringLiteral("photo");
    // A view of the wrong kind goes before a new one is made, so the slot never holds two.
    // Deleting a widget also takes it out of its layout. A view of the right kind survives and
    // only gets the new evidence.
    if (!audio) {
        delete m_audio;
        m_audio = nullptr;
    }
    if (!photo) {
        delete m_photo;
        m_photo = nullptr;
    }
    QWidget* scrollContent = m_scroll->widget();
    if (audio) {
        if (m_audio)
            m_audio->setEvidence(evidence);
        else {
            m_audio = new CaptureGuideAudioSourceView(m_environment, m_captureID, evidence, scrollContent);
            m_evidenceSlot->addWidget(m_audio);
            m_audio->show();
        }
    } else if (photo) {
        // The URL stays empty when the map has no entry for this source id, and the photo view is
        // then created or updated without one.
        std::optional<QUrl> url;
        if (auto found = m_mediaURLs.find(evidence.sourceId); found != m_mediaURLs.end())
            url = found->second;
        if (m_photo)
            m_photo->setEvidence(evidence, url);
        else {
            m_photo = new CaptureGuidePhotoSourceView(m_environment, m_captureID, evidence, url, scrollContent);
            m_evidenceSlot->addWidget(m_photo);
            m_photo->show();
        }
    }
    m_fallback->setVisible(!audio && !photo);
    m_fallbackText->setText(evidence.mediaType == QStringLiteral("video") ? QStringLiteral("Video source") : QStringLiteral("Source"));
    // The line is hidden for counts of 0 and 1, so the plural wording fits whenever it is visible:
    // two pieces of evidence give "2 sources are linked to this note."
    const auto count = target->item.evidence.size();
    m_sourceCount->setVisible(count >= 2);
    m_sourceCount->setText(QString::number(count) + QStringLiteral(" sources are linked to this note."));
}

// Escape is accepted even without a close callback, so it does not travel on to the parent widget.
// Other keys go to the base class, which lets them pass up.
void CaptureGuideInspectorPane::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (m_onClose)
            m_onClose();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The tint has an opacity of 0.45, so the background behind the pane shows through and affects the
// final colour.
void CaptureGuideInspectorPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), KestraneColor::withOpacity(KestraneColor::surfaceInset(), 0.45));
}

} // namespace KestraneMac
