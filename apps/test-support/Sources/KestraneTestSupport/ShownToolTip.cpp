/*
 * Sends the widget a made-up hover event, then looks through the application's top-level windows
 * for the visible label that Qt puts up in answer. The constructor and destructor run the event
 * loop while they wait, up to five seconds each, and a null label makes both the destructor and
 * reads() return early.
 */
#include "ShownToolTip.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QToolTip>

#include <gtest/gtest.h>

namespace KestraneTestSupport {

ShownToolTip::ShownToolTip(QWidget& widget)
{
    const QPoint inside = widget.rect().center();
    QHelpEvent hover(QEvent::ToolTip, inside, widget.mapToGlobal(inside));
    QApplication::sendEvent(&widget, &hover);
    // None showing within the wait leaves the label null.
    static_cast<void>(QTest::qWaitFor(
        [&] {
            for (QWidget* shown : QApplication::topLevelWidgets())
                if (shown->objectName() == QLatin1String("qtooltip_label") && shown->isVisible())
                    m_label = qobject_cast<QLabel*>(shown);
            return m_label != nullptr;
        },
        5000));
}

ShownToolTip::~ShownToolTip()
{
    if (!m_label)
        return;
    QToolTip::hideText();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_label || !m_label->isVisible(); }, 5000)) << "the tool tip goes";
}

QString ShownToolTip::reads() const
{
    if (!m_label)
        return {};
    const QString text = m_label->text();
    // AutoText leaves the choice to the content: "<b>Save</b>" counts as rich and reads "Save",
    // while the same string in a PlainText label comes back with its tags.
    const bool rich = m_label->textFormat() == Qt::RichText
        || (m_label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    return rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

} // namespace KestraneTestSupport
