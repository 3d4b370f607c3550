#pragma once

#include <KestraneMac/Models/CaptureGuideViewModel.h>

#include <QString>
#include <QUrl>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace KestraneMac {

struct ArtifactMedia;

// The one line under the live notes' header that says what the guide is
// doing; none when there is nothing to say.
struct CaptureGuideStatusPresentation {
    QString text;
    std::optional<QString> systemImage;
    bool showsProgress = false;
    bool isHighlighted = false;

    static std::optional<CaptureGuideStatusPresentation> make(const CaptureGuideViewModel& model, bool finalArtifact,
                                                              bool isSaving);
    bool operator==(const CaptureGuideStatusPresentation&) const = default;
};

// What the block's content region shows.
enum class CaptureGuideContent { sections, loading, nothing, emptySentence };

// The texts and choices of the live-notes views that depend on data only.
namespace CaptureGuideViewRules {

// Whole seconds as minutes and two-digit seconds ("1:01", "60:00"); below
// zero reads 0:00.
QString offsetText(std::int64_t milliseconds);
// "1 item", "3 items".
QString itemCount(qint64 count);

// "ready" or "archived", in any letter case.
bool isFinalArtifact(const std::optional<QString>& artifactStatus);
// Media id to viewing address, for the media whose address parses.
std::map<QString, QUrl> mediaURLs(const std::vector<ArtifactMedia>& media);

CaptureGuideContent content(const CaptureGuideViewModel& model);
QString emptySentence(const CaptureGuideViewModel& model, const std::optional<QString>& artifactStatus, bool finalArtifact);
QString loadingText(bool isSaving);

// Sections by position, each with its visible items by position (both
// stable); sections without a visible item are left out.
struct VisibleSection {
    CaptureGuideSection section;
    std::vector<CaptureGuideItem> items;
};
std::vector<VisibleSection> visibleSections(const CaptureGuideSnapshot& snapshot);

// The banner under the status line: a conflict first, else a failed change.
enum class ChangeBanner { none, conflict, failed };
ChangeBanner changeBanner(const CaptureGuideProjection& projection);
// The item the conflict banner acts on.
std::optional<QString> conflictedItem(const CaptureGuideProjection& projection);
bool showsSyncing(const CaptureGuideViewModel& model);
bool showsSummaryNote(const CaptureGuideSnapshot& snapshot, bool finalArtifact);
bool showsFooter(const CaptureGuideProjection& projection);

// ---- One item's row
// The text "Copy Text" puts on the clipboard: the title, then the detail on a
// new line when it says something more.
QString copyText(const CaptureGuideItem& item);
std::optional<QString> shownDetail(const CaptureGuideItem& item);
std::optional<QString> sourceTime(const CaptureGuideItem& item);
std::optional<QString> attribution(const CaptureGuideItem& item);
QString primaryLabel(const CaptureGuideItem& item);
bool showsUpdated(const CaptureGuideItem& item, bool recentlyUpdated);

enum class LeadSlot { checkbox, question, symbol };
LeadSlot leadSlot(const CaptureGuideItem& item);

struct OptionEntry {
    QString id;
    QString label;
    bool single = false;
    bool gone = false;
    bool on = false;
    bool interactive = false;
    int position = 0;
    int count = 0;
    bool operator==(const OptionEntry&) const = default;
};
// The current options, then the earlier selections the question no longer offers.
std::vector<OptionEntry> options(const CaptureGuideItem& item, bool canEdit, bool conflicted);
// What tapping an option sends.
CaptureGuideResponse optionResponse(const CaptureGuideItem& item, const OptionEntry& option);
// "Yes, option 2 of 4", "Site, checkbox 1 of 3, no longer offered".
QString optionAccessibleLabel(const OptionEntry& option);

// The labels of the meta line, in order; none when the line is absent, an
// empty list when it is present without labels.
enum class MetaLabel { attribution, syncFailure, changedAfterSummary, addedByYou, audioChip, photoChip, clearAnswer };
std::optional<std::vector<MetaLabel>> metaLabels(const CaptureGuideItem& item, bool canEdit, bool conflicted, bool syncFailed,
                                                 bool finalArtifact);
// "1 photo", "3 photos".
QString photoCount(qint64 count);

} // namespace CaptureGuideViewRules

} // namespace KestraneMac
