#pragma once

#include <KestraneDesignSystem/KestraneActivityRow.h>
#include <KestraneMac/Models/ArtifactListItem.h>

#include <QAbstractButton>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <vector>

namespace KestraneMac {

struct PhoneContact;

// One row of the notes feed: a note of the service or a capture still on this
// computer, drawn by the design system's activity row with the kind's symbol
// (or, for a call, the caller's avatar), the title, the status and how long
// ago it was. The whole row takes the click; the feed decides what it does.
// Object name "feed.row.<item id>"; checked while it is the selected row.
class DesktopArtifactRow final : public QAbstractButton {
    Q_OBJECT

public:
    DesktopArtifactRow(const ArtifactListItem& item, bool selected, bool showsDivider,
                       const std::vector<PhoneContact>& contacts, const QDateTime& now, const QLocale& locale,
                       const QTimeZone& timeZone, QWidget* parent = nullptr);

    // What the activity row draws for the item, its date told relative to `now`.
    static KestraneActivityRow::Content content(const ArtifactListItem& item, bool selected, bool showsDivider,
                                                const std::vector<PhoneContact>& contacts, const QDateTime& now,
                                                const QLocale& locale, const QTimeZone& timeZone);
    static QString systemImage(const ArtifactListItem& item);
    // The date the row tells: a capture's creation, a note's display date.
    static QDateTime date(const ArtifactListItem& item);

    const KestraneActivityRow::Content& content() const { return m_row->content(); }
    KestraneActivityRow* activityRow() const { return m_row; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The feed decides the selection; a click does not toggle it here.
    void nextCheckState() override {}

private:
    KestraneActivityRow* m_row;
};

} // namespace KestraneMac
