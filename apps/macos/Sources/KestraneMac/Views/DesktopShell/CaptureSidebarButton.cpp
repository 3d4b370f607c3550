/*
 * Both faces of the pill are built once in the constructor, and afterwards refresh() only switches
 * between them. Signals of the model and of the capture coordinator lead to refresh(), which reads
 * the current state again, lets the static functions turn it into a Face and pushes that into the
 * labels, the accessible texts and the selection flag. The faces let the mouse through, so a press
 * lands on the button, whose click goes to the model. paintEvent() draws only the capsule, and the
 * child widgets paint themselves on top of it.
 */
#include <KestraneMac/Views/DesktopShell/CaptureSidebarButton.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneDesignSystem/KestraneAccessibility.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneShape.h>
#include <KestraneMac/Views/Capture/CaptureScreenParts.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace KestraneMac {

namespace CaptureSidebarButtonDetail {

constexpr int horizontalInset = 12;
constexpr int minimumHeight = 32;

// The search takes in all descendants that exist at the time of the call, nested ones too, so a
// face has to be complete before it is passed in.
void passClicksThrough(QWidget* widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace CaptureSidebarButtonDetail

// A title of "  Standup " gives "Standup", while "   " trims to nothing and gives the mode's name,
// so the second line of the live face has text to show even for an untitled capture.
QString CaptureSidebarButton::liveCaptureTitle(const QString& title, CaptureMode mode)
{
    const QString trimmed = title.trimmed();
    return trimmed.isEmpty() ? CaptureScreenParts::modeTitle(mode) : trimmed;
}

// The idle face ignores the title passed in and leaves the detail empty. For a live capture titled
// "Standup" the accessible name is "View live capture, Standup", which joins the two visible lines
// into one spoken phrase.
CaptureSidebarButton::Face CaptureSidebarButton::face(bool active, const QString& liveCaptureTitle)
{
    if (!active)
        return {false, QStringLiteral("New capture"), QString(), QStringLiteral("New capture"),
                QStringLiteral("Start a new capture")};
    return {true, QStringLiteral("View live capture"), liveCaptureTitle,
            QStringLiteral("View live capture, ") + liveCaptureTitle, QStringLiteral("Open the active capture")};
}

CaptureSidebarButton::CaptureSidebarButton(MacAppModel& model, QWidget* parent)
    : QAbstractButton(parent), m_model(model)
{
    namespace D = CaptureSidebarButtonDetail;
    KestraneAccessibility::install();
    setObjectName(QStringLiteral("sidebar.capture"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QColor& onFill = KestraneColor::interactiveOnFill();

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(D::horizontalInset, 0, D::horizontalInset, 0);
    stack->setSpacing(0);

    // Idle: "+" and the title, pushed to the leading edge.
    m_idle = new QWidget(this);
    auto* idle = new QHBoxLayout(m_idle);
    idle->setContentsMargins(0, 0, 0, 0);
    idle->setSpacing(10);
    idle->addWidget(ScreenParts::symbol(QStringLiteral("plus"), 13, onFill, m_idle));
    m_title = ScreenParts::label(QString(), KestraneFont::ktInterfaceEmphasis(), onFill,
                                 QStringLiteral("sidebar.capture.title"), m_idle);
    idle->addWidget(m_title);
    idle->addStretch(1);
    stack->addWidget(m_idle);

    // Live: the recording dot, the two lines and the chevron.
    m_live = new QWidget(this);
    auto* live = new QHBoxLayout(m_live);
    live->setContentsMargins(0, 4, 0, 4);
    live->setSpacing(10);
    auto* dot = ScreenParts::symbol(QStringLiteral("circle.fill"), 9, KestraneColor::recording(), m_live);
    dot->setObjectName(QStringLiteral("sidebar.capture.dot"));
    live->addWidget(dot);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(ScreenParts::label(QStringLiteral("View live capture"), KestraneFont::system(14, QFont::DemiBold), onFill,
                                        QStringLiteral("sidebar.capture.heading"), m_live));
    m_liveTitle = ScreenParts::label(QString(), KestraneFont::system(10, QFont::Medium),
                                     KestraneColor::withOpacity(onFill, 0.72), QStringLiteral("sidebar.capture.liveTitle"), m_live);
    // The title is free text. Left to its automatic format, the label would read a title such as
    // "<b>Plan</b>" as markup and lose the tags.
    m_liveTitle->setTextFormat(Qt::PlainText);
    // An explicit minimum replaces the one the label derives from its text, so a long title is cut
    // off instead of forcing the face to its full width.
    m_liveTitle->setMinimumWidth(1);
    lines->addWidget(m_liveTitle);
    live->addLayout(lines, 1);
    live->addWidget(ScreenParts::symbol(QStringLiteral("chevron.right"), 11, onFill, m_live));
    stack->addWidget(m_live);
    // Runs after the last addWidget() of both faces, since widgets added later would not be
    // marked.
    D::passClicksThrough(m_idle);
    D::passClicksThrough(m_live);

    connect(this, &QAbstractButton::clicked, this, [this] { m_model.presentCapture(std::nullopt); });
    connect(&model, &MacAppModel::hasVisibleActiveCaptureChanged, this, &CaptureSidebarButton::refresh);
    connect(&model, &MacAppModel::isLiveCaptureSelectedChanged, this, &CaptureSidebarButton::refresh);
    // The coordinator may be null; the pill then follows only the two signals of the model.
    if (CaptureCoordinator* capture = model.captureCoordinator()) {
        connect(capture, &CaptureCoordinator::titleChanged, this, &CaptureSidebarButton::refresh);
        connect(capture, &CaptureCoordinator::modeChanged, this, &CaptureSidebarButton::refresh);
    }
    // The title labels were created empty and the signals report only later changes, so the first
    // face is filled in here.
    refresh();
}

bool CaptureSidebarButton::isSelected() const
{
    return m_selected;
}

// Reads the whole state again whichever signal arrived, so the order of the signals does not
// matter. Without a coordinator the title is empty and the mode is meeting, which still yields a
// valid Face.
void CaptureSidebarButton::refresh()
{
    const CaptureCoordinator* capture = m_model.captureCoordinator();
    const QString title = capture ? capture->title() : QString();
    const CaptureMode mode = capture ? capture->mode() : CaptureMode::meeting;
    m_face = face(m_model.hasVisibleActiveCapture(), liveCaptureTitle(title, mode));
    m_title->setText(m_face.title);
    m_liveTitle->setText(m_face.detail);
    // The two conditions are opposites, so exactly one face is shown; the layout gives a hidden
    // face no room.
    m_idle->setVisible(!m_face.active);
    m_live->setVisible(m_face.active);
    // This text is not painted, as paintEvent() draws only the capsule; the visible words come
    // from the labels.
    setText(m_face.title);
    setAccessibleName(m_face.accessibleName);
    setToolTip(m_face.toolTip);
    const bool selected = m_model.isLiveCaptureSelected();
    // Announces real changes only, and stores the new value first so that isSelected() already
    // answers with it during the announcement.
    if (selected != m_selected) {
        m_selected = selected;
        KestraneAccessibility::announceSelectionChange(this);
    }
    // The two faces differ in height, so the surrounding layout has to ask for sizeHint() again.
    updateGeometry();
    update();
}

// The height policy is Fixed, so this height is the one the pill gets: content 20 high is raised
// to 32, content 44 high stays at 44.
QSize CaptureSidebarButton::sizeHint() const
{
    const QSize content = layout()->sizeHint();
    return {content.width(), std::max(CaptureSidebarButtonDetail::minimumHeight, content.height())};
}

// The width may shrink to 64 (twice 32) however long the title is, while the height never goes
// below that of sizeHint().
QSize CaptureSidebarButton::minimumSizeHint() const
{
    return {CaptureSidebarButtonDetail::minimumHeight * 2, sizeHint().height()};
}

void CaptureSidebarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = isDown() ? KestraneColor::withOpacity(KestraneColor::interactiveFill(), 0.85)
                                 : KestraneColor::interactiveFill();
    KestraneShape::fill(painter, KestraneShape::capsule(QRectF(rect())), fill);
}

} // namespace KestraneMac
