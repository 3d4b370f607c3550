#pragma once

#include <KestraneMac/Views/Shared/ScreenPresence.h>

#include <KestraneDocuments/DocumentRepository/DocumentFailure.h>

#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace KestraneDocuments {
class CaptureLifecycleController;
struct ArtifactInputDescriptor;
}

namespace KestraneMac {

class ArtifactQueryController;
class KestraneLazyColumn;
class MacAppModel;

// "Link a source": searches the account's notes and documents through the
// domain's query controller kept for this artifact, and links the ticked ones
// to the living artifact, one attach command each through its lifecycle
// controller. It closes as soon as the commands are handed over; the links
// show up through the controller's inputs.
//
// Object names, all under "livingSourcePicker.": search, progress, failure,
// failure.text, retry, cached, results, row.<artifact id>, empty, loadMore,
// link, cancel.
class LivingCaptureSourcePicker final : public QDialog {
    Q_OBJECT

public:
    LivingCaptureSourcePicker(MacAppModel& model, QString artifactID,
                              std::shared_ptr<KestraneDocuments::CaptureLifecycleController> lifecycle,
                              QWidget* parent = nullptr);
    ~LivingCaptureSourcePicker() override;

    // The sheet's text for a failure of the search; none for no failure.
    static std::optional<QString> failureText(const std::optional<KestraneDocuments::DocumentFailure>& failure);
    // An active input of the artifact comes from this note.
    static bool isLinked(const std::vector<KestraneDocuments::ArtifactInputDescriptor>& inputs, const QString& artifactID);

    const std::set<QString>& selected() const { return m_selected; }
    ArtifactQueryController* query() const { return m_query.get(); }
    // Ticks or unticks a result.
    void toggle(const QString& artifactID);
    // Hands one attach command per ticked note not linked yet to the
    // lifecycle controller, in ascending id order, then closes.
    void link();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void obtainQuery();
    void reload();
    void loadMore();
    void render();
    void renderRows();
    void updateLinkButton();
    QWidget* resultRow(std::size_t index);

    MacAppModel& m_model;
    QString m_artifactID;
    std::shared_ptr<KestraneDocuments::CaptureLifecycleController> m_lifecycle;
    std::shared_ptr<ArtifactQueryController> m_query;
    std::vector<QMetaObject::Connection> m_queryConnections;
    std::set<QString> m_selected;
    ScreenPresence m_presence;

    QLineEdit* m_search = nullptr;
    QWidget* m_progress = nullptr;
    QWidget* m_failure = nullptr;
    QLabel* m_failureText = nullptr;
    QWidget* m_cached = nullptr;
    KestraneLazyColumn* m_results = nullptr;
    QPushButton* m_link = nullptr;
};

} // namespace KestraneMac
