#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QString>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <iostream>

namespace KestraneTestSupport {

// A screen's descendant by object name.
template <class T = QWidget>
T* screenChild(const QWidget& screen, const QString& name)
{
    return screen.findChild<T*>(name);
}

// Whether the named descendant exists and would show with the screen.
inline bool screenShows(const QWidget& screen, const QString& name)
{
    const QWidget* widget = screenChild(screen, name);
    return widget && widget->isVisibleTo(&screen);
}

// Writes the screen as a PNG beside the test program, for review.
inline void saveScreenImage(QWidget& screen, const QString& name)
{
    QApplication::processEvents();
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    screen.grab().save(path);
    std::cout << "Screen written to " << path.toStdString() << std::endl;
}

// Types into a window as the keyboard does: every key goes to whatever holds
// the window's focus, never to a widget the test chose.
inline void typeIntoWindow(QWidget& window, const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(window.windowHandle(), c.toLatin1());
}

inline void pressInWindow(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(window.windowHandle(), key, modifiers);
}

// Types into whichever window has the keyboard, as the user does without
// looking which one it is; false when no window of the application has it.
inline bool typeWhereTheKeyboardIs(const QString& text)
{
    QWindow* window = QGuiApplication::focusWindow();
    if (!window)
        return false;
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
    return true;
}

inline bool pressWhereTheKeyboardIs(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWindow* window = QGuiApplication::focusWindow();
    if (!window)
        return false;
    QTest::keyClick(window, key, modifiers);
    return true;
}

} // namespace KestraneTestSupport
