/*
 * Lists the account's documents and lets the user upload, refresh and delete them. The constructor
 * builds the frame of the page once; render() then reads the model again on each connected signal,
 * updating the upload button and banner in place and building the document rows anew. Actions run
 * the other way: a click starts a coroutine on the model, and the page changes when the model
 * signals. Picker, locale and time zone can be replaced through the seams, and the row's texts
 * come from static functions that need no widget.
 */
#include <KestraneMac/Views/DocumentsWorkspace/DocumentsWorkspace.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneAlert.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneEmptyState.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneShape.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestranePlatform/LocalizedDateFormatter.h>
#include <KestraneSymbol/KestraneSymbol.h>

#include <QCoroTask>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace KestraneMac {

namespace {

// A filled rounded shape behind whatever the widget holds.
class DocumentsFilledBox final : public QWidget {
public:
    // The radius counts only when capsule is false. A capsule takes its shape from the widget's
    // bounds at each paint, which is why documentsPill() passes 0.
    DocumentsFilledBox(QColor fill, qreal radius, bool capsule, QWidget* parent)
        : QWidget(parent), m_fill(std::move(fill)), m_radius(radius), m_capsule(capsule)
    {
    }
    // Qt cannot know that the colour changed, so update() asks for the repaint. The status banner
    // relies on this when it turns from success to error.
    void setFill(const QColor& fill)
    {
        m_fill = fill;
        update();
    }

protected:
    // Qt paints a parent before its children, which puts the fill behind the symbol and text in
    // the layout. The shape follows rect(), so a resized box needs no other bookkeeping.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        if (m_capsule) {
            painter.fillPath(KestraneShape::capsule(bounds), m_fill);
        } else {
            QPainterPath path;
            path.addRoundedRect(bounds, m_radius, m_radius);
            painter.fillPath(path, m_fill);
        }
    }

private:
    QColor m_fill;
    qreal m_radius;
    bool m_capsule;
};

// The pill belongs to the given parent and starts with a general object name; DocumentMacRow gives
// each of its two pills a name of its own afterwards.
QWidget* documentsPill(const QString& text, const QString& systemImage, QWidget* parent)
{
    auto* pill = new DocumentsFilledBox(KestraneColor::surfaceInset(), 0, true, parent);
    pill->setObjectName(QStringLiteral("documents.pill"));
    auto* row = new QHBoxLayout(pill);
    row->setContentsMargins(9, 5, 9, 5);
    row->setSpacing(4);
    row->addWidget(ScreenParts::symbol(systemImage, 11, KestraneColor::textSecondary(), pill));
    row->addWidget(ScreenParts::label(text, KestraneFont::system(11, QFont::DemiBold), KestraneColor::textSecondary(),
                                      QStringLiteral("documents.pill.text"), pill));
    // Keeps the pill at the size of its contents; otherwise a layout could stretch the capsule.
    pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return pill;
}

// Returns before the user has chosen anything, because open() does not block. The dialog belongs
// to the top-level window rather than to the page, so chosen may run after the page is gone and
// must not depend on it. Cancelling emits no filesSelected, so chosen is then not called.
void openDocumentPicker(QWidget* parent, const QStringList& mimeTypes, DocumentsWorkspace::FilesChosen chosen)
{
    auto* dialog = new QFileDialog(parent->window(), QStringLiteral("Upload documents"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setMimeTypeFilters(mimeTypes);
    // The dialog is the connection's context and deletes itself on close, which also frees the
    // stored callback.
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [chosen = std::move(chosen)](const QStringList& files) {
        chosen(std::vector<QString>(files.begin(), files.end()));
    });
    dialog->open();
}

} // namespace

// ---- Rules

const QStringList& DocumentsWorkspace::documentTypes()
{
    // Worked out on the first call and kept for the rest of the program, so the returned reference
    // stays valid. C++ runs the initialiser of a local static once, even when several threads
    // arrive together.
    static const QStringList types = [] {
        QStringList list;
        const QMimeDatabase database;
        for (const char* extension : {"pdf", "txt", "md", "csv", "json", "html", "rtf"}) {
            // MatchExtension judges by the name alone, so no such file has to exist: "pdf" becomes
            // "document.pdf" and gives application/pdf. Extensions that share a type add it once,
            // so the list can be shorter than the extension list.
            const QMimeType type =
                database.mimeTypeForFile(QStringLiteral("document.") + QLatin1String(extension), QMimeDatabase::MatchExtension);
            // The generic fallback means the platform does not know it.
            if (type.isValid() && !type.isDefault() && !list.contains(type.name()))
                list << type.name();
        }
        return list;
    }();
    return types;
}

// Only 1 takes the singular; 0 gives "0 documents", which stands above the empty state.
QString DocumentsWorkspace::countText(std::size_t count)
{
    if (count == 1)
        return QStringLiteral("1 document");
    return QString::number(static_cast<long long>(count)) + QStringLiteral(" documents");
}

// The tests run in order of precedence: a document ready for search is shown as available whatever
// its sync status says. The status is upper-cased first, so "indexing" and "INDEXING" both give
// "Indexing".
DocumentMacRow::Indexing DocumentMacRow::indexing(const Artifact& document)
{
    if (document.searchReady.value_or(false))
        return {QStringLiteral("Available for search"), QStringLiteral("checkmark.circle.fill")};
    const QString status = document.quellisSyncStatus.value_or(QString()).toUpper();
    if (status == QLatin1String("PENDING") || status == QLatin1String("INDEXING"))
        return {QStringLiteral("Indexing"), QStringLiteral("arrow.triangle.2.circlepath")};
    if (status == QLatin1String("SUBMITTED"))
        return {QStringLiteral("Submitted for indexing"), QStringLiteral("checkmark.circle.fill")};
    if (status == QLatin1String("ERROR"))
        return {QStringLiteral("Indexing delayed"), QStringLiteral("exclamationmark.circle.fill")};
    // The fallback for an absent status as well as for one not named above, so an unfamiliar value
    // from the service still gets a label.
    return {QStringLiteral("Queued"), QStringLiteral("minus.circle.fill")};
}

// Sizes use decimal units with one decimal place: 1500000 bytes reads "1.5 MB" in an English
// locale, not the 1.4 that units of 1024 would give. A document without a size shows "File"
// instead.
QString DocumentMacRow::details(const Artifact& document, const QLocale& locale, const QTimeZone& timeZone)
{
    const QString size = document.fileSize ? locale.formattedDataSize(*document.fileSize, 1, QLocale::DataSizeSIFormat)
                                           : QStringLiteral("File");
    const QString date = KestranePlatform::LocalizedDateFormatter::shared(locale, timeZone).mediumDate(document.displayDate());
    return size + QStringLiteral(" \u00B7 Uploaded ") + date;
}

// ---- Row

DocumentMacRow::DocumentMacRow(Artifact document, bool isDeleting, bool canDelete, std::function<void()> onDelete,
                               const QLocale& locale, const QTimeZone& timeZone, QWidget* parent)
    : QWidget(parent)
{
    // The row is a snapshot: the values go straight into labels and no model signal is connected
    // here. A change shows when DocumentsWorkspace replaces the row. The id in the object name
    // tells the rows apart.
    setObjectName(QStringLiteral("documents.row.") + document.artifactId);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 15, 20, 15);
    row->setSpacing(14);

    auto* tile = new DocumentsFilledBox(KestraneColor::inset(), 12, false, this);
    tile->setFixedSize(42, 42);
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(ScreenParts::symbol(QStringLiteral("doc.richtext"), 17, KestraneColor::textPrimary(), tile), 0,
                          Qt::AlignCenter);
    row->addWidget(tile, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto* title = ScreenParts::wrappedLabel(document.title, KestraneFont::system(14, QFont::DemiBold),
                                            KestraneColor::textPrimary(), QStringLiteral("documents.row.title"), this);
    // A label guesses the format by default, so a title containing tags could be taken for rich
    // text instead of being shown as written.
    title->setTextFormat(Qt::PlainText);
    // At most two lines.
    title->setMaximumHeight(QFontMetrics(title->font()).lineSpacing() * 2);
    texts->addWidget(title);
    texts->addWidget(ScreenParts::label(details(document, locale, timeZone), KestraneFont::system(11),
                                        KestraneColor::textSecondary(), QStringLiteral("documents.row.details"), this));
    auto* pills = new QHBoxLayout;
    pills->setSpacing(7);
    // This pill is the same for every document; only the one next to it follows indexing().
    QWidget* ready = documentsPill(QStringLiteral("Ready"), QStringLiteral("checkmark.circle.fill"), this);
    ready->setObjectName(QStringLiteral("documents.row.ready"));
    pills->addWidget(ready);
    const Indexing state = indexing(document);
    QWidget* indexingPill = documentsPill(state.label, state.systemImage, this);
    indexingPill->setObjectName(QStringLiteral("documents.row.indexing"));
    pills->addWidget(indexingPill);
    pills->addStretch(1);
    texts->addLayout(pills);
    row->addLayout(texts, 1);

    // Without permission the button is left out rather than disabled, and onDelete goes unused.
    if (canDelete) {
        auto* remove = new QToolButton(this);
        remove->setObjectName(QStringLiteral("documents.row.delete"));
        remove->setAutoRaise(true);
        remove->setFixedSize(28, 28);
        if (isDeleting) {
            // A small busy indicator in place of the trash symbol.
            auto* busy = new QVBoxLayout(remove);
            busy->setContentsMargins(4, 0, 4, 0);
            auto* progress = new QProgressBar(remove);
            progress->setObjectName(QStringLiteral("documents.row.deleting"));
            progress->setRange(0, 0);
            progress->setTextVisible(false);
            progress->setFixedHeight(4);
            busy->addWidget(progress, 0, Qt::AlignVCenter);
        } else {
            // The symbol is requested at 32, twice the icon size set below.
            remove->setIcon(QIcon(QPixmap::fromImage(KestraneSymbol::image(QStringLiteral("trash"), 32, KestraneColor::destructive()))));
            remove->setIconSize(QSize(16, 16));
        }
        // A disabled button emits no clicked, so the same deletion cannot be started again from
        // this row. Rows of other documents stay enabled, since isDeleting concerns this one
        // alone.
        remove->setEnabled(!isDeleting);
        remove->setProperty("deleting", isDeleting);
        // The button has no text and looks the same in each row, so the title is what tells a
        // screen reader user which document it deletes.
        remove->setAccessibleName(QStringLiteral("Delete ") + document.title);
        remove->setAccessibleDescription(QStringLiteral("Removes this document from your account, search, and Assistant chat"));
        // The callback only reports the click. In this page it leads to confirmDeletion(), so
        // nothing is deleted until the user confirms.
        connect(remove, &QToolButton::clicked, this, [onDelete = std::move(onDelete)] {
            if (onDelete)
                onDelete();
        });
        row->addWidget(remove, 0, Qt::AlignTop);
    }
}

// ---- Workspace

DocumentsWorkspace::DocumentsWorkspace(MacAppModel& model, Seams seams, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_seams(std::move(seams))
{
    setObjectName(QStringLiteral("documents"));
    QVBoxLayout* layout = ScreenParts::scrollingPage(this, 860, QStringLiteral("documents"));
    // The widget that carries the page's layout. Labels, buttons and cards are created as its
    // children, not as children of the outer page, so that they scroll along.
    QWidget* column = layout->parentWidget();

    // Header
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(ScreenParts::label(QStringLiteral("Documents"), KestraneFont::ktPageTitle(), KestraneColor::textHeading(),
                                         QStringLiteral("documents.title"), column));
    titles->addWidget(ScreenParts::label(QStringLiteral("Upload once and use the same files across Kestrane."),
                                         KestraneFont::system(14), KestraneColor::textSecondary(),
                                         QStringLiteral("documents.subtitle"), column));
    header->addLayout(titles);
    header->addStretch(1);
    m_upload = new QPushButton(column);
    m_upload->setObjectName(QStringLiteral("documents.upload"));
    m_upload->setIcon(QIcon(QPixmap::fromImage(KestraneSymbol::image(QStringLiteral("plus"), 28, Qt::white))));
    KestranePrimaryButtonStyle::apply(m_upload, {false, KestranePrimaryButtonStyle::Tone::brand, true});
    connect(m_upload, &QPushButton::clicked, this, &DocumentsWorkspace::pickDocuments);
    header->addWidget(m_upload, 0, Qt::AlignTop);
    layout->addLayout(header);

    // Indexing card
    auto* indexing = new QWidget;
    // The text of this card is fixed; it is held in local variables only, and render() does not
    // touch it.
    auto* indexingRow = new QHBoxLayout(indexing);
    indexingRow->setContentsMargins(20, 20, 20, 20);
    indexingRow->setSpacing(14);
    indexingRow->addWidget(ScreenParts::symbol(QStringLiteral("sparkles"), 24, KestraneColor::interactiveFill(), indexing), 0,
                           Qt::AlignTop);
    auto* indexingTexts = new QVBoxLayout;
    indexingTexts->setSpacing(5);
    indexingTexts->addWidget(ScreenParts::label(QStringLiteral("Automatic indexing"), KestraneFont::system(16, QFont::DemiBold),
                                                KestraneColor::textPrimary(), QStringLiteral("documents.indexing.title"),
                                                indexing));
    indexingTexts->addWidget(ScreenParts::wrappedLabel(
        QStringLiteral("Kestrane automatically indexes uploaded documents for account search and Assistant chat."),
        KestraneFont::system(13), KestraneColor::textSecondary(), QStringLiteral("documents.indexing.detail"), indexing));
    indexingRow->addLayout(indexingTexts, 1);
    layout->addWidget(new KestraneCard(indexing, 0, 1, column));

    // Status banner
    auto* status = new DocumentsFilledBox(KestraneColor::successBackground(), 14, false, column);
    status->setObjectName(QStringLiteral("documents.status"));
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(14, 14, 14, 14);
    statusRow->setSpacing(8);
    m_statusSymbol = new QLabel(status);
    m_statusSymbol->setObjectName(QStringLiteral("documents.status.symbol"));
    statusRow->addWidget(m_statusSymbol);
    m_statusText = ScreenParts::wrappedLabel(QString(), KestraneFont::system(13), KestraneColor::textPrimary(),
                                             QStringLiteral("documents.status.text"), status);
    statusRow->addWidget(m_statusText, 1);
    // renderStatus() casts m_status back to DocumentsFilledBox without a check, so it must keep
    // pointing to a box of that type.
    m_status = status;
    layout->addWidget(status);

    // Documents card
    auto* documents = new QWidget;
    auto* documentsLayout = new QVBoxLayout(documents);
    documentsLayout->setContentsMargins(0, 0, 0, 0);
    documentsLayout->setSpacing(0);
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(20, 20, 20, 20);
    m_count = ScreenParts::label(QString(), KestraneFont::system(17, QFont::DemiBold), KestraneColor::textPrimary(),
                                 QStringLiteral("documents.count"), documents);
    titleRow->addWidget(m_count);
    titleRow->addStretch(1);
    QPushButton* refresh = ScreenParts::quietButton(QStringLiteral("Refresh"), QStringLiteral("documents.refresh"), documents);
    QPalette refreshColours = refresh->palette();
    refreshColours.setColor(QPalette::ButtonText, KestraneColor::interactiveFill());
    refresh->setPalette(refreshColours);
    connect(refresh, &QPushButton::clicked, this, [this] {
        // Runs to its end even when the page goes meanwhile.
        if (m_model)
            QCoro::connect(m_model->refresh(), m_model.data(), [] {});
    });
    titleRow->addWidget(refresh);
    documentsLayout->addLayout(titleRow);
    documentsLayout->addWidget(ScreenParts::hairline(Qt::Horizontal, 1, documents));
    // Stays empty until renderDocuments() fills it. The title row and the hairline lie outside
    // this layout, so clearing the rows leaves them alone.
    m_rows = new QVBoxLayout;
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    documentsLayout->addLayout(m_rows);
    layout->addWidget(new KestraneCard(documents, 0, 1, column));

    layout->addWidget(ScreenParts::wrappedLabel(
        QStringLiteral("Indexing runs automatically. Queued documents may take a moment to become available in search and chat."),
        KestraneFont::system(11), KestraneColor::textSecondary(), QStringLiteral("documents.footnote"), column));
    // Takes up spare height, keeping the cards at the top when the list is short.
    layout->addStretch(1);

    // Each of the six signals redraws the whole page, as one change can touch several parts:
    // deletingDocumentIDChanged turns a row's button into the busy indicator, and
    // isAuthenticatedChanged adds or removes the delete buttons. The signals must share one
    // signature to stand in this list.
    for (auto signal : {&MacAppModel::documentsChanged, &MacAppModel::isUploadingDocumentChanged,
                        &MacAppModel::deletingDocumentIDChanged, &MacAppModel::isAuthenticatedChanged,
                        &MacAppModel::documentMessageChanged, &MacAppModel::documentErrorChanged})
        connect(&model, signal, this, &DocumentsWorkspace::render);
    // Comes last because it uses the button, banner, count label and row layout made above.
    render();
}

// A default-constructed QLocale is the application's default locale. It is looked up on each call,
// so a changed default takes effect with the next render().
QLocale DocumentsWorkspace::locale() const { return m_seams.locale.value_or(QLocale()); }

QTimeZone DocumentsWorkspace::timeZone() const { return m_seams.timeZone.value_or(QTimeZone::systemTimeZone()); }

// The null test here also covers renderStatus() and renderDocuments(), which use m_model
// unchecked. Call them through this function.
void DocumentsWorkspace::render()
{
    if (!m_model)
        return;
    const bool uploading = m_model->isUploadingDocument();
    m_upload->setText(uploading ? QStringLiteral("Uploading\u2026") : QStringLiteral("Upload documents"));
    m_upload->setEnabled(!uploading);
    renderStatus();
    renderDocuments();
}

// With neither a message nor an error the banner is hidden, gives up its space in the layout and
// keeps its old contents until a new text replaces them. With both set, only the message is shown.
void DocumentsWorkspace::renderStatus()
{
    // A success outranks an error.
    const std::optional<QString>& message = m_model->documentMessage();
    const std::optional<QString>& error = m_model->documentError();
    m_status->setVisible(message || error);
    if (!message && !error)
        return;
    const bool success = message.has_value();
    static_cast<DocumentsFilledBox*>(m_status)->setFill(success ? KestraneColor::successBackground()
                                                                : KestraneColor::destructiveBackground());
    const QColor colour = success ? KestraneColor::textPrimary() : KestraneColor::warning();
    // The symbol is requested at 28 and scaled into a label of 14 by 14, in the same colour as the
    // text.
    m_statusSymbol->setPixmap(QPixmap::fromImage(KestraneSymbol::image(
        success ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.triangle.fill"), 28, colour)));
    m_statusSymbol->setFixedSize(14, 14);
    m_statusSymbol->setScaledContents(true);
    // A pixmap does not tell which symbol it came from; the property keeps the name readable on
    // the label.
    m_statusSymbol->setProperty("symbol", success ? QStringLiteral("checkmark.circle.fill")
                                                  : QStringLiteral("exclamationmark.triangle.fill"));
    m_statusText->setText(success ? *message : *error);
    QPalette palette = m_statusText->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_statusText->setPalette(palette);
}

// Replaces the whole list instead of comparing old and new rows. Anything that lives in a row
// widget, such as keyboard focus, is lost with each call, so lasting state belongs in the model.
void DocumentsWorkspace::renderDocuments()
{
    // A local vector, so the loop below does not depend on the model's own list staying unchanged.
    const std::vector<Artifact> documents = m_model->documents();
    m_count->setText(countText(documents.size()));
    // Must come before the first add(), or the new rows would follow the old ones.
    ScreenParts::clear(m_rows);
    // The count label's parent is the widget that holds the row layout, so new rows get the right
    // parent without another member for it.
    QWidget* card = m_count->parentWidget();
    // A widget added to a parent already on screen stays hidden until it is shown, and show() does
    // that at once. During construction the call is harmless: the row then appears together with
    // the page.
    const auto add = [this](QWidget* widget) {
        m_rows->addWidget(widget);
        widget->show();
    };
    if (documents.empty()) {
        auto* empty = new QWidget(card);
        empty->setObjectName(QStringLiteral("documents.empty"));
        auto* emptyLayout = new QVBoxLayout(empty);
        emptyLayout->setContentsMargins(0, 42, 0, 42);
        emptyLayout->setSpacing(12);
        emptyLayout->addWidget(new KestraneEmptyState(QStringLiteral("doc.text"), QStringLiteral("No documents yet"),
                                                      QStringLiteral("Upload a document to make it available across Kestrane."),
                                                      empty));
        QPushButton* upload =
            ScreenParts::smallButton(QStringLiteral("Upload Document"), QStringLiteral("documents.empty.upload"), empty);
        // Open during an upload too: the model ignores a second one.
        connect(upload, &QPushButton::clicked, this, &DocumentsWorkspace::pickDocuments);
        emptyLayout->addWidget(upload, 0, Qt::AlignHCenter);
        add(empty);
        return;
    }
    const std::optional<QString>& deleting = m_model->deletingDocumentID();
    const std::optional<QString> account = m_model->artifactAccountID();
    const bool authenticated = m_model->isAuthenticated();
    // Needs a list that is not empty, which the return above ensures.
    const QString lastID = documents.back().artifactId;
    for (const Artifact& document : documents) {
        // Takes both a signed-in user and the document's own consent for the current account. It
        // is worked out again on each render, so signing out removes the buttons.
        const bool canDelete = authenticated && document.canBeRemoved(account);
        // An optional without a value equals no id, so no row is busy while nothing is being
        // deleted. The callback holds its own copy of the document, because the local vector is
        // gone by the time the button is clicked.
        add(new DocumentMacRow(
            document, deleting == document.artifactId, canDelete, [this, document] { confirmDeletion(document); }, locale(),
            timeZone(), card));
        // Puts lines between rows and none after the last: A, B and C get one after A and one
        // after B. The test goes by id, so it counts on ids being unique.
        if (document.artifactId != lastID)
            add(ScreenParts::hairline(Qt::Horizontal, 1, card));
    }
}

// Used by both the header button and the one in the empty state.
void DocumentsWorkspace::pickDocuments()
{
    const QPointer<MacAppModel> model = m_model;
    // Captures a guarded model pointer instead of the page, because the answer may come after the
    // page has closed. If the model is gone or no file was chosen, nothing is started.
    FilesChosen chosen = [model](std::vector<QString> paths) {
        if (model && !paths.empty())
            QCoro::connect(model->uploadDocuments(std::move(paths)), model.data(), [] {});
    };
    // A picker given through the seams takes the place of the system dialog and gets the same
    // types and callback, so the upload path is the same for both.
    if (m_seams.pickFiles)
        m_seams.pickFiles(this, documentTypes(), std::move(chosen));
    else
        openDocumentPicker(this, documentTypes(), std::move(chosen));
}

// Opens the question and returns; the deletion starts later, from the button's signal.
void DocumentsWorkspace::confirmDeletion(const Artifact& document)
{
    // Keeps at most one confirmation open. Alerts delete themselves on close, so m_confirmation
    // has to turn null along with its alert for this test to hold.
    if (m_confirmation)
        m_confirmation->close();
    auto* alert = new KestraneAlert(this);
    alert->setObjectName(QStringLiteral("documents.delete-confirmation"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setText(QStringLiteral("Delete document?"));
    alert->setInformativeText(QStringLiteral("This removes ") + document.title +
                              QStringLiteral(" from your Kestrane account, search, and Assistant chat."));
    QPushButton* remove =
        alert->addButton(QStringLiteral("Delete document"), KestraneAlert::Role::destructive, QStringLiteral("documents.delete.confirm"));
    alert->addButton(QStringLiteral("Cancel"), KestraneAlert::Role::reject, QStringLiteral("documents.delete.cancel"));
    const QPointer<MacAppModel> model = m_model;
    // Cancel arrives here as well, so the button is compared with remove first. The document is
    // captured as a copy: the reference passed in belongs to a row's callback, and that row may be
    // rebuilt while the alert is open.
    connect(alert, &KestraneAlert::buttonClicked, this, [model, remove, document](QAbstractButton* button) {
        if (button == remove && model)
            QCoro::connect(model->deleteDocument(document), model.data(), [] {});
    });
    m_confirmation = alert;
    alert->open();
}

} // namespace KestraneMac
