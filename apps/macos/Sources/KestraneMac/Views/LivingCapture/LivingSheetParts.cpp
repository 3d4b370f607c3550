/*
 * Builds the widgets that the search sheets have in common, so they share spacing, colours and
 * object names. A sheet calls prepare first, since the column it returns is what addHeader adds
 * its row to. The progress and failure rows are returned without being placed in a layout, so the
 * caller adds them where it wants them and decides when they show. Widgets belong to the sheet or
 * parent passed in, and callers get plain pointers to them.
 */
#include <KestraneMac/Views/LivingCapture/LivingSheetParts.h>

#include <KestraneDesignSystem/KestraneSheetKeys.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSize>
#include <QVBoxLayout>

namespace KestraneMac::LivingSheetParts {

// QUuid::fromString gives the null UUID for text it cannot read, so malformed text and missing
// text both come out as none.
std::optional<QUuid> uuidOf(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QUuid id = QUuid::fromString(*text);
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}

QVBoxLayout* prepare(QDialog* sheet, const QString& objectName, const QString& title, QSize minimum, QSize ideal)
{
    sheet->setObjectName(objectName);
    sheet->setWindowTitle(title);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setMinimumSize(minimum);
    sheet->resize(ideal);
    sheet->setAutoFillBackground(true);
    // Window is the palette role that the automatic background fill paints with. Changing a copy
    // of the sheet's palette leaves its other roles as they were.
    QPalette palette = sheet->palette();
    palette.setColor(QPalette::Window, KestraneColor::canvas());
    sheet->setPalette(palette);
    // Constructing the layout with the sheet installs it as the sheet's own layout. A widget holds
    // one layout at a time, so call prepare once per sheet and before adding content.
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    KestraneSheetKeys::install(sheet, nullptr);
    return column;
}

QPushButton* addHeader(QDialog* sheet, QVBoxLayout* column, const QString& prefix, const QString& title,
                       const std::optional<QString>& subtitle, const QString& buttonTitle, const char* buttonName)
{
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(ScreenParts::label(title, KestraneFont::system(17, QFont::DemiBold), KestraneColor::textPrimary(),
                                         prefix + QStringLiteral("title"), sheet));
    // Without a subtitle no label is made at all, so a lookup of the "subtitle" object name finds
    // nothing.
    if (subtitle)
        titles->addWidget(ScreenParts::label(*subtitle, KestraneFont::system(12), KestraneColor::textSecondary(),
                                             prefix + QStringLiteral("subtitle"), sheet));
    header->addLayout(titles);
    header->addStretch(1);
    auto* button = ScreenParts::quietButton(buttonTitle, prefix + QLatin1String(buttonName), sheet);
    button->setAutoDefault(false);
    header->addWidget(button);
    column->addLayout(header);
    // Escape reaches reject() as well: the sheet closes without a choice.
    QObject::connect(button, &QPushButton::clicked, sheet, &QDialog::reject);
    return button;
}

QWidget* progressRow(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(objectName);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QProgressBar(row);
    // A range from 0 to 0 puts QProgressBar into its busy state, which shows activity without a
    // percentage.
    bar->setRange(0, 0);
    bar->setMaximumSize(80, 6);
    bar->setTextVisible(false);
    layout->addWidget(bar);
    // The label's name extends the row's: a row named "x.progress" has a label named
    // "x.progress.text".
    layout->addWidget(ScreenParts::label(text, KestraneFont::system(12), KestraneColor::textSecondary(),
                                         objectName + QStringLiteral(".text"), row));
    layout->addStretch(1);
    return row;
}

// The text starts empty and the retry button is not connected to anything. The caller sets the
// text, connects the button and hides the row while there is no failure, as the row is not hidden
// here.
FailureRow failureRow(const QString& prefix, bool withSymbol, QWidget* parent)
{
    FailureRow made;
    made.row = new QWidget(parent);
    made.row->setObjectName(prefix + QStringLiteral("failure"));
    auto* layout = new QHBoxLayout(made.row);
    layout->setContentsMargins(0, 0, 0, 0);
    if (withSymbol)
        layout->addWidget(ScreenParts::symbol(QStringLiteral("exclamationmark.circle"), 14, KestraneColor::textSecondary(), made.row));
    made.text = ScreenParts::label(QString(), KestraneFont::system(12), KestraneColor::textSecondary(),
                                   prefix + QStringLiteral("failure.text"), made.row);
    layout->addWidget(made.text);
    layout->addStretch(1);
    made.retry = ScreenParts::smallButton(QStringLiteral("Try again"), prefix + QStringLiteral("retry"), made.row);
    layout->addWidget(made.retry);
    return made;
}

} // namespace KestraneMac::LivingSheetParts
