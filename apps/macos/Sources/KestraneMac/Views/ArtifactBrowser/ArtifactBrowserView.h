#pragma once

#include <KestraneDesignSystem/KestraneStatusPill.h>
#include <KestraneMac/Models/ArtifactListItem.h>

#include <QCoroTask>
#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace KestraneMac {

class KestraneTextLabel;
class KestraneWaveformGlyph;
class MacAppModel;

// What a notes column shows of one notes-list item besides its title.
namespace ArtifactSidebarItem {

// "Online meeting", "Call", "Note", …: a capture by its mode, a note by its
// type (exactly; any other type is a note).
QString kindTitle(const ArtifactListItem& item);
// Only a capture on this computer whose processing failed.
bool isFailed(const ArtifactListItem& item);

struct Pill {
    QString title;
    QString symbol;
    KestraneStatusPill::Tone tone;
    bool operator==(const Pill&) const = default;
};
// A capture's status; a note of the service has none.
std::optional<Pill> pill(const ArtifactListItem& item);
// A capture's creation, a note's display date.
QDateTime date(const ArtifactListItem& item);
// The month, day, hour and minute of the date, in the locale and zone.
QString dateText(const ArtifactListItem& item, const QLocale& locale, const QTimeZone& timeZone);
// The title, the kind and the status, joined by ", ".
QString accessibilityLabel(const ArtifactListItem& item);
QString title(const ArtifactListItem& item);

} // namespace ArtifactSidebarItem

// The product mark over "ALL NOTES". Object name "sidebar.brand".
class SidebarBrandHeader final : public QWidget {
    Q_OBJECT
public:
    explicit SidebarBrandHeader(QWidget* parent = nullptr);
};

// What a notes column shows while it has no notes. Object name "sidebar.empty",
// its texts "sidebar.empty.title" and "sidebar.empty.detail".
class SidebarEmptyState final : public QWidget {
    Q_OBJECT
public:
    explicit SidebarEmptyState(QWidget* parent = nullptr);
};

// The sync status line and the account menu with "Sign Out". Object names
// "sidebar.footer", "sidebar.footer.status", "sidebar.footer.account" (its
// menu's action "sidebar.footer.signOut").
class SidebarAccountFooter final : public QWidget {
    Q_OBJECT
public:
    // Signs out; the model's logout when empty.
    using SignOut = std::function<QCoro::Task<void>()>;

    explicit SidebarAccountFooter(MacAppModel& model, SignOut signOut = {}, QWidget* parent = nullptr);
    ~SidebarAccountFooter() override;

    // The model's read status, else "Synced"; an empty text stays empty.
    static QString statusText(const std::optional<QString>& readStatus);
    void signOut();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void render();

    QPointer<MacAppModel> m_model;
    SignOut m_signOut;
    QLabel* m_status;
    QToolButton* m_account;
    struct Tasks;
    std::unique_ptr<Tasks> m_tasks;
};

// One row of a notes column: the waveform (moving for a capture still on
// this computer), the title in at most two lines, the date and kind, and a
// capture's status pill. Object names under "sidebarRow.": glyph, title,
// date, kind, pill.
class ArtifactSidebarRow final : public QWidget {
    Q_OBJECT
public:
    struct Seams {
        // The user's locale and zone when absent.
        std::optional<QLocale> locale;
        std::optional<QTimeZone> timeZone;
    };

    explicit ArtifactSidebarRow(ArtifactListItem item, Seams seams = {}, QWidget* parent = nullptr);

    const ArtifactListItem& item() const { return m_item; }
    void setItem(ArtifactListItem item);

private:
    void render();

    ArtifactListItem m_item;
    Seams m_seams;
    KestraneWaveformGlyph* m_glyph;
    KestraneTextLabel* m_title;
    QLabel* m_date;
    QLabel* m_kind;
    QVBoxLayout* m_texts;
    QPointer<KestraneStatusPill> m_pill;
};

} // namespace KestraneMac
