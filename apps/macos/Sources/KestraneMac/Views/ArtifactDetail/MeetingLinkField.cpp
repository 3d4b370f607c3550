/*
 * Builds a one-row field for a link and fills it on demand. The widgets are created once and
 * handed back as plain pointers; after that, each call to show() rewrites text, colour and button
 * from its three arguments, so no earlier state has to be undone. The wording and the button's
 * symbols come from ArtifactMeetingShareRules.
 */
#include <KestraneMac/Views/ArtifactDetail/MeetingLinkField.h>

#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactMeetingShareRules.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace KestraneMac {

MeetingLinkField MeetingLinkField::make(const QString& prefix, QWidget* parent)
{
    MeetingLinkField field;
    // Label and button are children of this widget. The returned struct owns nothing, and its
    // pointers are valid only while the widget lives.
    field.widget = new QWidget(parent);
    field.widget->setFixedHeight(44);
    auto* row = new QHBoxLayout(field.widget);
    // Only the left side has a margin: the 44 by 44 button fills the row's height and sits flush
    // at the right edge.
    row->setContentsMargins(12, 0, 0, 0);
    row->setSpacing(4);
    field.text = ScreenParts::label(QString(), KestraneFont::system(11), KestraneColor::textPrimary(),
                                    prefix + QStringLiteral(".link"), field.widget);
    field.text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(field.text, 1);
    field.copy = new QPushButton(field.widget);
    field.copy->setObjectName(prefix + QStringLiteral(".copy"));
    field.copy->setFlat(true);
    field.copy->setAutoDefault(false);
    field.copy->setFixedSize(44, 44);
    row->addWidget(field.copy);
    return field;
}

void MeetingLinkField::show(const std::optional<QString>& link, bool isCreating, bool didCopy) const
{
    text->setText(link ? *link : ArtifactMeetingShareRules::missingLinkText(isCreating));
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, link ? KestraneColor::textPrimary() : KestraneColor::textSecondary());
    text->setPalette(palette);
    const auto button = ArtifactMeetingShareRules::copyButton(bool(link), didCopy);
    // Creation overrides the button's usual look: it is disabled, shows the circling arrows, and
    // its "symbol" property is empty.
    copy->setEnabled(!isCreating);
    copy->setIcon(KestraneSymbol::icon(isCreating ? QStringLiteral("arrow.triangle.2.circlepath") : button.symbol));
    copy->setProperty("symbol", isCreating ? QString() : button.symbol);
    copy->setToolTip(button.help);
    copy->setAccessibleName(button.accessibleName);
}

} // namespace KestraneMac
