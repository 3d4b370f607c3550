/*
 * Builds the widgets for one timeline entry and keeps them in step with newer versions of it. The
 * constructor and setEntry() both lead to build(), which fills the row by kind and records the
 * body, the text label and the button in members that stay null when a kind has no such part.
 * fitBody() and updateContinue() rely on those nulls. Width is recomputed after a build, a text
 * change or a resize, and the button follows the model's streaming state.
 */
#include <KestraneMac/Views/Assistant/AssistantEntryView.h>

#include <KestraneMac/App/AssistantModel.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneMac/Views/Assistant/AssistantViewParts.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace KestraneMac {

using Kind = AssistantTimelineEntry::Kind;

AssistantEntryView::AssistantEntryView(AssistantTimelineEntry entry, AssistantModel& model, QWidget* parent)
    : QWidget(parent), m_entry(std::move(entry)), m_model(&model)
{
    setObjectName(QStringLiteral("assistantEntry"));
    setProperty("timelineEntryID", m_entry.id);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    build();
    // Connected once for the life of the view, whatever kind it shows, so a later rebuild into a
    // notice needs no new connection.
    connect(&model, &AssistantModel::isStreamingChanged, this, &AssistantEntryView::updateContinue);
}

void AssistantEntryView::setEntry(AssistantTimelineEntry entry)
{
    // Equal entries return early, so repeated updates cost no relayout.
    if (entry == m_entry)
        return;
    const bool sameShape = entry.kind == m_entry.kind;
    m_entry = std::move(entry);
    setProperty("timelineEntryID", m_entry.id);
    // With the kind unchanged, only the label's text and the body's width are touched and the
    // widgets stay. A tool entry has no label, so it falls through to build(), which hides it
    // again.
    if (sameShape && m_text) {
        m_text->setText(m_entry.text);
        fitBody();
        return;
    }
    ScreenParts::clear(layout());
    // These must be null before build() runs: fitBody() and updateContinue() test them, and the
    // tool case returns without setting them.
    m_body = nullptr;
    m_text = nullptr;
    m_continue = nullptr;
    build();
}

void AssistantEntryView::build()
{
    auto* row = static_cast<QHBoxLayout*>(layout());
    // The label starts without a parent; each case below must hand it to its card or notice.
    const auto bodyText = [this](const QFont& font, const QColor& color) {
        QLabel* text = ScreenParts::label(m_entry.text, font, color, QStringLiteral("assistantEntryText"), nullptr);
        text->setWordWrap(true);
        return text;
    };
    switch (m_entry.kind) {
    case Kind::tool:
        setVisible(false);
        return;
    case Kind::user:
    case Kind::assistant: {
        const bool user = m_entry.kind == Kind::user;
        m_text = bodyText(KestraneFont::system(15), KestraneColor::textPrimary());
        m_text->setContentsMargins(16, 16, 16, 16);
        if (!user) {
            // Answers can be selected and copied; questions cannot.
            m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            m_text->setCursor(Qt::IBeamCursor);
        }
        auto* card = new KestraneCard(m_text, 0, 1, this);
        card->setObjectName(user ? QStringLiteral("assistantUserMessage") : QStringLiteral("assistantAnswer"));
        card->setMaximumWidth(user ? 560 : 620);
        card->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        m_body = card;
        // The stretch goes before the card for a question and after it for an answer, which pushes
        // them to opposite sides.
        if (user)
            row->addStretch(1);
        row->addWidget(card);
        if (!user)
            row->addStretch(1);
        break;
    }
    case Kind::continuation: {
        auto* notice = new AssistantViewParts::RoundedFill(KestraneColor::successBackground(), 14, this);
        notice->setObjectName(QStringLiteral("assistantContinuation"));
        notice->setMaximumWidth(620);
        auto* column = new QVBoxLayout(notice);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);
        auto* heading = new QHBoxLayout;
        heading->setSpacing(6);
        heading->addWidget(ScreenParts::symbol(QStringLiteral("arrow.forward.circle.fill"), 14,
                                               KestraneColor::textPrimary(), notice));
        heading->addWidget(ScreenParts::label(QStringLiteral("Ready to continue"),
                                              KestraneFont::system(14, QFont::DemiBold), KestraneColor::textPrimary(),
                                              QStringLiteral("assistantContinuationTitle"), notice));
        heading->addStretch(1);
        column->addLayout(heading);
        m_text = bodyText(KestraneFont::system(14), KestraneColor::textSecondary());
        m_text->setParent(notice);
        column->addWidget(m_text);
        m_continue = new QPushButton(QStringLiteral("Continue"), notice);
        m_continue->setObjectName(QStringLiteral("assistantContinueButton"));
        KestranePrimaryButtonStyle::apply(m_continue, {false, KestranePrimaryButtonStyle::Tone::brand, true});
        // The handler reads m_entry when clicked, so it continues the newest entry passed to
        // setEntry(), not the one the button was built with.
        connect(m_continue, &QPushButton::clicked, this, [this] {
            if (m_model)
                AssistantViewParts::launch(m_model->continueRun(m_entry));
        });
        auto* buttonRow = new QHBoxLayout;
        buttonRow->addWidget(m_continue);
        buttonRow->addStretch(1);
        column->addLayout(buttonRow);
        m_body = notice;
        row->addWidget(notice);
        row->addStretch(1);
        updateContinue();
        break;
    }
    }
    // Undoes the hiding done for a tool entry when this view later receives another kind.
    setVisible(true);
    fitBody();
}

void AssistantEntryView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitBody();
}

void AssistantEntryView::fitBody()
{
    if (!m_body || !m_text)
        return;
    const QFontMetrics metrics(m_text->font());
    int natural = 0;
    for (const QString& line : m_entry.text.split(QLatin1Char('\n')))
        natural = std::max(natural, metrics.horizontalAdvance(line));
    // The padding around the text, and for a notice its heading and button.
    natural += 32 + 2;
    if (m_continue)
        natural = std::max(natural, 260);
    const int widest = m_entry.kind == Kind::user ? 560 : 620;
    // In a row 200 pixels wide, that 274 becomes 200 and the text wraps; a 900-pixel line in a
    // wide row stops at 560 or 620. The lower bound of 1 keeps the width positive while the row
    // has none.
    m_body->setFixedWidth(std::max(1, std::min({natural, widest, width()})));
}

void AssistantEntryView::updateContinue()
{
    // Disabled while a run streams, and also once the model is gone, as m_model then reads null.
    if (m_continue)
        m_continue->setEnabled(m_model && !m_model->isStreaming());
}

} // namespace KestraneMac
