/*
 * Checks the settings object that views hand down to their children, and the lookup of the
 * packaged images. An environment is a value: with() returns a changed copy and leaves its source
 * alone. Copies share one preferences collector, so an ID published through a child's copy is
 * readable from the parent's. For images, resolve() picks a bundle path from a list of roots and
 * loadImages() reads the images from that path.
 */
#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>
#include <KestraneDocumentsViews/Resources/DocumentResourceBundle.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneDocuments/DocumentPresentation/DocumentInlinePhotoIDs.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QWidget>

using namespace KestraneDocumentsViews;
using KestraneDocuments::DocumentInlinePhotoIDs;

TEST(DocumentEnvironmentTests, EveryValueDefaultsAndCopiesCarryTheirOverrides)
{
    const DocumentEnvironment defaults;
    EXPECT_FALSE(defaults.documentHasAttachedFile);
    EXPECT_FALSE(defaults.documentHasPhotos);
    EXPECT_FALSE(defaults.documentHeaderOwnsStatus);
    EXPECT_FALSE(defaults.documentOutputIsProcessing);
    EXPECT_FALSE(defaults.documentPreparingCapture);
    EXPECT_FALSE(defaults.documentKeyboardVisible);
    EXPECT_TRUE(defaults.documentDraftOwner.isNull());
    EXPECT_EQ(defaults.preferences, nullptr);
    EXPECT_EQ(defaults.documentTheme.action, DocumentTheme::standard().action);

    // Each step builds on the previous copy, so the second override must keep the first. The
    // checks below also look back at the earlier copies to show that they did not change.
    const DocumentEnvironment processing = defaults.with(&DocumentEnvironment::documentOutputIsProcessing, true);
    const DocumentEnvironment both = processing.with(&DocumentEnvironment::documentHeaderOwnsStatus, true);
    EXPECT_TRUE(processing.documentOutputIsProcessing);
    EXPECT_FALSE(processing.documentHeaderOwnsStatus);
    EXPECT_TRUE(both.documentOutputIsProcessing && both.documentHeaderOwnsStatus);
    EXPECT_FALSE(defaults.documentOutputIsProcessing);

    // A sheet carries the presenting view's environment to its content.
    DocumentTheme green = DocumentTheme::standard();
    green.action = QColor(Qt::darkGreen);
    KestraneSheetFrame::Options options;
    options.environment = both.with(&DocumentEnvironment::documentTheme, green);
    // A plain widget with no environment of its own. Looking up its theme must therefore reach the
    // environment of the sheet that holds it.
    auto* content = new QWidget;
    KestraneSheetFrame frame(content, QStringLiteral("Sheet"), options);
    EXPECT_TRUE(frame.environment().documentHeaderOwnsStatus);
    EXPECT_EQ(DocumentTheme::of(content).action, QColor(Qt::darkGreen));
}

TEST(DocumentEnvironmentTests, PublishedPhotoIDsCombineByUnionAndLeaveWithTheirSource)
{
    const DocumentEnvironment reader = DocumentEnvironment().collectingPreferences();
    ASSERT_TRUE(reader.preferences);
    // The spy has to exist before the first publish, because the count at the end covers every
    // change.
    QSignalSpy changed(reader.preferences.get(), &DocumentPreferences::changed);
    const DocumentEnvironment child = reader.with(&DocumentEnvironment::documentPreparingCapture, true);
    EXPECT_EQ(child.preferences, reader.preferences);

    // Held by a pointer so that the test can destroy this source midway, while the other one lives
    // on to the end.
    auto first = std::make_unique<QObject>();
    QObject second;
    EXPECT_TRUE(reader.preferences->value<DocumentInlinePhotoIDs>().isEmpty());
    child.publish<DocumentInlinePhotoIDs>(first.get(), {QStringLiteral("a1"), QStringLiteral("shared")});
    child.publish<DocumentInlinePhotoIDs>(&second, {QStringLiteral("shared"), QStringLiteral("b2")});
    // "shared" comes from both sources but appears once, so four published IDs give a set of
    // three.
    EXPECT_EQ(reader.preferences->value<DocumentInlinePhotoIDs>(),
              (QSet<QString>{QStringLiteral("a1"), QStringLiteral("shared"), QStringLiteral("b2")}));

    // A source publishing again replaces its own value.
    child.publish<DocumentInlinePhotoIDs>(&second, {QStringLiteral("c3")});
    EXPECT_EQ(reader.preferences->value<DocumentInlinePhotoIDs>(),
              (QSet<QString>{QStringLiteral("a1"), QStringLiteral("shared"), QStringLiteral("c3")}));
    // Destroying a source withdraws its IDs without any call to retract(). Only "c3" from the
    // second source is left.
    first.reset();
    EXPECT_EQ(reader.preferences->value<DocumentInlinePhotoIDs>(), (QSet<QString>{QStringLiteral("c3")}));
    reader.preferences->retract<DocumentInlinePhotoIDs>(&second);
    EXPECT_TRUE(reader.preferences->value<DocumentInlinePhotoIDs>().isEmpty());
    // Three publishes, one destroyed source and one retract make five signals; reading the value
    // adds none.
    EXPECT_EQ(changed.count(), 5);

    // Without a reader above, publishing goes nowhere.
    DocumentEnvironment().publish<DocumentInlinePhotoIDs>(&second, {QStringLiteral("lost")});
}

TEST(DocumentEnvironmentTests, ResourceBundleFindsTheCompiledImagesAndFallsBackToBlank)
{
    // The package's own bundle is compiled in and found by default.
    const std::optional<QString> compiled = DocumentResourceBundle::resolve();
    ASSERT_TRUE(compiled);
    for (const QString& name : DocumentResourceBundle::imageNames()) {
        const QImage image = DocumentResourceBundle::image(name);
        EXPECT_EQ(image.deviceIndependentSize(), QSizeF(20, 20)) << name.toStdString();
        // image() answers an unknown name with a blank picture instead of failing, so a missing
        // icon shows up only by comparing with that blank.
        EXPECT_NE(image, DocumentResourceBundle::emptyImage()) << name.toStdString();
    }
    const QImage blank = DocumentResourceBundle::image(QStringLiteral("DocumentUnknown"));
    EXPECT_EQ(blank.size(), QSize(20, 20));
    EXPECT_EQ(blank.pixelColor(10, 10).alpha(), 0);

    // Given roots replace the defaults; an empty list finds nothing.
    EXPECT_FALSE(DocumentResourceBundle::resolve(QStringList()));
    KestraneTestSupport::TemporaryFolder folder;
    // The folder exists but holds no bundle, which must count as not found.
    EXPECT_FALSE(DocumentResourceBundle::resolve(QStringList{folder.path()}));
    EXPECT_TRUE(DocumentResourceBundle::loadImages(std::nullopt).empty());

    // A bundle whose catalog is a plain folder of image sets: their PNG files.
    const QDir root(folder.path());
    const QString bundle = root.filePath(QLatin1String(DocumentResourceBundle::bundleName));
    ASSERT_TRUE(root.mkpath(QLatin1String(DocumentResourceBundle::bundleName)
                            + QStringLiteral("/DocumentIcons.xcassets/DocumentAddEntry.imageset")));
    // The picture is 40 pixels wide and high but must load with a size of 20 by 20, which means a
    // device pixel ratio of 2.
    QImage red(40, 40, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(bundle + QStringLiteral("/DocumentIcons.xcassets/DocumentAddEntry.imageset/DocumentAddEntry.png")));
    // The first root does not exist and is passed over, so the search goes on to the next one
    // instead of stopping.
    ASSERT_EQ(DocumentResourceBundle::resolve(QStringList{QStringLiteral("/nonexistent"), folder.path()}), bundle);
    const auto images = DocumentResourceBundle::loadImages(bundle);
    ASSERT_EQ(images.size(), 1u);
    // The map's key is the plain image name, without the folder or file extension.
    EXPECT_EQ(images.at(QStringLiteral("DocumentAddEntry")).pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(images.at(QStringLiteral("DocumentAddEntry")).deviceIndependentSize(), QSizeF(20, 20));
}
