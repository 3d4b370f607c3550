/*
 * An event filter, owned by the dialog it watches, takes charge of the first focus, Return, Escape
 * and the window's close button. install() creates it or finds the one already there, and
 * setPrimary() and letEscapeClose() look it up by object name, so they do nothing before
 * install(). On show it strips the push buttons of their default roles and focuses what
 * firstField() picks. A key pressed in a child reaches it only if that child ignored the key.
 * Escape and a spontaneous close consult holdsTyping(), and a true answer puts the
 * confirmDiscard() prompt in place of the rejection.
 */
#include <KestraneDesignSystem/KestraneSheetKeys.h>

#include <KestraneDesignSystem/KestraneAlert.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>

namespace KestraneMac {

namespace KestraneSheetKeysDetail {

const char* const filterName = "kestrane.sheet-keys";
const char* const noTypingProperty = "kestrane.holds-no-typing";
const char* const discardPromptName = "sheet.discard-confirmation";

// True while the user can edit the widget's text, so a read-only field does not count. Null is
// accepted because callers pass parentWidget() straight in.
bool isTextField(const QWidget* widget)
{
    if (!widget)
        return false;
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return !line->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return !plain->isReadOnly();
    if (const auto* rich = qobject_cast<const QTextEdit*>(widget))
        return !rich->isReadOnly();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget))
        return !spin->isReadOnly();
    // A combo box that is not editable is only a pick list; firstField() considers it in its
    // second pass.
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->isEditable();
    return false;
}

// isVisibleTo() asks whether the widget would show if the sheet did, so the answer does not depend
// on the sheet being on screen yet. Qt::TabFocus is one bit of Qt::StrongFocus, so both pass,
// while a widget focusable by click alone does not.
bool takesFocus(const QWidget* sheet, const QWidget* widget)
{
    return widget != sheet && sheet->isAncestorOf(widget) && widget->isEnabled() && widget->isVisibleTo(sheet)
        && (widget->focusPolicy() & Qt::TabFocus);
}

// Widgets in focus order inside the sheet, each once.
template <typename Visit>
QWidget* findInFocusOrder(const QWidget* sheet, Visit visit)
{
    QWidget* widget = sheet->nextInFocusChain();
    // The focus chain is a ring, so coming back to the sheet ends the walk; the counter bounds it
    // at 10000 steps in case the sheet never comes round.
    for (int guard = 0; widget && widget != sheet && guard < 10000; ++guard, widget = widget->nextInFocusChain()) {
        if (takesFocus(sheet, widget) && visit(widget))
            return widget;
    }
    return nullptr;
}

// Handles line edits, both text editors and editable combo boxes; any other widget, such as a list
// or a spin box, is left as it is.
void placeCursorAtEnd(QWidget* field)
{
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        line->deselect();
        line->end(false);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
        plain->moveCursor(QTextCursor::End);
    } else if (auto* rich = qobject_cast<QTextEdit*>(field)) {
        rich->moveCursor(QTextCursor::End);
    } else if (auto* combo = qobject_cast<QComboBox*>(field); combo && combo->lineEdit()) {
        combo->lineEdit()->end(false);
    }
}

// Watches the sheet for its whole life and, for a short while after a show, the field that was
// given the focus. Being the sheet's child, it is deleted with it, so the plain m_sheet pointer
// stays valid while events arrive.
class SheetKeysFilter final : public QObject {
public:
    SheetKeysFilter(QDialog* sheet, QAbstractButton* primary) : QObject(sheet), m_sheet(sheet)
    {
        setObjectName(QLatin1String(filterName));
        setPrimary(primary);
        sheet->installEventFilter(this);
    }

    static SheetKeysFilter* of(QDialog* sheet)
    {
        // The class has no Q_OBJECT, so findChild() cannot search for its type: it is found by
        // name as a QObject and then cast. Only direct children are searched, so the filter of a
        // dialog nested in this one is not mistaken for its own.
        return dynamic_cast<SheetKeysFilter*>(
            sheet->findChild<QObject*>(QLatin1String(filterName), Qt::FindDirectChildrenOnly));
    }

    void setPrimary(QAbstractButton* primary) { m_primary = primary; }
    void letEscapeClose() { m_escapeCloses = true; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Checked first because the field is watched for one purpose only, its first focus event
        // after a show.
        if (watched == m_cursorTarget && watched != m_sheet)
            return replacesTabFocus(event);
        if (watched != m_sheet)
            return false;
        if (event->type() == QEvent::Show) {
            // Return is this filter's alone. A dialog would make its first
            // auto-default button, often the close button, the one Return
            // presses, and move a focus left on the sheet to its default one.
            for (QPushButton* button : m_sheet->findChildren<QPushButton*>()) {
                // With both flags off a QPushButton ignores Return, so Return on a focused button
                // travels up to the sheet and completes() clicks it.
                button->setDefault(false);
                button->setAutoDefault(false);
            }
            // The filter runs before the dialog handles the event, so the focus is settled first;
            // returning false then lets the dialog show as usual.
            placeFocus();
            return false;
        }
        if (event->type() == QEvent::KeyPress)
            return completes(static_cast<QKeyEvent*>(event)) || keepsTyping(static_cast<QKeyEvent*>(event));
        // The window's close button asks as Escape does; a close the
        // application makes itself is its own.
        if (event->type() == QEvent::Close && event->spontaneous() && asksBeforeClosing()) {
            // A close event starts out accepted, so swallowing it is not enough: without ignore()
            // the window would still close.
            event->ignore();
            return true;
        }
        return false;
    }

private:
    void placeFocus()
    {
        QWidget* target = KestraneSheetKeys::firstField(m_sheet);
        if (!target) {
            m_sheet->setFocus(Qt::OtherFocusReason);
            return;
        }
        // A sheet shown again before its field got a focus event still has the old watch, which
        // must go before a new one is set.
        if (m_cursorTarget)
            m_cursorTarget->removeEventFilter(this);
        m_cursorTarget = target;
        target->installEventFilter(this);
        target->setFocus(Qt::OtherFocusReason);
        placeCursorAtEnd(target);
    }

    // The dialog hands its focus widget a tab focus once it shows, which
    // selects a line's whole text (a letter typed then replaces it): that one
    // is given as a plain focus, so the cursor stays at the end.
    bool replacesTabFocus(QEvent* event)
    {
        if (event->type() != QEvent::FocusIn)
            return false;
        QWidget* target = m_cursorTarget;
        // The watch ends at the first FocusIn, whatever its reason, so a later Tab into the field
        // selects its text as usual.
        target->removeEventFilter(this);
        m_cursorTarget = nullptr;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason)
            return false;
        QFocusEvent plain(QEvent::FocusIn, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(target, &plain);
        return true;
    }

    // A Return that no field or button of the sheet took.
    bool completes(QKeyEvent* event)
    {
        const int key = event->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        // Enter on the number pad carries KeypadModifier; masking it makes that key equal to a
        // plain Return.
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        if (modifiers != Qt::NoModifier && modifiers != Qt::ControlModifier)
            return false;
        QWidget* focus = m_sheet->focusWidget();
        // A disabled button still uses up the Return, without a click. Ctrl+Return skips this
        // branch and, with a button focused, ends below without running anything.
        if (auto* button = qobject_cast<QAbstractButton*>(focus); button && modifiers == Qt::NoModifier) {
            if (button->isEnabled())
                button->click();
            return true;
        }
        // Only typing is completed: a Return elsewhere (a list activates its
        // row itself) never runs the primary action unseen.
        const bool inField = focus && (isTextField(focus) || isTextField(focus->parentWidget()));
        // The focus may be on a part inside a field, such as the line edit of a spin box, which is
        // why the parent was tested too.
        if (inField && m_primary && m_primary->isEnabled() && m_primary->isVisibleTo(m_sheet))
            m_primary->click();
        // Return is used up even when nothing was pressed, so the dialog never applies its own
        // default button handling to it.
        return true;
    }

    // An Escape that would reject a sheet holding typing asks instead.
    bool keepsTyping(QKeyEvent* event)
    {
        if (event->key() != Qt::Key_Escape || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        return asksBeforeClosing();
    }

    // Returns true when the prompt was raised, which tells the caller to swallow the event; false
    // lets the dialog close normally.
    bool asksBeforeClosing()
    {
        if (m_escapeCloses || !KestraneSheetKeys::holdsTyping(m_sheet))
            return false;
        // The answer comes after this call has returned, so the sheet is held weakly. reject()
        // does not pass through the spontaneous close check, so it raises no second prompt.
        QPointer<QDialog> sheet = m_sheet;
        KestraneSheetKeys::confirmDiscard(m_sheet, [sheet] {
            if (sheet)
                sheet->reject();
        });
        return true;
    }

    QDialog* m_sheet;
    bool m_escapeCloses = false;
    // Weak, since a sheet may delete its button while it shows; Return in a field then does
    // nothing.
    QPointer<QAbstractButton> m_primary;
    QPointer<QWidget> m_cursorTarget;
};

} // namespace KestraneSheetKeysDetail

namespace KestraneSheetKeys {

void install(QDialog* sheet, QAbstractButton* primary)
{
    using KestraneSheetKeysDetail::SheetKeysFilter;
    // A second install() only swaps the primary button: there is still one filter, and an earlier
    // letEscapeClose() stays in force.
    if (SheetKeysFilter* installed = SheetKeysFilter::of(sheet))
        installed->setPrimary(primary);
    else
        new SheetKeysFilter(sheet, primary);
}

void setPrimary(QDialog* sheet, QAbstractButton* primary)
{
    if (auto* installed = KestraneSheetKeysDetail::SheetKeysFilter::of(sheet))
        installed->setPrimary(primary);
}

void letEscapeClose(QDialog* sheet)
{
    if (auto* installed = KestraneSheetKeysDetail::SheetKeysFilter::of(sheet))
        installed->letEscapeClose();
}

// The mark is a dynamic property that holdsTyping() looks for on the field and its ancestors below
// the sheet, so marking a container covers the fields inside it.
void holdsNoTyping(QWidget* field)
{
    field->setProperty(KestraneSheetKeysDetail::noTypingProperty, true);
}

bool holdsTyping(const QWidget* sheet)
{
    using namespace KestraneSheetKeysDetail;
    // Decides whether a modified field matters: it must be editable, or part of an editable spin
    // box or combo box, shown within the sheet, and free of the no-typing mark.
    const auto counts = [sheet](const QWidget* field) {
        if (!isTextField(field) && !isTextField(field->parentWidget()))
            return false;
        if (!field->isVisibleTo(sheet))
            return false;
        for (const QWidget* w = field; w && w != sheet; w = w->parentWidget())
            if (w->property(noTypingProperty).toBool())
                return false;
        return true;
    };
    // A field's modified flag is raised by the user's editing alone: text the
    // sheet set itself (a name it was opened with) is no typing.
    for (const QLineEdit* line : sheet->findChildren<QLineEdit*>())
        if (line->isModified() && counts(line))
            return true;
    for (const QPlainTextEdit* plain : sheet->findChildren<QPlainTextEdit*>())
        if (plain->document()->isModified() && counts(plain))
            return true;
    for (const QTextEdit* rich : sheet->findChildren<QTextEdit*>())
        if (rich->document()->isModified() && counts(rich))
            return true;
    return false;
}

KestraneAlert* confirmDiscard(QWidget* sheet, std::function<void()> discard)
{
    using KestraneSheetKeysDetail::discardPromptName;
    // A repeated Escape or close returns the prompt already showing; the `discard` passed this
    // time is then dropped and the first one stays in effect.
    for (KestraneAlert* open : sheet->findChildren<KestraneAlert*>(QLatin1String(discardPromptName)))
        if (open->isVisible())
            return open;
    auto* alert = new KestraneAlert(sheet);
    alert->setObjectName(QLatin1String(discardPromptName));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setText(QStringLiteral("Discard changes?"));
    QPushButton* discardButton =
        alert->addButton(QStringLiteral("Discard"), KestraneAlert::Role::destructive, QStringLiteral("sheet.discard"));
    QPushButton* keep =
        alert->addButton(QStringLiteral("Keep editing"), KestraneAlert::Role::reject, QStringLiteral("sheet.keep-editing"));
    alert->setDefaultButton(keep);
    QObject::connect(alert, &KestraneAlert::buttonClicked, sheet,
                     [sheet, discardButton, discard = std::move(discard)](QAbstractButton* clicked) {
                         // Queued so that `discard`, which may close the sheet, runs once the
                         // click has been fully handled. With the sheet as context, the call is
                         // dropped if the sheet is destroyed first.
                         if (clicked == discardButton)
                             QMetaObject::invokeMethod(sheet, discard, Qt::QueuedConnection);
                     });
    alert->open();
    return alert;
}

// Two passes, so a text field wins even when a list comes before it: with the order list, line
// edit, the line edit is returned.
QWidget* firstField(const QWidget* sheet)
{
    using namespace KestraneSheetKeysDetail;
    if (QWidget* field = findInFocusOrder(sheet, [](QWidget* widget) { return isTextField(widget); }))
        return field;
    return findInFocusOrder(sheet, [](QWidget* widget) {
        return qobject_cast<QAbstractItemView*>(widget) != nullptr || qobject_cast<QComboBox*>(widget) != nullptr;
    });
}

} // namespace KestraneSheetKeys

} // namespace KestraneMac
