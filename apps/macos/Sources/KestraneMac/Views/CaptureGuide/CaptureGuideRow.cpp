/*
 * Shows one guide item as a row: a leading mark, its texts and photo, then answer options, a
 * conflict note and a line of small labels where they apply. The row is a picture of its inputs:
 * setInputs compares them and, on a difference, build throws the old content away and makes it
 * anew. Answers go to the coordinator through respond, while hiding, showing the source and
 * opening a photo go to callbacks of the owner. None of these change the row's own inputs, so a
 * new answer appears only once the owner passes new ones. Hover, focus, the update bar and the
 * conflict background are painted by the row itself beneath its child widgets.
 */
#include <KestraneMac/Views/CaptureGuide/CaptureGuideRow.h>

#include <KestraneMac/Capture/CaptureGuideCoordinator.h>
#include <KestraneDesignSystem/KestraneAccessibility.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneShape.h>
#include <KestraneDesignSystem/KestraneTextLabel.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideAnswerControls.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuidePhotoThumbnail.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewRules.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneDocumentsViews/DocumentEvidence/DocumentAccessibility.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace KestraneMac {

namespace {

namespace Rules = CaptureGuideViewRules;

// A plain button whose face is one child widget (a glyph or a thumbnail).
class CaptureGuideFaceButton final : public QAbstractButton {
public:
    // Takes over the face as its child and centres it: a 16 by 16 glyph in an 18 by 18 button sits
    // at 1, 1. The face lets the mouse through, or it would receive the clicks meant for the
    // button. The face must have its final size before it is passed in, since it is placed only
    // once.
    CaptureGuideFaceButton(QWidget* face, QSize size, QWidget* parent)
        : QAbstractButton(parent)
        , m_size(size)
    {
        face->setParent(this);
        face->setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(size);
        face->move((size.width() - face->width()) / 2, (size.height() - face->height()) / 2);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override { return m_size; }

protected:
    // The base class leaves painting abstract, so an override is required; it stays empty because
    // the face paints itself as a child widget.
    void paintEvent(QPaintEvent*) override {}

private:
    QSize m_size;
};

// Selectable text is off by default and is turned on for the title and detail, so badges and small
// labels are left out of mouse selection.
QLabel* rowLabel(const QString& text, const QFont& font, const QColor& color, const QString& name, QWidget* parent,
                 bool selectable = false)
{
    QLabel* label = ScreenParts::wrappedLabel(text, font, color, name, parent);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Buttons inside a row leave the keyboard focus to the row itself.
QPushButton* rowTextButton(const QString& title, const QString& name, QWidget* parent)
{
    QPushButton* button = ScreenParts::quietButton(title, name, parent);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QPushButton* rowSmallButton(const QString& title, const QString& name, QWidget* parent)
{
    QPushButton* button = ScreenParts::smallButton(title, name, parent);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}


// Draws a "?" in a stroked circle: the mark of a question.
class CaptureGuideQuestionMark final : public QWidget {
public:
    explicit CaptureGuideQuestionMark(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(16, 16);
        KestraneAccessibility::hide(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The outline is inset for its 1.25 stroke so the circle is not cut at the widget's edge.
        KestraneShape::strokeOutline(painter, KestraneShape::circle(KestraneShape::insetForStroke(rect(), 1.25)),
                                     KestraneColor::textPrimary(), 1.25);
        painter.setFont(KestraneFont::system(11, QFont::DemiBold));
        painter.setPen(KestraneColor::textPrimary());
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("?"));
    }
};

} // namespace

// The outer layout, margins and actions are made once and survive every rebuild; only m_content is
// replaced. The layout must exist before build runs, because build adds the content to it.
CaptureGuideRow::CaptureGuideRow(CaptureGuideViewEnvironment environment, Inputs inputs, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_inputs(std::move(inputs))
    , m_actions(std::move(actions))
    , m_hover(new CaptureGuideFade(this, 100))
{
    setObjectName(QStringLiteral("captureGuideRow"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(36);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    // Named actions, offered at all times: the block decides what happens.
    auto* hide = new QAction(QStringLiteral("Hide Item"), this);
    hide->setObjectName(QStringLiteral("captureGuideRow.accessibleHide"));
    // The callback is looked up when the action fires and may be unset, in which case nothing
    // happens. The same holds for the row's other callbacks.
    connect(hide, &QAction::triggered, this, [this] {
        if (m_actions.onHide)
            m_actions.onHide();
    });
    auto* show = new QAction(QStringLiteral("Show Source"), this);
    show->setObjectName(QStringLiteral("captureGuideRow.accessibleShowSource"));
    connect(show, &QAction::triggered, this, [this] {
        if (m_actions.onShowSource)
            m_actions.onShowSource();
    });
    addAction(hide);
    addAction(show);
    // Assistive technology reaches them only through the row's interface.
    KestraneDocumentsViews::DocumentAccessibility::exposeActions(this);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    build();
}

void CaptureGuideRow::setInputs(Inputs inputs)
{
    // Equal inputs keep the present widgets, so a repeated update does not drop a text selection
    // or an option under the pointer. Different inputs replace all of the content, whichever field
    // changed.
    if (inputs == m_inputs)
        return;
    m_inputs = std::move(inputs);
    build();
}

void CaptureGuideRow::setFocusedRow(bool focused)
{
    if (focused == m_isFocused)
        return;
    // Set by the owner and used only for painting the ring; it does not move the keyboard focus.
    m_isFocused = focused;
    update();
}

void CaptureGuideRow::copyText(const CaptureGuideItem& item, CaptureGuideClipboard& clipboard)
{
    clipboard.setText(Rules::copyText(item));
}

// The one way an answer leaves the row, used by the check button, the space key, the options and
// the clear button. Callers check whether editing is allowed; this method does not. Without a
// coordinator the answer is dropped.
void CaptureGuideRow::respond(const CaptureGuideResponse& response)
{
    if (m_environment.coordinator)
        m_environment.coordinator->respond(m_inputs.captureID, m_inputs.item, response);
}

// Renders m_inputs from scratch: first the names and properties on the row, then a new content
// widget with the primary row and whichever optional sections return a widget. A section with
// nothing to show returns null and takes no space.
void CaptureGuideRow::build()
{
    const CaptureGuideItem& item = m_inputs.item;
    setProperty("itemID", item.id);
    setAccessibleName(Rules::primaryLabel(item));
    const QString value = item.accessibilityAnswerValue();
    setAccessibleDescription(value);
    setProperty("accessibilityValue", value);
    setProperty("recentlyUpdated", m_inputs.recentlyUpdated);

    // Deletion is deferred because a rebuild may come while a button of the old content is still
    // handling its click. Hiding it at once keeps it from showing or taking room in the layout
    // until then.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    // The old label layout goes away with the old content, so the pointer is cleared first. It
    // stays null when buildMeta has no labels, and fitMeta relies on that.
    m_metaLayout = nullptr;
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(buildPrimaryRow(m_content));
    // The left margin of 28 is the 18 wide lead box plus the 10 spacing of the primary row, so
    // these sections line up with the title. Changing either of those means changing this and the
    // width sum in fitMeta.
    const auto indented = [&](QWidget* widget, int above) {
        auto* holder = new QWidget(m_content);
        auto* layout = new QHBoxLayout(holder);
        layout->setContentsMargins(28, above, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(widget);
        column->addWidget(holder);
    };
    if (QWidget* options = buildOptions(m_content))
        indented(options, 2);
    if (m_inputs.conflicted)
        indented(buildConflictNote(m_content), 2);
    if (QWidget* meta = buildMeta(m_content))
        indented(meta, 2);
    static_cast<QVBoxLayout*>(layout())->addWidget(m_content);
    m_content->show();
    // The labels are new and the row's size may not change, so no resize event can be counted on
    // to choose their direction.
    fitMeta();
    update();
}

// Lays out the lead mark, the text column and the photo from left to right, all aligned to the top
// so that a long text does not pull the mark or photo down.
QWidget* CaptureGuideRow::buildPrimaryRow(QWidget* parent)
{
    const CaptureGuideItem& item = m_inputs.item;
    auto* primary = new QWidget(parent);
    auto* layout = new QHBoxLayout(primary);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    // Each case must set this, because it is used below without a null check. A new lead slot
    // needs its own case here.
    QWidget* lead = nullptr;
    switch (Rules::leadSlot(item)) {
    case Rules::LeadSlot::checkbox: {
        const bool checked = item.component.checked;
        // A conflicted answer cannot be toggled even where editing is allowed; the conflict note
        // has to settle it first. The space key follows the same rule.
        const bool disabled = !m_inputs.canEdit || m_inputs.conflicted;
        auto* glyph = new CaptureGuideCheckGlyph(16, 4);
        glyph->setState(checked, disabled);
        auto* button = new CaptureGuideFaceButton(glyph, {18, 18}, primary);
        button->setObjectName(QStringLiteral("captureGuideRow.check"));
        button->setEnabled(!disabled);
        button->setToolTip(checked ? QStringLiteral("Uncheck") : QStringLiteral("Check"));
        button->setAccessibleName(item.title);
        const QString value = checked ? QStringLiteral("Checked") : QStringLiteral("Not checked");
        button->setAccessibleDescription(value);
        button->setProperty("accessibilityValue", value);
        // The response asks for the opposite of the state drawn at build time. The captured value
        // stays in step with the glyph because changed inputs rebuild both.
        connect(button, &QAbstractButton::clicked, this, [this, checked] { respond(CaptureGuideResponse::checkbox(!checked)); });
        lead = button;
        break;
    }
    case Rules::LeadSlot::question:
        lead = new CaptureGuideQuestionMark(primary);
        lead->setObjectName(QStringLiteral("captureGuideRow.question"));
        break;
    case Rules::LeadSlot::symbol: {
        const QString symbol = CaptureGuideIcon::symbol(item.icon, item.kind);
        const bool small = item.kind == CaptureGuideItemKind::observed || item.icon == QStringLiteral("observation");
        lead = ScreenParts::symbol(symbol, small ? 6 : 12, KestraneColor::textSecondary(), primary);
        lead->setObjectName(QStringLiteral("captureGuideRow.symbol"));
        break;
    }
    }
    auto* leadBox = new QWidget(primary);
    leadBox->setFixedSize(18, 19);
    lead->setParent(leadBox);
    // Centres the mark in an 18 by 18 square and moves it down by one, which is why the box is 19
    // high: the 16 by 16 question mark lands at x 1, y 2.
    lead->move((18 - lead->width()) / 2, 1 + (18 - lead->height()) / 2);
    layout->addWidget(leadBox, 0, Qt::AlignTop);

    auto* text = new QWidget(primary);
    // Limits the line length on wide windows; the column still takes the spare width up to that
    // point.
    text->setMaximumWidth(720);
    auto* textColumn = new QVBoxLayout(text);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(4);
    QLabel* title = rowLabel(item.title, KestraneFont::system(13), KestraneColor::textPrimary(),
                             QStringLiteral("captureGuideRow.title"), text, true);
    textColumn->addWidget(title);
    if (const auto detail = Rules::shownDetail(item))
        textColumn->addWidget(rowLabel(*detail, KestraneFont::system(12), KestraneColor::textSecondary(),
                                       QStringLiteral("captureGuideRow.detail"), text, true));
    if (Rules::showsUpdated(item, m_inputs.recentlyUpdated))
        textColumn->addWidget(rowLabel(QStringLiteral("Updated"), KestraneFont::system(11, QFont::Medium),
                                       KestraneColor::textSecondary(), QStringLiteral("captureGuideRow.updated"), text));
    layout->addWidget(text, 1, Qt::AlignTop);

    const auto photos = item.photoEvidence();
    if (!photos.empty()) {
        // Made without a parent, since the face button adopts it next. With no photoURL the
        // thumbnail asks for the address itself when first shown.
        auto* thumbnail = new CaptureGuidePhotoThumbnail(m_environment, m_inputs.captureID, photos.front(), m_inputs.photoURL,
                                                         CaptureGuidePhotoThumbnail::ContentMode::fill);
        thumbnail->setFixedSize(36, 36);
        auto* button = new CaptureGuideFaceButton(thumbnail, {36, 36}, primary);
        button->setObjectName(QStringLiteral("captureGuideRow.thumbnail"));
        button->setToolTip(QStringLiteral("Open the linked photo"));
        button->setAccessibleName(QStringLiteral("Linked photo. Opens the photo in the inspector."));
        // Rounded corners of radius 5.
        button->setMask(QRegion(KestraneShape::continuousRoundedRect(QRectF(0, 0, 36, 36), 5).toFillPolygon().toPolygon()));
        // One photo needs no count, so the badge starts at two: three photos show "3" over the
        // first photo's thumbnail.
        if (photos.size() >= 2) {
            auto* badge = rowLabel(QString::number(photos.size()), KestraneFont::system(10, QFont::DemiBold),
                                   KestraneColor::textPrimary(), QStringLiteral("captureGuideRow.photoBadge"), button);
            badge->setWordWrap(false);
            badge->setContentsMargins(4, 0, 4, 0);
            badge->setAutoFillBackground(true);
            QPalette palette = badge->palette();
            palette.setColor(QPalette::Window, KestraneColor::surfaceRaised());
            badge->setPalette(palette);
            // The badge must have its final size before it is moved, as its width and height place
            // it flush with the lower right corner: 14 wide gives x 22.
            badge->adjustSize();
            badge->move(36 - badge->width(), 36 - badge->height());
        }
        // Copied because photos is local to this method, while the click comes after it has
        // returned. The click opens the first photo, the one the thumbnail shows.
        const CaptureGuideEvidence first = photos.front();
        connect(button, &QAbstractButton::clicked, this, [this, first] {
            if (m_actions.onOpenPhoto)
                m_actions.onOpenPhoto(first);
        });
        layout->addWidget(button, 0, Qt::AlignTop);
    }
    return primary;
}

// Returns null when the rules give no entries, and build then leaves the section out. Whether an
// entry can be tapped is decided by the rules and passed on in its interactive field.
QWidget* CaptureGuideRow::buildOptions(QWidget* parent)
{
    const CaptureGuideItem& item = m_inputs.item;
    const auto entries = Rules::options(item, m_inputs.canEdit, m_inputs.conflicted);
    if (entries.empty())
        return nullptr;
    auto* options = new QWidget(parent);
    options->setObjectName(QStringLiteral("captureGuideRow.options"));
    const bool single = item.component.kind == CaptureGuideComponent::Kind::singleSelect;
    options->setAccessibleName(single ? QStringLiteral("Choose one") : QStringLiteral("Choose any that apply"));
    auto* layout = new QVBoxLayout(options);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const Rules::OptionEntry& entry : entries) {
        CaptureGuideOptionRow::Options shown{entry.label, entry.single, entry.on, entry.gone, entry.interactive, entry.position,
                                             entry.count};
        // The entry is captured by value because the loop variable refers into a local list that
        // is gone by the time of a tap.
        auto* row = new CaptureGuideOptionRow(shown, [this, entry] {
            // A multiple select starts from the answer as it is when tapped.
            respond(Rules::optionResponse(m_inputs.item, entry));
        }, options);
        row->setProperty("optionID", entry.id);
        layout->addWidget(row);
    }
    return options;
}

// Only lays out the text and buttons. The rounded background comes from the row's paintEvent,
// which finds this widget by its object name, so that name has to stay the same in both places.
QWidget* CaptureGuideRow::buildConflictNote(QWidget* parent)
{
    auto* note = new QWidget(parent);
    note->setObjectName(QStringLiteral("captureGuideRow.conflictNote"));
    note->setAutoFillBackground(false);
    note->setProperty("captureGuideInset", true);
    auto* layout = new QHBoxLayout(note);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(12);
    auto* text = new KestraneTextLabel(QStringLiteral("This answer conflicted with a newer guide change. Your answer was kept."),
                                       note);
    text->setFont(KestraneFont::system(12));
    text->setColor(KestraneColor::textPrimary());
    layout->addWidget(text, 1);
    layout->addSpacing(8);
    auto* ok = rowSmallButton(QStringLiteral("OK"), QStringLiteral("captureGuideRow.conflictOK"), note);
    auto* again = rowSmallButton(QStringLiteral("Choose again"), QStringLiteral("captureGuideRow.conflictChooseAgain"), note);
    layout->addWidget(ok);
    layout->addWidget(again);
    // Both buttons hand the item's id to the coordinator and leave the note in place; it goes away
    // when new inputs arrive without the conflict.
    const QString itemID = m_inputs.item.id;
    connect(ok, &QPushButton::clicked, this, [this, itemID] {
        if (m_environment.coordinator)
            m_environment.coordinator->keepConflictedAnswer(m_inputs.captureID, itemID);
    });
    connect(again, &QPushButton::clicked, this, [this, itemID] {
        if (m_environment.coordinator)
            m_environment.coordinator->discardConflictedAnswer(m_inputs.captureID, itemID);
    });
    return note;
}

// Turns the label list from the rules into widgets, in the order of that list. Without a list it
// returns null and leaves m_metaLayout null, so there is nothing for fitMeta to arrange.
QWidget* CaptureGuideRow::buildMeta(QWidget* parent)
{
    const CaptureGuideItem& item = m_inputs.item;
    const auto labels = Rules::metaLabels(item, m_inputs.canEdit, m_inputs.conflicted, m_inputs.syncFailed, m_inputs.finalArtifact);
    if (!labels)
        return nullptr;
    auto* meta = new QWidget(parent);
    meta->setObjectName(QStringLiteral("captureGuideRow.meta"));
    m_metaLayout = new QBoxLayout(QBoxLayout::LeftToRight, meta);
    m_metaLayout->setContentsMargins(0, 0, 0, 0);
    m_metaLayout->setSpacing(10);
    const QFont metaFont = KestraneFont::system(12, QFont::Medium);
    const auto photos = item.photoEvidence();
    for (Rules::MetaLabel label : *labels) {
        switch (label) {
        case Rules::MetaLabel::attribution:
            // The value is used without a check, so the rules may list this label only for an item
            // that has an attribution. The audio chip needs a source time and the photo chip at
            // least one photo in the same way.
            m_metaLayout->addWidget(rowLabel(*Rules::attribution(item), metaFont, KestraneColor::textSecondary(),
                                             QStringLiteral("captureGuideRow.attribution"), meta));
            break;
        // Icon, text and retry button share one group so that they stay on one line when fitMeta
        // stacks the labels.
        case Rules::MetaLabel::syncFailure: {
            auto* group = new QWidget(meta);
            group->setObjectName(QStringLiteral("captureGuideRow.syncFailure"));
            auto* row = new QHBoxLayout(group);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(5);
            row->addWidget(ScreenParts::symbol(QStringLiteral("exclamationmark.triangle"), 11, KestraneColor::destructive(), group));
            row->addWidget(rowLabel(QStringLiteral("Not synced"), metaFont, KestraneColor::textSecondary(),
                                    QStringLiteral("captureGuideRow.notSynced"), group));
            auto* retry = rowTextButton(QStringLiteral("Retry"), QStringLiteral("captureGuideRow.retry"), group);
            retry->setAccessibleName(QStringLiteral("Retry sync"));
            // Retry is asked for the whole capture, not for this item alone.
            connect(retry, &QPushButton::clicked, this, [this] {
                if (m_environment.coordinator)
                    m_environment.coordinator->retryFailedChanges(m_inputs.captureID);
            });
            row->addWidget(retry);
            m_metaLayout->addWidget(group);
            break;
        }
        case Rules::MetaLabel::changedAfterSummary:
            m_metaLayout->addWidget(rowLabel(QStringLiteral("Changed after summary"), metaFont, KestraneColor::textSecondary(),
                                             QStringLiteral("captureGuideRow.changedAfterSummary"), meta));
            break;
        case Rules::MetaLabel::addedByYou:
            m_metaLayout->addWidget(rowLabel(QStringLiteral("Added by you"), metaFont, KestraneColor::textSecondary(),
                                             QStringLiteral("captureGuideRow.addedByYou"), meta));
            break;
        case Rules::MetaLabel::audioChip: {
            const QString time = *Rules::sourceTime(item);
            auto* chip = new CaptureGuideSourceChip(time, QStringLiteral("mic.fill"), [this] {
                if (m_actions.onShowSource)
                    m_actions.onShowSource();
            }, meta);
            chip->setObjectName(QStringLiteral("captureGuideRow.audioChip"));
            chip->setToolTip(QStringLiteral("Play the source audio from ") + time);
            chip->setAccessibleName(QStringLiteral("Audio source at ") + time + QStringLiteral(". Opens the inspector."));
            m_metaLayout->addWidget(chip);
            break;
        }
        case Rules::MetaLabel::photoChip: {
            const CaptureGuideEvidence first = photos.front();
            auto* chip = new CaptureGuideSourceChip(Rules::photoCount(static_cast<qint64>(photos.size())), QStringLiteral("camera"),
                                                    [this, first] {
                                                        if (m_actions.onOpenPhoto)
                                                            m_actions.onOpenPhoto(first);
                                                    },
                                                    meta);
            chip->setObjectName(QStringLiteral("captureGuideRow.photoChip"));
            m_metaLayout->addWidget(chip);
            break;
        }
        case Rules::MetaLabel::clearAnswer: {
            auto* clear = rowTextButton(QStringLiteral("Clear answer"), QStringLiteral("captureGuideRow.clearAnswer"), meta);
            // An empty single choice is the cleared answer; no option id is sent.
            connect(clear, &QPushButton::clicked, this, [this] { respond(CaptureGuideResponse::singleSelect(std::nullopt)); });
            m_metaLayout->addWidget(clear);
            break;
        }
        }
    }
    // Takes the spare room at the end, so the labels stay together at the left instead of
    // spreading over the width.
    m_metaLayout->addStretch(1);
    return meta;
}

void CaptureGuideRow::fitMeta()
{
    if (!m_metaLayout)
        return;
    // Side by side when the labels fit the width, else one under another.
    m_metaLayout->setDirection(QBoxLayout::LeftToRight);
    // Takes off the row's two side margins of 10 and the indent of 28: a row 400 wide leaves 352.
    // Before the row has a real width the result can be zero or less, and the labels then stay
    // side by side.
    const int available = width() - 20 - 28;
    if (available > 0 && m_metaLayout->sizeHint().width() > available) {
        m_metaLayout->setDirection(QBoxLayout::TopToBottom);
        m_metaLayout->setSpacing(4);
    } else {
        m_metaLayout->setSpacing(10);
    }
}

void CaptureGuideRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitMeta();
}

// Builds the menu without showing it. Unlike the row's named actions, its entries are disabled
// when they cannot apply: hiding needs editing, and showing the source needs some evidence. The
// caller owns the menu's lifetime beyond that of its parent.
QMenu* CaptureGuideRow::makeContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("captureGuideRow.menu"));
    QAction* hide = menu->addAction(QStringLiteral("Hide Item"));
    hide->setObjectName(QStringLiteral("captureGuideRow.menu.hide"));
    hide->setEnabled(m_inputs.canEdit);
    connect(hide, &QAction::triggered, this, [this] {
        if (m_actions.onHide)
            m_actions.onHide();
    });
    QAction* show = menu->addAction(QStringLiteral("Show Source"));
    show->setObjectName(QStringLiteral("captureGuideRow.menu.showSource"));
    show->setEnabled(!m_inputs.item.evidence.empty());
    connect(show, &QAction::triggered, this, [this] {
        if (m_actions.onShowSource)
            m_actions.onShowSource();
    });
    menu->addSeparator();
    QAction* copy = menu->addAction(QStringLiteral("Copy Text"));
    copy->setObjectName(QStringLiteral("captureGuideRow.menu.copy"));
    connect(copy, &QAction::triggered, this, [this] {
        if (m_environment.clipboard)
            copyText(m_inputs.item, *m_environment.clipboard);
    });
    return menu;
}

void CaptureGuideRow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeContextMenu(this);
    // popup returns at once while the menu is open, so the menu has to delete itself on closing;
    // otherwise each right click would leave one more behind as a child of the row.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Space toggles a checkbox item and either delete key hides the item, both only without modifiers.
// The inner buttons take no focus, so these keys reach the row. A key that does not apply, such as
// space on an item without a checkbox, goes to the base class, which ignores it and lets the
// parent have it.
void CaptureGuideRow::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (m_inputs.item.component.kind == CaptureGuideComponent::Kind::checkbox && m_inputs.canEdit && !m_inputs.conflicted) {
            respond(CaptureGuideResponse::checkbox(!m_inputs.item.component.checked));
            event->accept();
            return;
        }
    } else if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && event->modifiers() == Qt::NoModifier) {
        if (m_inputs.canEdit) {
            if (m_actions.onHide)
                m_actions.onHide();
            // Accepted even when no hide callback is set, so the key does not go on to the parent
            // of an editable row.
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void CaptureGuideRow::enterEvent(QEnterEvent* event)
{
    // Only switches the fade on; paintEvent reads its current value as the opacity of the hover
    // background.
    m_hover->setOn(true);
    QWidget::enterEvent(event);
}

void CaptureGuideRow::leaveEvent(QEvent* event)
{
    m_hover->setOn(false);
    QWidget::leaveEvent(event);
}

// Paints in layers, each over the one before: hover fill, update bar, conflict background, focus
// ring. The child widgets are drawn on top of all of them.
void CaptureGuideRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    if (m_hover->value() > 0.01)
        KestraneShape::fill(painter, KestraneShape::continuousRoundedRect(box, 6),
                            KestraneColor::withOpacity(KestraneColor::surfaceInset(), m_hover->value()));
    if (m_inputs.recentlyUpdated) {
        QPainterPath bar;
        // The bar stops 6 short of the top and bottom, so a row 36 high gets a bar 24 high; the
        // radius of 1.5 is half its width and rounds the ends fully.
        bar.addRoundedRect(QRectF(0, 6, 3, box.height() - 12), 1.5, 1.5);
        painter.fillPath(bar, KestraneColor::accent());
    }
    if (m_inputs.conflicted) {
        // The conflict note's inset background.
        if (auto* note = findChild<QWidget*>(QStringLiteral("captureGuideRow.conflictNote"))) {
            // The note sits inside nested holders, so its origin has to be mapped to the row's
            // coordinates before the row can paint behind it.
            const QRectF area(note->mapTo(this, QPoint(0, 0)), note->size());
            KestraneShape::fill(painter, KestraneShape::continuousRoundedRect(area, 8), KestraneColor::surfaceInset());
        }
    }
    // Follows the flag from setFocusedRow, not Qt's own focus state. The ring is inset for its
    // stroke of 3 because painting outside the row would be clipped.
    if (m_isFocused)
        KestraneShape::strokeOutline(painter, KestraneShape::continuousRoundedRect(KestraneShape::insetForStroke(box, 3), 6),
                                     KestraneColor::withOpacity(KestraneColor::focusRing(), 0.4), 3);
}

} // namespace KestraneMac
