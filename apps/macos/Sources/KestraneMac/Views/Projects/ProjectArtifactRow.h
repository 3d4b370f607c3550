#pragma once

#include <KestraneDesignSystem/KestraneActivityRow.h>
#include <KestraneMac/Models/Artifact.h>

#include <QAbstractButton>
#include <QLocale>
#include <QTimeZone>
#include <QWidget>

#include <vector>

namespace KestraneMac {

struct PhoneContact;

// One meeting of a project's lists: the design system's activity row with the
// meeting's kind (or, for a call, its caller), title, summary or status, and
// date. Clicking anywhere on it clicks it. Object name "project.meeting.<id>".
class ProjectArtifactRow final : public QAbstractButton {
    Q_OBJECT

public:
    ProjectArtifactRow(const Artifact& artifact, const std::vector<PhoneContact>& contacts, bool selected,
                       bool showsDivider, const QLocale& locale, const QTimeZone& timeZone, QWidget* parent = nullptr);
    // A row of the caller's content with a trailing widget (the assignment
    // sheet's rows).
    ProjectArtifactRow(const QString& objectName, const KestraneActivityRow::Content& content, QWidget* trailing,
                       QWidget* parent = nullptr);

    const KestraneActivityRow::Content& content() const { return m_row->content(); }
    KestraneActivityRow* activityRow() const { return m_row; }

    static KestraneActivityRow::Content content(const Artifact& artifact, const std::vector<PhoneContact>& contacts,
                                                bool selected, bool showsDivider, const QLocale& locale,
                                                const QTimeZone& timeZone);
    // A call's caller as the avatar names it: the phone contact the call
    // belongs to, else the artifact's contact name, trimmed, else empty.
    static QString callerName(const Artifact& artifact, const std::vector<PhoneContact>& contacts);
    // Each blank-separated word with its first letter in upper case and the
    // rest in lower case: "in review" is "In Review", "OWNER" is "Owner".
    static QString capitalizedWords(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KestraneActivityRow* m_row;
};

// The centred placeholder of an empty project list, with 32 points clear on
// every side. Object name "project.empty".
class ProjectEmptyState final : public QWidget {
    Q_OBJECT

public:
    ProjectEmptyState(const QString& systemImage, const QString& title, const QString& detail, QWidget* parent = nullptr);
};

} // namespace KestraneMac
