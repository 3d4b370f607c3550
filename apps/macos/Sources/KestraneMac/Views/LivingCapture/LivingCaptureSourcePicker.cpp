/*
 * Shows a sheet that searches the notes and documents the user can open and attaches the ticked
 * ones to one artifact as sources. A query controller, obtained from the document domain under a
 * key made from the artifact's id, does the searching; its signals run render(), which rebuilds
 * the rows. Ticks live in m_selected by artifact id, apart from the results, so they last through
 * further searches. The lifecycle controller knows which inputs are linked and whether editing is
 * possible, and link() submits one attach command to it for each new source. Rows and button copy
 * that state when drawn, so its signals redraw them too.
 */
#include <KestraneMac/Views/LivingCapture/LivingCaptureSourcePicker.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneSheetKeys.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneLazyColumn.h>
#include <KestraneMac/Documents/ArtifactDocumentDomain.h>
#include <KestraneMac/Documents/ArtifactQueryController.h>
#include <KestraneMac/Models/ProjectPolicies.h>
#include <KestraneMac/Views/LivingCapture/LivingSheetParts.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleController.h>
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleCommand.h>

#include <KestranePlatform/LocalizedDateFormatter.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTimeZone>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

namespace KestraneMac {

namespace {

QString sourceName(const char* part)
{
    return QStringLiteral("livingSourcePicker.") + QLatin1String(part);
}

} // namespace

// Turns a failure into the sentence shown in the failure row; no failure gives no text, which
// render() uses to hide the row. The cases without a sentence of their own are listed and share
// the general one at the end. With no default branch, a compiler can warn when an enumerator is
// added and not handled.
std::optional<QString> LivingCaptureSourcePicker::failureText(const std::optional<KestraneDocuments::DocumentFailure>& failure)
{
    using F = KestraneDocuments::DocumentFailure;
    if (!failure)
        return std::nullopt;
    switch (*failure) {
    case F::offline:
        return QStringLiteral("Can\u2019t connect. Showing saved results when available.");
    case F::unauthorized:
        return QStringLiteral("Your access has changed. Sign in again to load documents.");
    case F::notFound:
        return QStringLiteral("These documents are no longer available.");
    case F::retryable:
    case F::conflict:
    case F::invalid:
    case F::storage:
        break;
    }
    return QStringLiteral("Documents couldn\u2019t load. Try again.");
}

// An input counts just while it is active, so a source whose input is inactive can be ticked and
// attached again.
bool LivingCaptureSourcePicker::isLinked(const std::vector<KestraneDocuments::ArtifactInputDescriptor>& inputs,
                                         const QString& artifactID)
{
    return std::any_of(inputs.begin(), inputs.end(), [&](const KestraneDocuments::ArtifactInputDescriptor& input) {
        return input.active && input.sourceArtifactId == artifactID;
    });
}

// The lifecycle controller may be null. Searching works without it, but the rows and the link
// button stay disabled.
LivingCaptureSourcePicker::LivingCaptureSourcePicker(MacAppModel& model, QString artifactID,
                                                     std::shared_ptr<KestraneDocuments::CaptureLifecycleController> lifecycle,
                                                     QWidget* parent)
    : QDialog(parent), m_model(model), m_artifactID(std::move(artifactID)), m_lifecycle(std::move(lifecycle))
{
    const QString prefix = QStringLiteral("livingSourcePicker.");
    QVBoxLayout* column = LivingSheetParts::prepare(this, QStringLiteral("livingSourcePicker"), QStringLiteral("Link a source"),
                                                    QSize(480, 440), QSize(560, 560));
    LivingSheetParts::addHeader(this, column, prefix, QStringLiteral("Link a source"),
                                QStringLiteral("Choose a note or document you can already open."), QStringLiteral("Cancel"),
                                "cancel");

    m_search = new QLineEdit(this);
    m_search->setObjectName(sourceName("search"));
    m_search->setPlaceholderText(QStringLiteral("Search notes and documents"));
    KestraneSheetKeys::holdsNoTyping(m_search);
    m_search->setAccessibleName(QStringLiteral("Search sources"));
    m_search->setClearButtonEnabled(true);
    column->addWidget(m_search);

    m_progress = LivingSheetParts::progressRow(QStringLiteral("Finding sources\u2026"), sourceName("progress"), this);
    column->addWidget(m_progress);
    const LivingSheetParts::FailureRow failure = LivingSheetParts::failureRow(prefix, true, this);
    m_failure = failure.row;
    m_failureText = failure.text;
    column->addWidget(m_failure);
    connect(failure.retry, &QPushButton::clicked, this, &LivingCaptureSourcePicker::reload);

    m_cached = new QWidget(this);
    m_cached->setObjectName(sourceName("cached"));
    auto* cached = new QHBoxLayout(m_cached);
    cached->setContentsMargins(0, 0, 0, 0);
    cached->addWidget(ScreenParts::symbol(QStringLiteral("wifi.slash"), 12, KestraneColor::textSecondary(), m_cached));
    cached->addWidget(ScreenParts::label(QStringLiteral("Saved on this Mac"), KestraneFont::system(11),
                                         KestraneColor::textSecondary(), sourceName("cached.text"), m_cached));
    cached->addStretch(1);
    column->addWidget(m_cached);

    m_results = new KestraneLazyColumn(this);
    m_results->setObjectName(sourceName("results"));
    m_results->setSpacing(0);
    column->addWidget(m_results, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    m_link = new QPushButton(this);
    m_link->setObjectName(sourceName("link"));
    // Kept out of the dialog's own auto-default choice; the sheet's primary button is set through
    // KestraneSheetKeys below.
    m_link->setAutoDefault(false);
    KestranePrimaryButtonStyle::apply(m_link, {false, KestranePrimaryButtonStyle::Tone::brand, true});
    bottom->addWidget(m_link);
    column->addLayout(bottom);
    connect(m_link, &QPushButton::clicked, this, &LivingCaptureSourcePicker::link);
    KestraneSheetKeys::setPrimary(this, m_link);

    // Every change of the text loads at once; the controller drops the
    // answers of the texts typed before.
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        // Another search starts at the top of what it finds.
        m_results->verticalScrollBar()->setValue(0);
        if (m_query)
            reload();
    });
    if (m_lifecycle) {
        // Both signals bear on a row's tick or on whether it can be clicked, and on the button,
        // but not on the search, so the progress and failure rows are left alone.
        for (auto signal : {&KestraneDocuments::CaptureLifecycleController::inputsChanged,
                            &KestraneDocuments::CaptureLifecycleController::onlineChanged}) {
            connect(m_lifecycle.get(), signal, this, [this] {
                renderRows();
                updateLinkButton();
            });
        }
    }
    if (ArtifactDocumentDomain* domain = m_model.documentDomain())
        connect(domain, &ArtifactDocumentDomain::accountIDChanged, this, &LivingCaptureSourcePicker::obtainQuery);
    // Comes last because it ends in render(), which uses the widgets and the button made above.
    obtainQuery();
}

LivingCaptureSourcePicker::~LivingCaptureSourcePicker()
{
    // The controller is shared and may outlive this sheet, so a search still running is stopped
    // here as well as in hideEvent().
    if (m_query)
        m_query->stop(false);
}

// Runs at construction and on each account change. It lets go of the old query controller, takes
// the one the domain gives for this artifact (for artifact "a1" the key is "source:a1") and starts
// a search with the text now in the field. Without a domain the query is null and render() hides
// the results.
void LivingCaptureSourcePicker::obtainQuery()
{
    // Disconnected before stop(), so that nothing the old controller emits while stopping can
    // redraw the sheet.
    for (const auto& connection : m_queryConnections)
        disconnect(connection);
    m_queryConnections.clear();
    if (m_query)
        m_query->stop(false);
    ArtifactDocumentDomain* domain = m_model.documentDomain();
    m_query = domain ? domain->queryController(QStringLiteral("source:") + m_artifactID) : nullptr;
    if (m_query) {
        for (auto signal : {&ArtifactQueryController::artifactsChanged, &ArtifactQueryController::loadingChanged,
                            &ArtifactQueryController::failureChanged, &ArtifactQueryController::isCachedChanged,
                            &ArtifactQueryController::hasMoreChanged})
            m_queryConnections.push_back(connect(m_query.get(), signal, this, &LivingCaptureSourcePicker::render));
        reload();
    }
    render();
}

// Starts the search again from the beginning with the text as typed. The text field, the retry
// button and obtainQuery() all come through here, and the model's own artifacts go along with the
// request.
void LivingCaptureSourcePicker::reload()
{
    if (!m_query)
        return;
    ArtifactQuery query;
    query.search = m_search->text();
    m_query->load(query, m_model.artifacts(), false);
}

// Continues the search that is on screen: it passes the controller's own query back with true as
// the last argument, where reload() passes false. A call during a load is ignored, so two quick
// clicks ask for one further page.
void LivingCaptureSourcePicker::loadMore()
{
    if (m_query && !m_query->loading())
        m_query->load(m_query->query(), {}, true);
}

void LivingCaptureSourcePicker::toggle(const QString& artifactID)
{
    // erase() returns how many ids it removed, so 0 means the id was not ticked and has to be
    // added. From {a}, toggling a gives an empty set, and toggling it again gives {a}.
    if (!m_selected.erase(artifactID))
        m_selected.insert(artifactID);
    // The row's circle is drawn when the row is built, so a change of tick needs new rows.
    // artifactID can refer to the id held by the clicked row's handler, so it must not be used
    // after this call, which may remove that row.
    renderRows();
    updateLinkButton();
}

void LivingCaptureSourcePicker::link()
{
    // Repeats the conditions of updateLinkButton(), since the connection or the right to edit can
    // change between drawing the button and pressing it. If one fails, the sheet stays open and
    // the ticks are kept.
    if (!m_lifecycle || m_selected.empty() || !m_lifecycle->online() || !m_lifecycle->canEdit())
        return;
    // std::set keeps the ids in ascending order already.
    for (const QString& id : m_selected) {
        // An id ticked here may have become an active input since, reported by inputsChanged. With
        // a, b and c ticked and b linked meanwhile, commands go out for a and c.
        if (isLinked(m_lifecycle->inputs(), id))
            continue;
        KestraneDocuments::AttachInputRequest request;
        // A new id for each source makes every attachment an operation of its own.
        request.operationId = QUuid::createUuid();
        request.sourceArtifactId = id;
        m_lifecycle->submit(KestraneDocuments::CaptureLifecycleCommand::Attach{m_lifecycle->artifactID(), request});
    }
    // The sheet closes once the commands are handed over; it does not wait for their outcome.
    accept();
}

void LivingCaptureSourcePicker::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_presence.shown();
}

void LivingCaptureSourcePicker::hideEvent(QHideEvent* event)
{
    // Closing keeps the results for the next opening of the sheet; a hide
    // the window system makes (a minimised window) lets the search go on.
    if (m_presence.hidden(*event) && m_query)
        m_query->stop(false);
    QDialog::hideEvent(event);
}

// Brings the whole sheet in line with the query. Progress, failure, the saved-results note and the
// rows are decided separately, so saved results can stand below a failure message.
void LivingCaptureSourcePicker::render()
{
    m_progress->setVisible(m_query && m_query->loading());
    const std::optional<QString> failure = m_query ? failureText(m_query->failure()) : std::nullopt;
    m_failure->setVisible(failure.has_value());
    m_failureText->setText(failure.value_or(QString()));
    m_cached->setVisible(m_query && m_query->isCached());
    m_results->setVisible(m_query != nullptr);
    renderRows();
    updateLinkButton();
}

// Rebuilds the list in a fixed order: the found artifacts, then the "No Results" message, then
// "Load more". The row builder and the key function at the end both follow this order and must be
// changed together.
void LivingCaptureSourcePicker::renderRows()
{
    if (!m_query) {
        m_results->setRows(0, {});
        return;
    }
    std::vector<Artifact> shown;
    for (const Artifact& artifact : m_query->artifacts()) {
        // An artifact cannot be its own source, so it is left out of the results.
        if (artifact.artifactId != m_artifactID)
            shown.push_back(artifact);
    }
    // Waits for a finished load without failure, so the message does not appear while an answer is
    // still due or beside an error.
    const bool empty = m_query->artifacts().empty() && !m_query->loading() && !m_query->failure();
    const bool more = m_query->hasMore();
    // Taken, like the keys below, before the list is moved into the row builder; afterwards the
    // local list can no longer be relied on.
    const std::size_t count = shown.size();
    const QString search = m_search->text();
    const bool loading = m_query->loading();
    auto keys = std::make_shared<std::vector<QString>>();
    for (const Artifact& artifact : shown)
        keys->push_back(artifact.artifactId);
    // With three artifacts and more to load there are four rows: 0 to 2 are artifacts and 3 is
    // "Load more". With nothing found and nothing more there is one row, the message.
    m_results->setRows(count + (empty ? 1 : 0) + (more ? 1 : 0),
                       [this, shown = std::move(shown), empty, search, loading](std::size_t index) -> QWidget* {
                           if (index < shown.size()) {
                               const Artifact& artifact = shown[index];
                               const bool linked = m_lifecycle && isLinked(m_lifecycle->inputs(), artifact.artifactId);
                               // Linked sources show as ticked without being in m_selected, so the
                               // button does not count them. They are also disabled below, as this
                               // sheet can add links but not remove them.
                               const bool ticked = linked || m_selected.count(artifact.artifactId) > 0;
                               auto* row = new QPushButton;
                               row->setObjectName(QStringLiteral("livingSourcePicker.row.") + artifact.artifactId);
                               row->setAccessibleName(QStringLiteral("Select ") + artifact.title);
                               row->setFlat(true);
                               // The content sits in a layout inside the button, and a push button
                               // does not take its size from that, so the height is set here.
                               row->setMinimumHeight(52);
                               row->setCheckable(true);
                               row->setChecked(ticked);
                               row->setEnabled(m_lifecycle && m_lifecycle->online() && m_lifecycle->canEdit() && !linked);
                               auto* content = new QHBoxLayout(row);
                               content->setContentsMargins(4, 6, 8, 6);
                               content->setSpacing(12);
                               QLabel* kind = ScreenParts::symbol(ProjectArtifactPolicy::systemImage(artifact), 18,
                                                                  KestraneColor::textSecondary(), row);
                               kind->setFixedWidth(28);
                               content->addWidget(kind);
                               auto* texts = new QVBoxLayout;
                               texts->setSpacing(4);
                               texts->addWidget(ScreenParts::label(artifact.title, KestraneFont::system(13, QFont::Medium),
                                                                   KestraneColor::textPrimary(), QString(), row));
                               const QString date = KestranePlatform::LocalizedDateFormatter::shared(
                                                        QLocale(), QTimeZone::systemTimeZone())
                                                        .mediumDate(artifact.displayDate());
                               texts->addWidget(ScreenParts::label(date, KestraneFont::system(11),
                                                                   KestraneColor::textSecondary(), QString(), row));
                               content->addLayout(texts);
                               content->addStretch(1);
                               QLabel* mark = ScreenParts::symbol(ticked ? QStringLiteral("checkmark.circle.fill")
                                                                         : QStringLiteral("circle"),
                                                                  18, KestraneColor::textPrimary(), row);
                               mark->setObjectName(QStringLiteral("livingSourcePicker.mark"));
                               content->addWidget(mark);
                               // A copy for the click handler, because artifact is a reference
                               // into the builder's list.
                               const QString id = artifact.artifactId;
                               connect(row, &QPushButton::clicked, this, [this, id] { toggle(id); });
                               auto* cell = new QWidget;
                               auto* stack = new QVBoxLayout(cell);
                               stack->setContentsMargins(0, 0, 0, 0);
                               stack->setSpacing(0);
                               row->setParent(cell);
                               stack->addWidget(row);
                               stack->addWidget(ScreenParts::hairline(Qt::Horizontal, 1.0, cell));
                               return cell;
                           }
                           if (empty && index == shown.size()) {
                               // Trimmed for the test alone: a search of blanks gives the plain
                               // "No Results", while "tax" is quoted back as typed.
                               const QString text = search.trimmed().isEmpty()
                                   ? QStringLiteral("No Results")
                                   : QStringLiteral("No Results for \u201c%1\u201d").arg(search);
                               auto* label = ScreenParts::wrappedLabel(text, KestraneFont::system(13, QFont::DemiBold),
                                                                       KestraneColor::textSecondary(), sourceName("empty"), nullptr);
                               label->setAlignment(Qt::AlignCenter);
                               label->setContentsMargins(0, 24, 0, 24);
                               return label;
                           }
                           // Whatever index is left is the "Load more" row, which exists just when
                           // the query has more.
                           auto* cell = new QWidget;
                           auto* box = new QHBoxLayout(cell);
                           box->setContentsMargins(0, 12, 0, 12);
                           auto* more = ScreenParts::smallButton(QStringLiteral("Load more"), sourceName("loadMore"), cell);
                           // loading is the value from when the rows were set. The loadingChanged
                           // signal rebuilds them, which enables the button again after a load.
                           more->setEnabled(!loading);
                           connect(more, &QPushButton::clicked, this, &LivingCaptureSourcePicker::loadMore);
                           box->addWidget(more);
                           box->addStretch(1);
                           return cell;
                       },
                       [keys, empty](std::size_t index) {
                           // Uses the size of keys, which equals the number of artifacts, because
                           // the list itself now belongs to the row builder. With no artifacts and
                           // the message shown, index 0 gives "empty" and index 1 would give
                           // "more".
                           if (index < keys->size())
                               return (*keys)[index];
                           return empty && index == keys->size() ? QStringLiteral("empty") : QStringLiteral("more");
                       });
}

// Shows the number of ticks and allows linking under the conditions that link() checks again. With
// nothing ticked it reads "Link 0" and is disabled. Whatever changes the ticks, the inputs or the
// connection has to call this, as the button does not follow them by itself.
void LivingCaptureSourcePicker::updateLinkButton()
{
    m_link->setText(QStringLiteral("Link %1").arg(m_selected.size()));
    m_link->setEnabled(!m_selected.empty() && m_lifecycle && m_lifecycle->online() && m_lifecycle->canEdit());
}

} // namespace KestraneMac
