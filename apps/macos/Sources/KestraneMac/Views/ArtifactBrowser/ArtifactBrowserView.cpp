/*
 * Builds the pieces of the sidebar: the brand header, the empty state, the account footer and the
 * row for one item. The ArtifactSidebarItem functions turn an item into its title, kind, date and
 * pill, taking a pending capture first and the saved artifact otherwise. A row draws itself from
 * those functions and does so again when setItem() brings a different item. The footer follows the
 * model's read status and starts sign-outs, whose tasks it hands to its own task set.
 */
#include <KestraneMac/Views/ArtifactBrowser/ArtifactBrowserView.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneBrandMark.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneTextLabel.h>
#include <KestraneDesignSystem/KestraneWaveform.h>
#include <KestraneMac/Views/Capture/CaptureScreenParts.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneFoundation/TaskSet.h>
#include <KestranePlatform/LocalizedDateFormatter.h>
#include <KestraneSymbol/KestraneSymbol.h>

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace KestraneMac {

// ---- Item rules

QString ArtifactSidebarItem::kindTitle(const ArtifactListItem& item)
{
    // The artifact is dereferenced below without a check, so an item that is not a pending capture
    // must have one. The date and title functions rest on the same rule.
    if (const PendingCapture* capture = item.pendingCapture())
        return CaptureScreenParts::modeTitle(capture->mode);
    static const std::vector<std::pair<QString, QString>> titles{
        {QStringLiteral("call_recording"), QStringLiteral("Call")},
        {QStringLiteral("audio_recording"), QStringLiteral("Audio capture")},
        {QStringLiteral("video_recording"), QStringLiteral("Video")},
        {QStringLiteral("document"), QStringLiteral("Document")},
        {QStringLiteral("photo"), QStringLiteral("Photo")},
        {QStringLiteral("email"), QStringLiteral("Email")},
    };
    const QString& type = item.artifact()->type;
    for (const auto& [known, title] : titles) {
        if (type == known)
            return title;
    }
    // Types outside the table share this title, so a new type shows as "Note" until it gets an
    // entry.
    return QStringLiteral("Note");
}

bool ArtifactSidebarItem::isFailed(const ArtifactListItem& item)
{
    const PendingCapture* capture = item.pendingCapture();
    return capture && capture->status == PendingCaptureStatus::failed;
}

std::optional<ArtifactSidebarItem::Pill> ArtifactSidebarItem::pill(const ArtifactListItem& item)
{
    // A saved artifact has no pill. Of the pending captures a failed one gets the warning pill and
    // the others the neutral one, with the item's own status as the text.
    if (!item.pendingCapture())
        return std::nullopt;
    if (isFailed(item))
        return Pill{item.status(), QStringLiteral("exclamationmark.triangle.fill"), KestraneStatusPill::Tone::warning};
    return Pill{item.status(), QStringLiteral("arrow.triangle.2.circlepath"), KestraneStatusPill::Tone::neutral};
}

QDateTime ArtifactSidebarItem::date(const ArtifactListItem& item)
{
    if (const PendingCapture* capture = item.pendingCapture())
        return capture->createdAt.dateTime();
    return item.artifact()->displayDate();
}

QString ArtifactSidebarItem::dateText(const ArtifactListItem& item, const QLocale& locale, const QTimeZone& timeZone)
{
    // The locale and time zone come from the caller, so the same item can read differently from
    // one row to another.
    return KestranePlatform::LocalizedDateFormatter::shared(locale, timeZone).abbreviatedMonthDayHourMinute(date(item));
}

QString ArtifactSidebarItem::title(const ArtifactListItem& item)
{
    if (const PendingCapture* capture = item.pendingCapture())
        return capture->title;
    return item.artifact()->title;
}

QString ArtifactSidebarItem::accessibilityLabel(const ArtifactListItem& item)
{
    // One arg() call with three values fills the places in a single pass. With chained calls a
    // title containing "%2" would have the kind put into it.
    return QWidget::tr("%1, %2, %3").arg(title(item), kindTitle(item), item.status());
}

// ---- Brand header

SidebarBrandHeader::SidebarBrandHeader(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sidebar.brand"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 12);
    row->setSpacing(8);
    row->addWidget(new KestraneBrandMark(30, false, this), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(ScreenParts::label(tr("Kestrane"), KestraneFont::system(15, QFont::Bold), KestraneColor::textHeading(),
                                        QStringLiteral("sidebar.brand.name"), this));
    QFont caption = KestraneFont::system(9, QFont::Bold);
    // Absolute spacing adds a fixed 0.7 pixels between letters, whatever the font size.
    caption.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    texts->addWidget(ScreenParts::label(tr("ALL NOTES"), caption, KestraneColor::textTertiary(),
                                        QStringLiteral("sidebar.brand.caption"), this));
    row->addLayout(texts);
    // The stretch takes the spare width and keeps the mark and texts at the left.
    row->addStretch(1);
}

// ---- Empty state

SidebarEmptyState::SidebarEmptyState(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sidebar.empty"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(12);
    column->addWidget(new KestraneWaveformGlyph(46, false, this), 0, Qt::AlignHCenter);
    column->addWidget(ScreenParts::label(tr("Your notes live here"), KestraneFont::system(13, QFont::Bold),
                                         KestraneColor::textPrimary(), QStringLiteral("sidebar.empty.title"), this),
                      0, Qt::AlignHCenter);
    auto* detail = ScreenParts::text(tr("Record a meeting or voice note to create your first note."),
                                     KestraneFont::system(12), KestraneColor::textSecondary(),
                                     QStringLiteral("sidebar.empty.detail"), this);
    // The label is added without a layout alignment, so it takes the column's full width for its
    // text, and the centring has to happen inside it. The glyph and title above are centred as
    // whole widgets instead.
    detail->setAlignment(Qt::AlignHCenter);
    column->addWidget(detail);
}

// ---- Account footer

struct SidebarAccountFooter::Tasks {
    KestraneFoundation::TaskSet tasks;
};

SidebarAccountFooter::SidebarAccountFooter(MacAppModel& model, SignOut signOut, QWidget* parent)
    : QWidget(parent), m_model(&model), m_signOut(std::move(signOut)), m_tasks(std::make_unique<Tasks>())
{
    // A caller may pass its own sign-out; without one the model's logout is used. The guarded
    // pointer is there because the model may be destroyed while this footer still holds the
    // function.
    if (!m_signOut)
        m_signOut = [held = QPointer<MacAppModel>(&model)]() -> QCoro::Task<void> {
            // Checked when Sign Out is chosen, not when the footer is built; with the model gone
            // the task ends without doing anything.
            if (held)
                co_await held->logout();
        };
    setObjectName(QStringLiteral("sidebar.footer"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(8);
    row->addWidget(ScreenParts::symbol(QStringLiteral("checkmark.shield.fill"), 13, KestraneColor::interactiveFill(), this),
                   0, Qt::AlignVCenter);
    // Created empty and kept as a member because render() sets its text. The shield beside it is
    // not kept and looks the same for every status.
    m_status = ScreenParts::label(QString(), KestraneFont::system(10), KestraneColor::textSecondary(),
                                  QStringLiteral("sidebar.footer.status"), this);
    row->addWidget(m_status, 0, Qt::AlignVCenter);
    row->addStretch(1);

    m_account = new QToolButton(this);
    m_account->setObjectName(QStringLiteral("sidebar.footer.account"));
    m_account->setAutoRaise(true);
    m_account->setFixedSize(24, 24);
    m_account->setIcon(KestraneSymbol::icon(QStringLiteral("ellipsis")));
    m_account->setToolTip(tr("Account options"));
    m_account->setAccessibleName(tr("Account options"));
    // A press opens the menu directly, as the button has no action of its own.
    m_account->setPopupMode(QToolButton::InstantPopup);
    // Hides the arrow Qt adds to a button with a menu, which would crowd the ellipsis in 24
    // pixels.
    m_account->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    // The button is the parent because setMenu() does not take ownership; this way the menu is
    // deleted with it.
    auto* menu = new QMenu(m_account);
    menu->setObjectName(QStringLiteral("sidebar.footer.menu"));
    QAction* signOutAction = menu->addAction(tr("Sign Out"));
    signOutAction->setObjectName(QStringLiteral("sidebar.footer.signOut"));
    connect(signOutAction, &QAction::triggered, this, &SidebarAccountFooter::signOut);
    m_account->setMenu(menu);
    row->addWidget(m_account, 0, Qt::AlignVCenter);

    // The signal covers later changes only, so render() is called once below for the status the
    // model already has.
    connect(&model, &MacAppModel::artifactReadStatusChanged, this, &SidebarAccountFooter::render);
    render();
}

// Defined here, where Tasks is complete: the unique_ptr needs the full type to delete it.
SidebarAccountFooter::~SidebarAccountFooter() = default;

QString SidebarAccountFooter::statusText(const std::optional<QString>& readStatus)
{
    // No read status means there is nothing to report and reads as "Synced". A status that is
    // present is shown as it stands, even if empty.
    return readStatus.value_or(QStringLiteral("Synced"));
}

void SidebarAccountFooter::render()
{
    if (m_model)
        m_status->setText(statusText(m_model->artifactReadStatus()));
}

void SidebarAccountFooter::signOut()
{
    // No confirmation and no busy state: each choice starts a sign-out, and
    // what follows (the sign-in screen, or the model's alert) is the model's.
    m_tasks->tasks.keep(m_signOut());
}

void SidebarAccountFooter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), KestraneColor::withOpacity(KestraneColor::surfaceInset(), 0.82));
    // Painted after the background so that the one-pixel line along the top edge lies over it.
    painter.fillRect(QRect(0, 0, width(), 1), KestraneColor::withOpacity(KestraneColor::borderHairline(), 0.6));
}

// ---- Row

ArtifactSidebarRow::ArtifactSidebarRow(ArtifactListItem item, Seams seams, QWidget* parent)
    : QWidget(parent), m_item(std::move(item)), m_seams(std::move(seams))
{
    setObjectName(QStringLiteral("sidebarRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    m_glyph = new KestraneWaveformGlyph(34, false, this);
    m_glyph->setObjectName(QStringLiteral("sidebarRow.glyph"));
    // Aligned to the top so that the glyph stays beside the first line when the title wraps or a
    // pill makes the row taller.
    row->addWidget(m_glyph, 0, Qt::AlignTop);

    // Kept as a member because render() adds the pill to this column and takes it out again.
    m_texts = new QVBoxLayout;
    m_texts->setSpacing(5);
    m_title = ScreenParts::text(QString(), KestraneFont::system(13, QFont::DemiBold), KestraneColor::textPrimary(),
                                QStringLiteral("sidebarRow.title"), this);
    // Two lines at most, so a long title cannot stretch the row without limit.
    m_title->setMaximumLines(2);
    m_texts->addWidget(m_title);
    auto* meta = new QHBoxLayout;
    meta->setSpacing(6);
    const QFont metaFont = KestraneFont::system(10.5);
    m_date = ScreenParts::label(QString(), metaFont, KestraneColor::textSecondary(), QStringLiteral("sidebarRow.date"), this);
    meta->addWidget(m_date, 0, Qt::AlignVCenter);
    meta->addWidget(ScreenParts::label(tr("\u00B7"), metaFont, KestraneColor::textSecondary(),
                                       QStringLiteral("sidebarRow.separator"), this),
                    0, Qt::AlignVCenter);
    m_kind = ScreenParts::label(QString(), metaFont, KestraneColor::textSecondary(), QStringLiteral("sidebarRow.kind"), this);
    meta->addWidget(m_kind, 0, Qt::AlignVCenter);
    meta->addStretch(1);
    m_texts->addLayout(meta);
    // The stretch factor gives the texts all the width the glyph leaves.
    row->addLayout(m_texts, 1);
    // The labels were created empty; this fills them from the item passed in.
    render();
}

void ArtifactSidebarRow::setItem(ArtifactListItem item)
{
    // An equal item leaves the row untouched, which saves rebuilding the pill when a list hands
    // over the same data. It also means a changed system locale or time zone shows only after a
    // different item arrives.
    if (item == m_item)
        return;
    m_item = std::move(item);
    render();
}

void ArtifactSidebarRow::render()
{
    namespace I = ArtifactSidebarItem;
    // Active for any pending capture, a failed one included; the pill is what tells those two
    // apart.
    m_glyph->setActive(m_item.pendingCapture() != nullptr);
    m_title->setText(I::title(m_item));
    // The defaults are looked up on each render, so a row without fixed values uses the locale and
    // zone of that moment.
    m_date->setText(I::dateText(m_item, m_seams.locale.value_or(QLocale()),
                                m_seams.timeZone.value_or(QTimeZone::systemTimeZone())));
    m_kind->setText(I::kindTitle(m_item));
    setAccessibleName(I::accessibilityLabel(m_item));
    // The old pill is always removed first and a new one made if the item still calls for it. A
    // capture that becomes a saved artifact thus loses its pill, and one that fails changes from
    // neutral to warning.
    if (m_pill) {
        m_texts->removeWidget(m_pill);
        // Deleted at once rather than later, so the old pill is gone before its successor takes
        // the same place and object name.
        delete m_pill;
    }
    if (const auto pill = I::pill(m_item)) {
        m_pill = new KestraneStatusPill(pill->title, pill->symbol, pill->tone, this);
        m_pill->setObjectName(QStringLiteral("sidebarRow.pill"));
        // Added last, so it sits under the date line; the left alignment keeps it at its natural
        // width instead of filling the column.
        m_texts->addWidget(m_pill, 0, Qt::AlignLeft);
    }
}

} // namespace KestraneMac
