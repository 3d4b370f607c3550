/*
 * Gives the view tests a scripted service, a composer and fixed colours, together with helpers
 * that find, click, read and photograph widgets. A test queues replies on the service, then builds
 * views from the fixture's client or model, which all talk to that one service. Closing the gate
 * with hold() freezes calls midway so a passing state can be looked at, and release() lets them go
 * on. The helpers report through GoogleTest; an ASSERT in one of them leaves only that helper, and
 * the test itself carries on.
 */
#pragma once

#include "SkillsModelTestSupport.h"

#include <KestraneAssistantSkillsViews/AssistantSkills/AssistantSkillsAppearance.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillComposerBinding.h>

#include <KestraneAssistantSkills/AssistantSkills/AssistantSkillsClient.h>
#include <KestraneAssistantSkills/AssistantSkills/SkillLibrary.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QString>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace KestraneAssistantSkillsViewsTests {

inline KestraneAssistantSkillsViews::AssistantSkillsAppearance skillsViewsAppearance()
{
    // The colours are matched by position, so their order must follow that of the appearance type.
    return {QColor(0x1d, 0x1d, 0x1f), QColor(0x6e, 0x6e, 0x73), QColor(0xfb, 0xfb, 0xfd), QColor(0x2f, 0x6f, 0xeb),
            QColor(0xd9, 0xd9, 0xde), QColor(0xee, 0xee, 0xf2), QColor(0x1f, 0x4f, 0xd1), QColor(Qt::white)};
}

// A library as the service answers it, with its organization and defaults.
inline QByteArray skillsViewsLibrary(std::vector<KestraneAssistantSkills::AssistantSkill> skills,
                                     std::vector<KestraneAssistantSkills::SkillLibrary::Project> projects = {},
                                     std::optional<QString> organizationId = std::nullopt,
                                     std::optional<std::vector<QString>> defaultSkillIds = std::nullopt)
{
    KestraneAssistantSkills::SkillLibrary library;
    library.skills = std::move(skills);
    library.projects = std::move(projects);
    library.organizationId = std::move(organizationId);
    library.defaultSkillIds = std::move(defaultSkillIds);
    // Encoding the real library type keeps the scripted bytes in step with its JSON form.
    return KestraneFoundation::encodeJSONBytes(library);
}

// The scripted service, a composer and the colours the views are made with.
struct SkillsViewsFixture {
    KestraneAssistantSkillsTests::SkillsScriptedTransport service;
    // Views are given this member's address, so they must be gone before the fixture is.
    KestraneAssistantSkillsViews::SkillComposerBinding composer;
    KestraneAssistantSkillsViews::AssistantSkillsAppearance appearance = skillsViewsAppearance();

    KestraneAssistantSkills::AssistantSkillsClient client() const
    {
        return KestraneAssistantSkills::AssistantSkillsClient(service.transport());
    }
    // Each call makes a new model without a parent; whoever receives it has to see to its
    // deletion.
    KestraneAssistantSkills::SkillsModel* newModel(std::optional<QString> projectID = std::nullopt) const
    {
        return new KestraneAssistantSkills::SkillsModel(client(), QStringLiteral("acc"), std::move(projectID));
    }

    // Calls from now on wait until release(); later calls answer at once.
    void hold() { gate = service.hold(); }
    void release()
    {
        // New calls stop waiting first, then the stop request wakes those already held. Here a
        // stop means "go on", not "cancel". The exchange empties the gate, so a second release()
        // has nothing left to wake. Only the latest hold() is remembered, so pair each one with a
        // release().
        service.stopHolding();
        if (auto held = std::exchange(gate, nullptr))
            held->request_stop();
    }

    std::shared_ptr<std::stop_source> gate;
};

// Widgets removed from a view go on the next turn; tests look after they went.
inline void flushDeletes()
{
    // Plain event processing may leave deleteLater() requests pending, so they are sent explicitly
    // for all objects; the second call handles whatever the deletions set off.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Looks through all descendants of the root but not the root itself. A miss records a failure and
// returns null, so the caller still has to cope with null.
template <class T = QWidget>
T* named(const QObject* root, const QString& name)
{
    T* found = root->findChild<T*>(name);
    EXPECT_TRUE(found) << "no " << name.toStdString();
    return found;
}

// Shown and not hidden by any ancestor up to the root.
inline bool shows(const QWidget* widget, const QWidget* root)
{
    // isHidden() is used because isVisible() is also false when the window was never shown. The
    // root's own state is not checked, and a null widget counts as not shown.
    for (const QWidget* w = widget; w && w != root; w = w->parentWidget()) {
        if (w->isHidden())
            return false;
    }
    return widget != nullptr;
}

inline QString labelText(const QObject* root, const QString& name)
{
    auto* label = root->findChild<QLabel*>(name);
    // The marker tells a missing label from one with empty text, without failing the test.
    return label ? label->text() : QStringLiteral("<none>");
}

inline void click(QAbstractButton* button)
{
    ASSERT_TRUE(button);
    // Qt ignores click() on a disabled button, so without this check the test would go on as if it
    // had worked.
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    button->click();
}

// The gallery goes beside the test program, like the other galleries.
inline void saveSkillsGallery(QWidget* widget, const QString& name)
{
    // Lets pending layout and update events run, so the picture shows the latest change.
    QCoreApplication::processEvents();
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assistant-skills-") + name + ".png");
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
}

} // namespace KestraneAssistantSkillsViewsTests

#include <QListView>

namespace KestraneAssistantSkillsViewsTests {

inline void clickRow(QListView* list, int row)
{
    ASSERT_TRUE(list);
    ASSERT_LT(row, list->model()->rowCount());
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    ASSERT_TRUE(rect.isValid());
    // visualRect() is in viewport coordinates, so the click goes to the viewport and not to the
    // list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

} // namespace KestraneAssistantSkillsViewsTests
