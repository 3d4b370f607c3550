/*
 * Shows KestraneMarkdownText in a host window and checks its layout, its person links and what
 * clicks on links do. The fixture builds one text from a shared summary and two people, and
 * collects the ids its callback receives. Tests turn a character position into a point with
 * pointOfPosition, then ask for the link there or send a real mouse click, so the window has to be
 * shown first. The last two tests build their own host, for a text without a callback and for one
 * whose content changes.
 */
#include <KestraneTestSupport/DesignSystemTestSupport.h>

#include <KestraneDesignSystem/KestraneAttributedTextView.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneMarkdownText.h>

#include <QDesktopServices>
#include <QTextDocument>
#include <QVBoxLayout>

using namespace KestraneMac;
using namespace DesignSystemTestSupport;
using Case = KestraneMarkdownBlock::Kind::Case;

namespace {

// A host's own person type: create takes a list of these and hands the tapped one back to the
// callback.
struct Person {
    QString personId;
    std::optional<QString> name;
};

// Parses to eight blocks that the tests address by index: 0 title, 1 paragraph, 2 gap, 3 promoted
// "Decisions", 4 bullet, 5 numbered item, 6 quote, 7 code. A line added here shifts the indices
// after it.
const QString summary = QStringLiteral(
    "# Site walk\n"
    "Maria Lopez reviewed the **east wall** with Wei.\n"
    "\n"
    "Decisions\n"
    "- Pour on Thursday, per [the schedule](https://example.com/schedule)\n"
    "2. Ask Wei about the [permit](javascript:alert(1))\n"
    "> Maria: keep the crane clear\n"
    "```\n"
    "Maria Lopez # not linked\n"
    "```");

// QDesktopServices calls a handler by slot name, so this has to be a QObject with a slot called
// open. Q_OBJECT in a source file is also why the .moc file is included at the end.
class MarkdownTextUrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

int positionOf(const KestraneAttributedTextView* view, const QString& text)
{
    // One past the first letter, so the point falls inside the word and not on its edge. A text
    // that isn't found gives 0, the start of the view, with no failure.
    return int(view->plainText().indexOf(text)) + 1;
}

class MarkdownTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        people = {{QStringLiteral("p-maria"), QStringLiteral("Maria Lopez")},
                  {QStringLiteral("p-wei"), QStringLiteral("Wei Chen")}};
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(16, 16, 16, 16);
        text = KestraneMarkdownText::create<Person>(summary, people,
                                                    [this](const Person& p) { opened.append(p.personId); });
        text->setObjectName(QStringLiteral("artifact.summary"));
        layout->addWidget(text);
        // The stretch takes the spare height of the window, so the text isn't pulled taller than
        // its blocks need.
        layout->addStretch(1);
        host.resize(520, 520);
        host.showAndWait();
    }

    Host host;
    QList<Person> people;
    QStringList opened;
    // Owned by host once it is in the layout; the tests must not delete it.
    KestraneMarkdownText* text = nullptr;
};

} // namespace

TEST_F(MarkdownTextTest, ShowsOneStyledBlockPerParsedBlock)
{
    const auto& blocks = text->blocks();
    QList<Case> kinds;
    for (const auto& block : blocks)
        kinds.append(block.kind.kind());
    EXPECT_EQ(kinds, QList<Case>({Case::heading, Case::paragraph, Case::spacing, Case::heading,
                                  Case::unorderedListItem, Case::orderedListItem, Case::blockquote, Case::code}));

    EXPECT_EQ(text->textView(0)->font().weight(), QFont::DemiBold);
    EXPECT_EQ(text->textView(0)->font().pixelSize(), 22);
    EXPECT_EQ(text->textView(3)->font().pixelSize(), 15); // the promoted topic heading is level 4
    EXPECT_EQ(text->textView(1)->font().pixelSize(), 15);
    EXPECT_EQ(text->textView(1)->lineSpacing(), 5);
    EXPECT_EQ(text->blockWidget(2)->height(), 2);
    // A gap is a plain widget without text, so it has a block widget but no text view.
    EXPECT_EQ(text->textView(2), nullptr);
    EXPECT_TRUE(text->textView(6)->font().italic());
    EXPECT_EQ(text->textView(6)->color(), KestraneColor::textSecondary());
    EXPECT_TRUE(text->textView(7)->font().fixedPitch());
    EXPECT_EQ(text->textView(7)->font().pixelSize(), 13);

    // Inline styling: bold in the paragraph; the code block is verbatim.
    EXPECT_EQ(text->textView(1)->plainText(), QStringLiteral("Maria Lopez reviewed the east wall with Wei."));
    EXPECT_EQ(text->textView(7)->plainText(), QStringLiteral("Maria Lopez # not linked"));

    // Blocks stand 8 apart; a gap adds 2 + 8.
    const int paragraphBottom = text->blockWidget(1)->geometry().bottom();
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: a bottom of 139 and
    // a next top of 148 are 8 apart.
    EXPECT_EQ(text->blockWidget(2)->geometry().top() - paragraphBottom - 1, 8);
    EXPECT_EQ(text->blockWidget(3)->geometry().top() - text->blockWidget(2)->geometry().bottom() - 1, 8);
    // The heading of level 1 has 4 points above it inside its block.
    EXPECT_EQ(text->textView(0)->mapTo(text->blockWidget(0), QPoint(0, 0)).y(), 4);
}

TEST_F(MarkdownTextTest, PeopleAreLinkedEverywhereButInCode)
{
    auto hrefAt = [](const KestraneAttributedTextView* view, int position) {
        return view->linkAt(view->pointOfPosition(position));
    };
    // Position 3 lies in "Maria", part of a full name. The "Wei" below links by first name alone,
    // as does the "Maria" that opens the quote.
    EXPECT_EQ(hrefAt(text->textView(1), 3), QStringLiteral("kestrane-person://p-maria"));
    EXPECT_EQ(hrefAt(text->textView(1), positionOf(text->textView(1), QStringLiteral("Wei"))),
              QStringLiteral("kestrane-person://p-wei"));
    EXPECT_EQ(hrefAt(text->textView(6), 1), QStringLiteral("kestrane-person://p-maria"));
    // Same name and position as in the paragraph, but code stays unlinked.
    EXPECT_TRUE(hrefAt(text->textView(7), 3).isEmpty());
}

TEST_F(MarkdownTextTest, TappingLinksOpensPeopleAndOnlyWebLinks)
{
    // Takes the place of the desktop for both schemes, so a javascript link that got through would
    // be recorded here.
    MarkdownTextUrlRecorder recorder;
    for (const char* scheme : {"https", "javascript"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");

    KestraneAttributedTextView* paragraph = text->textView(1);
    QTest::mouseClick(paragraph, Qt::LeftButton, {}, paragraph->pointOfPosition(2).toPoint());
    EXPECT_EQ(opened, QStringList({QStringLiteral("p-maria")}));

    KestraneAttributedTextView* item = text->textView(4);
    QTest::mouseClick(item, Qt::LeftButton, {},
                      item->pointOfPosition(positionOf(item, QStringLiteral("schedule"))).toPoint());
    KestraneAttributedTextView* numbered = text->textView(5);
    // The permit link has a javascript address: this click must add nothing to either list, while
    // the one on "Wei" in the same block opens a person.
    QTest::mouseClick(numbered, Qt::LeftButton, {},
                      numbered->pointOfPosition(positionOf(numbered, QStringLiteral("permit"))).toPoint());
    QTest::mouseClick(numbered, Qt::LeftButton, {},
                      numbered->pointOfPosition(positionOf(numbered, QStringLiteral("Wei"))).toPoint());

    // URL handlers are global to the process and recorder is local, so they are removed before it
    // goes away.
    for (const char* scheme : {"https", "javascript"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    EXPECT_EQ(recorder.opened, QList<QUrl>({QUrl(QStringLiteral("https://example.com/schedule"))}));
    EXPECT_EQ(opened, QStringList({QStringLiteral("p-maria"), QStringLiteral("p-wei")}));
}

TEST(KestraneMarkdownTextTests, WithoutAHostCallbackPersonLinksAreDrawnButInert)
{
    Host host;
    auto* layout = new QVBoxLayout(&host);
    // Uses the constructor directly, with person references and a null callback, where the fixture
    // goes through create.
    auto* text = new KestraneMarkdownText(QStringLiteral("Ann Marsh called"), {{QStringLiteral("a"), QStringLiteral("Ann Marsh")}},
                                          nullptr);
    layout->addWidget(text);
    host.showAndWait();
    KestraneAttributedTextView* view = text->textView(0);
    const QPoint onName = view->pointOfPosition(2).toPoint();
    EXPECT_EQ(view->linkAt(onName), QStringLiteral("kestrane-person://a"));
    QTest::mouseClick(view, Qt::LeftButton, {}, onName); // nothing happens, nothing crashes
    EXPECT_TRUE(text->blocks().first().kind == KestraneMarkdownBlock::Kind::paragraph());
}

TEST(KestraneMarkdownTextTests, EmptyTextIsAnEmptyColumnAndContentCanChange)
{
    Host host;
    auto* layout = new QVBoxLayout(&host);
    auto* text = new KestraneMarkdownText(QStringLiteral("\n\n"), {}, nullptr);
    layout->addWidget(text);
    host.showAndWait();
    EXPECT_TRUE(text->blocks().isEmpty());
    // An index without a block gives null, so callers can probe.
    EXPECT_EQ(text->blockWidget(0), nullptr);

    // Replaces the content of a widget already on screen, going from no blocks to two.
    text->setContent(QStringLiteral("- one\r\n- two"));
    ASSERT_EQ(text->blocks().size(), 2);
    EXPECT_EQ(text->textView(1)->plainText(), QStringLiteral("two"));
}

#include "KestraneMarkdownTextTests.moc"
