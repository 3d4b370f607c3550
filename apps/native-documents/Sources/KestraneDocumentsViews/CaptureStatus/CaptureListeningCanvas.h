#pragma once

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace KestraneDocumentsViews {

class CaptureTaskMark;

// Shown in place of a capture's document until it has content: the task
// mark (turning while recording), whether we are listening, the promise
// that the document takes shape here, and "View document" to see it anyway.
class CaptureListeningCanvas final : public QWidget {
    Q_OBJECT

public:
    CaptureListeningCanvas(const DocumentEnvironment& environment, bool recording, std::function<void()> reveal,
                           QWidget* parent = nullptr);

    bool recording() const { return m_recording; }
    void setRecording(bool recording);

    CaptureTaskMark* mark() const { return m_mark; }
    QLabel* title() const { return m_title; }
    QLabel* line() const { return m_line; }
    QPushButton* viewDocument() const { return m_viewDocument; }

private:
    bool m_recording;
    std::function<void()> m_reveal;
    CaptureTaskMark* m_mark;
    QLabel* m_title;
    QLabel* m_line;
    QPushButton* m_viewDocument;
};

} // namespace KestraneDocumentsViews
