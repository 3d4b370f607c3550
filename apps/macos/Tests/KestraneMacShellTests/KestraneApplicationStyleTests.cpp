#include <KestraneMac/Shell/KestraneApplicationStyle.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <memory>

namespace {

QImage applicationStyleIconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// The extension icons the menu bar asks for at once are read when first used,
// and then look exactly as Fusion's; every other icon is Fusion's at once.
TEST(KestraneApplicationStyleTests, DeferredExtensionIconsDrawAsFusionsOwn)
{
    KestraneMac::KestraneApplicationStyle style;
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(fusion);
    for (const QStyle::StandardPixmap pixmap :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton, QStyle::SP_DialogOkButton}) {
        const QIcon ours = style.standardIcon(pixmap);
        const QIcon expected = fusion->standardIcon(pixmap);
        EXPECT_EQ(ours.isNull(), expected.isNull()) << pixmap;
        EXPECT_EQ(ours.availableSizes(), expected.availableSizes()) << pixmap;
        EXPECT_EQ(applicationStyleIconImage(ours), applicationStyleIconImage(expected)) << pixmap;
    }
}
