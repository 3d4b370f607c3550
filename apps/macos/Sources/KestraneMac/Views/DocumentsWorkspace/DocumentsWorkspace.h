#pragma once

#include <KestraneMac/Models/Artifact.h>

#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QTimeZone>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace KestraneMac {

class KestraneAlert;
class MacAppModel;

// The account's document library: upload, the indexing explanation, the last
// upload's or deletion's outcome, the documents with their indexing state,
// refresh, and deletion after a confirmation. Everything it shows comes from
// the model; it loads nothing by itself.
class DocumentsWorkspace final : public QWidget {
    Q_OBJECT

public:
    using FilesChosen = std::function<void(std::vector<QString> paths)>;
    struct Seams {
        // Asks for documents of the given content types and hands the chosen
        // paths on (never on a cancel); a file dialog over the window when
        // empty.
        std::function<void(QWidget* parent, const QStringList& mimeTypes, FilesChosen chosen)> pickFiles;
        std::optional<QLocale> locale;
        std::optional<QTimeZone> timeZone;
    };

    explicit DocumentsWorkspace(MacAppModel& model, Seams seams = {}, QWidget* parent = nullptr);

    // The content types offered for upload: those the platform knows for
    // "pdf", "txt", "md", "csv", "json", "html" and "rtf", in that order.
    static const QStringList& documentTypes();
    // "1 document", else "<n> documents".
    static QString countText(std::size_t count);

    // The delete confirmation while one is open.
    KestraneAlert* deleteConfirmation() const { return m_confirmation; }
    // Opens the file picker (the header's and the empty state's button).
    void pickDocuments();
    // Asks to confirm deleting the document.
    void confirmDeletion(const Artifact& document);

private:
    void render();
    void renderStatus();
    void renderDocuments();
    QLocale locale() const;
    QTimeZone timeZone() const;

    QPointer<MacAppModel> m_model;
    Seams m_seams;
    QPushButton* m_upload = nullptr;
    QWidget* m_status = nullptr;
    QLabel* m_statusSymbol = nullptr;
    QLabel* m_statusText = nullptr;
    QLabel* m_count = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QPointer<KestraneAlert> m_confirmation;
};

// One document of the library: icon, title, size and upload date, the
// "Ready" pill, the indexing pill, and the delete button when allowed.
class DocumentMacRow final : public QWidget {
    Q_OBJECT

public:
    struct Indexing {
        QString label;
        QString systemImage;
        bool operator==(const Indexing&) const = default;
    };

    DocumentMacRow(Artifact document, bool isDeleting, bool canDelete, std::function<void()> onDelete,
                   const QLocale& locale, const QTimeZone& timeZone, QWidget* parent = nullptr);

    // The indexing pill from searchReady and the status, compared in upper case.
    static Indexing indexing(const Artifact& document);
    // "<size> · Uploaded <date>", the size "File" when unknown.
    static QString details(const Artifact& document, const QLocale& locale, const QTimeZone& timeZone);
};

} // namespace KestraneMac
