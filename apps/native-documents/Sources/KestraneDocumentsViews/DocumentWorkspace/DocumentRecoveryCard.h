#pragma once

#include <KestraneDocuments/DocumentRepository/DocumentJournal.h>

#include <QPushButton>
#include <QWidget>

#include <functional>

namespace KestraneMac {
class KestraneAlert;
}

namespace KestraneDocumentsViews {

// The notice of one journaled edit that could not sync and needs the user:
// what went wrong, and either "Dismiss" for a refused output update or
// "Discard my edits…", which asks before every unsent edit goes.
class DocumentRecoveryCard final : public QWidget {
    Q_OBJECT

public:
    DocumentRecoveryCard(KestraneDocuments::PendingDocumentOperation operation, std::function<void()> dismiss,
                         std::function<void()> discard, QWidget* parent = nullptr);

    static QString title(const KestraneDocuments::PendingDocumentOperation& operation);
    static QString detail(const KestraneDocuments::PendingDocumentOperation& operation);

    const KestraneDocuments::PendingDocumentOperation& operation() const { return m_operation; }
    QPushButton* button() const { return m_button; }
    // The discard question while it shows.
    KestraneMac::KestraneAlert* discardConfirmation() const;

private:
    void confirmDiscard();

    KestraneDocuments::PendingDocumentOperation m_operation;
    std::function<void()> m_dismiss;
    std::function<void()> m_discard;
    QPushButton* m_button = nullptr;
    KestraneMac::KestraneAlert* m_confirmation = nullptr;
};

// The card's capsule button: a semibold label in the tint on white, outlined
// in the border colour, at least 44 high (more at larger text sizes).
class DocumentRecoveryButton final : public QPushButton {
    Q_OBJECT

public:
    DocumentRecoveryButton(const QString& text, QColor tint, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_tint;
};

} // namespace KestraneDocumentsViews
