/*
 * Fills the documents package's theme from the application's colour tokens by position, so the
 * argument order carries the meaning, and std::nullopt in a slot leaves that colour to make()
 * instead of a token.
 */
#include <KestraneMac/Views/LivingCapture/KestraneMacDocumentTheme.h>

#include <KestraneDesignSystem/KestraneColor.h>

namespace KestraneMac {

KestraneDocumentsViews::DocumentTheme kestraneMacDocumentTheme()
{
    return KestraneDocumentsViews::DocumentTheme::make(
        KestraneColor::canvas(), KestraneColor::textPrimary(), KestraneColor::textSecondary(),
        KestraneColor::borderHairline(), KestraneColor::interactiveFill(), KestraneColor::interactiveOnFill(),
        KestraneColor::warning(), std::nullopt, std::nullopt, KestraneColor::success(), KestraneColor::surfaceInset(),
        KestraneColor::destructive(), KestraneColor::interactiveQuiet(), std::nullopt);
}

} // namespace KestraneMac
