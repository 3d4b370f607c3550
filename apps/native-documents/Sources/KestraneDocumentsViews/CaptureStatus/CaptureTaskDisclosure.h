#pragma once

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <KestraneDocuments/CaptureActivity/CaptureTaskStatusPresentation.h>

#include <QPointer>
#include <QWidget>

class QLabel;
class QVariantAnimation;
class QVBoxLayout;

namespace KestraneDocuments {
class CaptureTaskActivity;
}

namespace KestraneDocumentsViews {

class CaptureTaskMark;
class CaptureTasksSheet;
class KestraneSheetFrame;

// The status row of a capture's background work: the state's icon and one
// line per title (or the idle title), pulsing while tasks run.
class CaptureTaskStatusLabel final : public QWidget {
    Q_OBJECT

public:
    CaptureTaskStatusLabel(const DocumentEnvironment& environment,
                           KestraneDocuments::CaptureTaskStatusPresentation status, QString idleTitle,
                           QWidget* parent = nullptr);
    ~CaptureTaskStatusLabel() override;

    void setStatus(const KestraneDocuments::CaptureTaskStatusPresentation& status);
    const KestraneDocuments::CaptureTaskStatusPresentation& status() const { return m_status; }
    QStringList lines() const;
    // The state icon: a mark, or a symbol view named "symbol.<name>".
    QWidget* icon() const { return m_icon; }
    // The opacity the lines are drawn at now.
    double textOpacity() const;
    bool pulsing() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void applyOpacity();
    // Frames are asked for only while tasks run and the label is shown.
    void follow();

    DocumentEnvironment m_environment;
    KestraneDocuments::CaptureTaskStatusPresentation m_status;
    QString m_idleTitle;
    QWidget* m_icon = nullptr;
    QWidget* m_text;
    QVBoxLayout* m_lines;
    QVariantAnimation* m_transition;
    double m_transitionOpacity = 1;
    bool m_onScreen = false;
};

// What a capture page shows of its background work: a button that opens the
// tasks sheet ("capture.tasks") when details may be shown and there is
// something to show, else the status row alone ("capture.task-status") while
// there is work, else nothing.
class CaptureTaskDisclosure final : public QWidget {
    Q_OBJECT

public:
    enum class Form { none, plain, button };

    CaptureTaskDisclosure(const DocumentEnvironment& environment, KestraneDocuments::CaptureTaskActivity* activity,
                          bool showsDetails, QWidget* parent = nullptr);

    Form form() const { return m_form; }
    bool showsDetails() const { return m_showsDetails; }
    void setShowsDetails(bool showsDetails);
    bool showsTasks() const { return m_sheet != nullptr; }
    CaptureTaskStatusLabel* statusLabel() const { return m_label; }
    // The presented tasks sheet, while it shows.
    KestraneSheetFrame* tasksSheet() const { return m_sheet; }

private:
    void rebuild();
    void presentTasks();
    void closeTasks();

    DocumentEnvironment m_environment;
    QPointer<KestraneDocuments::CaptureTaskActivity> m_activity;
    bool m_showsDetails;
    Form m_form = Form::none;
    QWidget* m_body = nullptr;
    CaptureTaskStatusLabel* m_label = nullptr;
    QPointer<KestraneSheetFrame> m_sheet;
};

} // namespace KestraneDocumentsViews
