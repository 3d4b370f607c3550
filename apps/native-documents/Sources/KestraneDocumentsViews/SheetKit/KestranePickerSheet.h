#pragma once

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSelectionMark.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <QLocale>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace KestraneDocumentsViews {

class KestraneSheetSearchBar;

// One choice of a picker.
struct KestranePickerItem {
    QString id;
    QString title;
    std::optional<QString> detail;
    std::optional<QString> symbol;
    bool isEnabled = true;
    // The row's object name; the title when none.
    std::optional<QString> identifier;
};

// One titled group of choices; "_" identifies an untitled one.
struct KestranePickerSection {
    std::optional<QString> title;
    std::vector<KestranePickerItem> items;

    QString id() const { return title.value_or(QStringLiteral("_")); }
};

// Where the host's loading of the choices stands.
class KestranePickerPhase {
public:
    enum class Kind { loading, loaded, failed };

    static KestranePickerPhase loading() { return KestranePickerPhase(Kind::loading, {}, {}); }
    static KestranePickerPhase loaded() { return KestranePickerPhase(Kind::loaded, {}, {}); }
    static KestranePickerPhase failed(QString message, std::function<void()> retry)
    {
        return KestranePickerPhase(Kind::failed, std::move(message), std::move(retry));
    }

    Kind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    const std::function<void()>& retry() const { return m_retry; }

private:
    KestranePickerPhase(Kind kind, QString message, std::function<void()> retry)
        : m_kind(kind)
        , m_message(std::move(message))
        , m_retry(std::move(retry))
    {
    }
    Kind m_kind;
    QString m_message;
    std::function<void()> m_retry;
};

// The sheet kit's chooser: titled sections of rows, an optional search field
// pinned below them, a loading, failed or empty state, an optional new-item
// row and confirm button. It only reports taps; the host owns the choices
// and the selection and sets them anew when they change, while the typed
// query stays. Rows are built as they scroll into view.
class KestranePickerSheet final : public QWidget {
    Q_OBJECT

public:
    struct NewRow {
        QString title;
        std::optional<QString> identifier;
        std::function<void()> action;
    };

    struct Options {
        std::optional<KestraneSelectionMark::Mode> mark;
        QSet<QString> selected;
        std::vector<KestranePickerSection> sections;
        // None: no search field.
        std::optional<QString> searchPrompt;
        std::optional<QString> searchIdentifier;
        QString noResults;
        std::optional<QString> emptyMessage;
        std::optional<NewRow> newRow;
        std::optional<KestraneSheetConfirm> confirm;
        KestranePickerPhase phase = KestranePickerPhase::loaded();
        // None: full with a search field, else half then full.
        std::optional<KestraneSheetSize> size;
        std::function<void()> onClose;
        // Shown above everything else and below the choices; owned.
        QWidget* lead = nullptr;
        QWidget* trail = nullptr;
    };

    KestranePickerSheet(const DocumentEnvironment& environment, const QString& title, Options options,
                        std::function<void(const KestranePickerItem&)> onTap, QWidget* parent = nullptr);
    ~KestranePickerSheet() override;

    // The picker presented in a sheet frame with its title, size, confirm
    // button and close callback; the frame owns the picker.
    KestraneSheetFrame* present(QWidget* parent);

    KestraneSheetSize size() const { return m_size; }
    QString title() const { return m_title; }
    QString query() const { return m_query; }
    bool isSearching() const;
    std::vector<KestranePickerItem> results() const;

    void setSelected(const QSet<QString>& selected);
    void setSections(std::vector<KestranePickerSection> sections);
    void setPhase(KestranePickerPhase phase);
    void setConfirm(std::optional<KestraneSheetConfirm> confirm);

    KestraneSheetSearchBar* searchBar() const { return m_searchBar; }
    QScrollArea* list() const { return m_scroll; }

    // The search rule: items whose title holds the trimmed query (spaces and
    // tabs only), case-insensitively in the locale, diacritics counting; the
    // first item of each id in walk order.
    static std::vector<KestranePickerItem> search(const std::vector<KestranePickerSection>& sections,
                                                  const QString& query, const QLocale& locale = QLocale());
    static QString trimmedQuery(const QString& query);

private:
    struct Entry;
    void rebuild();
    static void retire(QWidget* widget);
    void materialize();
    void appendEntry(const Entry& entry);
    void appendSection(std::vector<Entry>& entries, const std::optional<QString>& title,
                       const std::vector<KestranePickerItem>& items) const;

    DocumentEnvironment m_environment;
    QString m_title;
    Options m_options;
    KestraneSheetSize m_size;
    std::function<void(const KestranePickerItem&)> m_onTap;
    QString m_query;
    KestraneSheetFrame* m_frame = nullptr;
    KestraneSheetSearchBar* m_searchBar = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_rowsHost = nullptr;
    QVBoxLayout* m_rows = nullptr;
    std::vector<Entry> m_pending;
    std::vector<QWidget*> m_built;
    int m_builtHeight = 0;
};

} // namespace KestraneDocumentsViews
