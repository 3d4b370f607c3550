#pragma once

#include <KestraneMac/Models/ArtifactListItem.h>

#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QWidget>

#include <optional>

namespace KestraneMac {

class KestraneTextLabel;

// One entry of the notes feed: the title, the reporting date of a living
// note, the status and the day. Display only: the feed makes the row
// clickable and says whether it is the selected one. Its parts are
// "livingFeed.row.title", ".reporting", ".status" and ".date".
class LivingArtifactFeedRow final : public QWidget {
    Q_OBJECT

public:
    struct Texts {
        QString title;
        // Only a service note with a reporting date has one.
        std::optional<QString> reporting;
        QString status;
        QString date;
        bool operator==(const Texts&) const = default;
    };

    LivingArtifactFeedRow(const ArtifactListItem& item, bool selected, const QLocale& locale = QLocale(),
                          const QTimeZone& timeZone = QTimeZone::systemTimeZone(), QWidget* parent = nullptr);

    // What the row shows for an entry, the date in the locale and zone given.
    static Texts texts(const ArtifactListItem& item, const QLocale& locale, const QTimeZone& timeZone);

    const Texts& shownTexts() const { return m_texts; }
    bool isSelected() const { return m_selected; }
    KestraneTextLabel* titleLabel() const { return m_title; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Texts m_texts;
    bool m_selected;
    KestraneTextLabel* m_title;
};

} // namespace KestraneMac
