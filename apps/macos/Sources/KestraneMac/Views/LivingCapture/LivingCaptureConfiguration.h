#pragma once

#include <KestraneDocuments/CaptureActions/CaptureActionDefinition.h>

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace KestraneDocuments {
class ActionCatalogController;
}

namespace KestraneMac {

class KestraneLazyColumn;
class MacAppModel;

// The sheet in which the next living capture's document type is picked: the
// account's whole action catalog, searchable, headed by "Ordinary capture"
// when it is allowed. Choosing a row hands it to the caller and closes.
//
// Object names, all under "livingDefinitionPicker.": done, search, loading,
// failure, failure.text, retry, rows, ordinary, row.<definition id>, empty.
class LivingCaptureDefinitionPicker final : public QDialog {
    Q_OBJECT

public:
    using Definition = KestraneDocuments::CaptureActionDefinition;
    using Selection = std::function<void(const std::optional<Definition>&)>;

    LivingCaptureDefinitionPicker(MacAppModel& model, bool allowsOrdinary, Selection selection, QWidget* parent = nullptr);
    ~LivingCaptureDefinitionPicker() override;

    // The definitions a search lists, in catalog order: those with a current
    // version whose name holds the search (case and diacritics ignored); the
    // search is used as typed.
    static std::vector<Definition> listed(const std::vector<Definition>& actions, const QString& search);

    KestraneDocuments::ActionCatalogController* catalog() const { return m_catalog.get(); }

private:
    void obtainCatalog();
    void render();
    void choose(const std::optional<Definition>& definition);
    QWidget* definitionRow(const QString& title, const QString& detail, const QString& objectName,
                           std::function<void()> select);

    MacAppModel& m_model;
    bool m_allowsOrdinary;
    Selection m_selection;
    std::shared_ptr<KestraneDocuments::ActionCatalogController> m_catalog;
    std::vector<QMetaObject::Connection> m_catalogConnections;

    QLineEdit* m_search = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_failure = nullptr;
    QLabel* m_failureText = nullptr;
    KestraneLazyColumn* m_rows = nullptr;
};

// The living-capture choices of the capture setup: the project the capture
// is linked to, the document type it produces and, for a document type, its
// reporting date. The project is the capture coordinator's; document type and
// date are the account's living-capture selection.
//
// Object names, all under "livingConfiguration.": project, document,
// reportingDate, customDate, date, timezone, todayNote.
class LivingCaptureConfiguration final : public QWidget {
    Q_OBJECT

public:
    explicit LivingCaptureConfiguration(MacAppModel& model, QWidget* parent = nullptr);
    ~LivingCaptureConfiguration() override;

    // The picker while it shows.
    LivingCaptureDefinitionPicker* definitionPicker() const { return m_picker; }
    bool showsDefinitions() const { return m_picker != nullptr; }
    void showDefinitions();

    // What choosing in the picker writes into the selection.
    void select(const std::optional<KestraneDocuments::CaptureActionDefinition>& definition);

private:
    void fillProjects();
    void render();

    MacAppModel& m_model;
    std::vector<QMetaObject::Connection> m_selectionConnections;
    QComboBox* m_project = nullptr;
    QPushButton* m_document = nullptr;
    QWidget* m_reportingDate = nullptr;
    QCheckBox* m_customDate = nullptr;
    QLabel* m_dateTitle = nullptr;
    QDateEdit* m_date = nullptr;
    QLabel* m_timezone = nullptr;
    QLabel* m_todayNote = nullptr;
    QPointer<LivingCaptureDefinitionPicker> m_picker;
};

} // namespace KestraneMac
