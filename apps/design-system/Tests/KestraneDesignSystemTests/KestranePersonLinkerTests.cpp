/*
 * Follows a person link from name to tap. KestranePersonLinker finds names in a text, writes them
 * as links into a document and converts between ids and link addresses.
 * KestranePersonOpenURLAction then resolves a tapped address to an index in its list of people, or
 * leaves it to the desktop. The tests take these steps one at a time, and the last one runs them
 * together through a KestraneLinkedPeopleText widget and real clicks.
 */
#include <KestraneTestSupport/DesignSystemTestSupport.h>

#include <KestraneDesignSystem/KestraneAttributedTextView.h>
#include <KestraneDesignSystem/KestraneMarkdownText.h>
#include <KestraneDesignSystem/KestranePersonLinker.h>
#include <KestraneDesignSystem/KestranePersonOpenURLAction.h>

#include <QDesktopServices>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

using namespace KestraneMac;
using namespace DesignSystemTestSupport;

namespace {

// A null name means the person has none, which is a different case from a blank name such as "  ";
// the tests use both.
KestranePersonReference person(const char* id, const char* name)
{
    return {QString::fromUtf8(id), name ? std::optional<QString>(QString::fromUtf8(name)) : std::nullopt};
}

// The linked pieces of a text as "text->personId", in order.
QStringList linked(const char* text, const QList<KestranePersonReference>& people)
{
    const QString subject = QString::fromUtf8(text);
    QStringList result;
    for (const auto& match : KestranePersonLinker::matches(subject, people)) {
        // Positions are characters; these texts are one code unit per character.
        result.append(subject.mid(match.start, match.length) + QStringLiteral("->") + match.person.personId);
    }
    return result;
}

// No first or last word is shared here, so each of them can link on its own.
const QList<KestranePersonReference> crew = {
    person("p-ann", "Ann Marsh"),
    person("p-maria", "Maria Lopez"),
    person("p-chen", "Wei Chen"),
};

// Receives the URLs the desktop would open.
class PersonLinkerUrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

} // namespace

// Matching ignores case and needs whole words. Letters, digits and underscores continue a word, so
// "Ann2" and "_Ann_" don't link, while an apostrophe or parenthesis ends it. "Anne" is one edit
// from "Ann" and still doesn't link: the leeway for misspellings doesn't reach so short a name. A
// full name gives one link rather than one for each of its words.
TEST(KestranePersonLinkerTests, NamesLinkWholeAndOnlyWhole)
{
    const struct {
        const char* text;
        QStringList expected;
    } cases[] = {
        {"Ann will call back.", {"Ann->p-ann"}},
        {"Anne, Annual and Ann2 are not Ann's.", {"Ann->p-ann"}},
        {"(Ann) agreed", {"Ann->p-ann"}},
        {"_Ann_ agreed", {}},
        {"MARIA LOPEZ and maria", {"MARIA LOPEZ->p-maria", "maria->p-maria"}},
        {"Maria Lopez spoke to Maria.", {"Maria Lopez->p-maria", "Maria->p-maria"}},
        {"Lopez and Marsh", {"Lopez->p-maria", "Marsh->p-ann"}},
        {"Wei Chen met Chen", {"Wei Chen->p-chen", "Chen->p-chen"}},
        {"Nobody here", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(linked(c.text, crew), c.expected);
    }
}

// A person can be found by the full name and by its first and last word. Such a word drops out
// when it is too short or belongs to two different people. "Al" and "Li" have two characters and
// never link alone, while three, as in "Ann", are enough.
TEST(KestranePersonLinkerTests, AliasesFollowTheNameRules)
{
    // Too short: one character names and two-character aliases never link;
    // a five-character two-word name links only whole.
    EXPECT_EQ(linked("A said hi to Al Li and Li Na, also Li and Na", {person("a", "A"), person("al", "Al Li"),
                                                                       person("li", "Li Na")}),
              QStringList({"Al Li->al", "Li Na->li"}));
    // People without names, or an empty list, change nothing.
    EXPECT_TRUE(linked("Maria was there", {person("x", nullptr), person("y", "  ")}).isEmpty());
    EXPECT_TRUE(linked("Maria was there", {}).isEmpty());
    // A shared first name links neither; full names still link.
    const QList<KestranePersonReference> alexes = {person("a1", "Alex Stone"), person("a2", "Alex Rivera")};
    // The lone "Alex" at the start could be either person and stays plain, but each full name is
    // still unique.
    EXPECT_EQ(linked("Alex asked Alex Stone and Alex Rivera", alexes),
              QStringList({"Alex Stone->a1", "Alex Rivera->a2"}));
    // The same person listed twice still owns the alias.
    EXPECT_EQ(linked("Maria", {person("p-maria", "Maria Lopez"), person("p-maria", "Maria")}),
              QStringList({"Maria->p-maria"}));
    // Middle words are never aliases.
    EXPECT_EQ(linked("Maria del Carmen Lopez, Maria, Carmen, Lopez", {person("m", "Maria del Carmen Lopez")}),
              QStringList({"Maria del Carmen Lopez->m", "Maria->m", "Lopez->m"}));
}

TEST(KestranePersonLinkerTests, FoldedAliasesAndOneEditMisspellings)
{
    // The name is stored with accents, and the text is tried both without and with them.
    const QList<KestranePersonReference> jose = {person("j", "Jos\xc3\xa9 L\xc3\xb3pez")};
    // Written without accents it matches whole; with them, word by word.
    EXPECT_EQ(linked("Jose Lopez called", jose), QStringList({"Jose Lopez->j"}));
    EXPECT_EQ(linked("Jos\xc3\xa9 L\xc3\xb3pez called", jose),
              QStringList({QString::fromUtf8("Jos\xc3\xa9->j"), QString::fromUtf8("L\xc3\xb3pez->j")}));

    const QList<KestranePersonReference> maria = {person("m", "Maria Lopez")};
    // One edit each from "Maria": "Marla" replaces a letter and "Mari" lacks one.
    EXPECT_EQ(linked("Marla and Mari", maria), QStringList({"Marla->m", "Mari->m"}));
    // Two swapped letters count as two edits, one more than is tolerated.
    EXPECT_TRUE(linked("Mraia", maria).isEmpty());
    // Ambiguous near misses link nobody.
    EXPECT_TRUE(linked("Mark", {person("1", "Mary Ward"), person("2", "Mars Bell")}).isEmpty());
    // A word inside an exact match is not looked at again.
    EXPECT_EQ(linked("Maria Lopez", maria), QStringList({"Maria Lopez->m"}));
}

TEST(KestranePersonLinkerTests, EditDistanceCountsCharacters)
{
    // One letter replaced, i by l, costs 1.
    EXPECT_EQ(KestranePersonLinker::editDistance(QStringLiteral("maria"), QStringLiteral("marla")), 1);
    // There is no special case for swapped neighbours: "ar" against "ra" costs two replacements.
    // This is why "Mraia" isn't linked to Maria above.
    EXPECT_EQ(KestranePersonLinker::editDistance(QStringLiteral("maria"), QStringLiteral("mraia")), 2);
    // Against an empty text the distance is the length of the other, one insertion per character.
    EXPECT_EQ(KestranePersonLinker::editDistance(QStringLiteral(""), QStringLiteral("abc")), 3);
    // Precomposed and decomposed é are one equal character.
    EXPECT_EQ(KestranePersonLinker::editDistance(QString::fromUtf8("ren\xc3\xa9"), QString::fromUtf8("rene\xcc\x81")), 0);
}

TEST(KestranePersonLinkerTests, PositionsCountCharactersNotCodeUnits)
{
    // An emoji (two code units) before the name.
    const QString text = QString::fromUtf8("\xf0\x9f\x91\xb7 Maria");
    const auto matches = KestranePersonLinker::matches(text, {person("m", "Maria Lopez")});
    ASSERT_EQ(matches.size(), 1);
    // The emoji is character 0 and the space is 1, so the name starts at 2. In code units it
    // starts at 3, and QString::mid(2, 5) would cut out " Mari". Code that cuts a QString by these
    // positions must convert them first.
    EXPECT_EQ(matches.first().start, 2);
    EXPECT_EQ(matches.first().length, 5);
    // A name whose last letter carries a combining mark is not a whole match.
    EXPECT_TRUE(KestranePersonLinker::matches(QString::fromUtf8("Ann\xcc\x81"), {person("a", "Ann Marsh")}).isEmpty());
}

// The text is "Call " in bold, offsets 0 to 4, then "Maria about it" as a web link from offset 5.
// The name covers 5 to 9, and just that part may change its link.
TEST(KestranePersonLinkerTests, LinksReplaceExistingLinksOverTheNameOnlyAndKeepOtherAttributes)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(QStringLiteral("Call "), bold);
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(QStringLiteral("https://example.com"));
    cursor.insertText(QStringLiteral("Maria about it"), link);
    // Changes the document in place. The id contains a slash to show that it is escaped in the
    // address written.
    KestranePersonLinker::applyLinks(document, {person("p/1", "Maria Lopez")});

    // The cursor goes one past the character because charFormat describes the one before it.
    auto formatAt = [&](int position) {
        QTextCursor at(&document);
        at.setPosition(position + 1);
        return at.charFormat();
    };
    // Offsets 5 and 9 are the first and last letters of "Maria". Offset 11, in "about", must still
    // have the web address.
    EXPECT_EQ(formatAt(5).anchorHref(), QStringLiteral("kestrane-person://p%2F1"));
    EXPECT_EQ(formatAt(9).anchorHref(), QStringLiteral("kestrane-person://p%2F1"));
    EXPECT_EQ(formatAt(11).anchorHref(), QStringLiteral("https://example.com"));
    EXPECT_EQ(formatAt(1).fontWeight(), QFont::Bold);
    EXPECT_FALSE(formatAt(1).isAnchor());
}

// Ids are free text, so characters with a meaning in a URL are percent-encoded: "team/lead"
// becomes team%2Flead and reads back whole. Upper case must survive too, which a host name read
// through QUrl would not.
TEST(KestranePersonLinkerTests, PersonLinksCarryTheWholeIdentifier)
{
    const struct {
        const char* id;
        const char* link;
    } cases[] = {
        {"p-1", "kestrane-person://p-1"},
        {"ABC-123", "kestrane-person://ABC-123"},
        {"team/lead", "kestrane-person://team%2Flead"},
        {"ann@site", "kestrane-person://ann%40site"},
        {"urn:x:1", "kestrane-person://urn%3Ax%3A1"},
        {"a b", "kestrane-person://a%20b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto link = KestranePersonLinker::personLink(QString::fromUtf8(c.id));
        // Stops the test here when there is no link, because the lines below dereference it.
        ASSERT_TRUE(link);
        EXPECT_EQ(*link, QString::fromUtf8(c.link));
        EXPECT_EQ(KestranePersonLinker::personId(*link), QString::fromUtf8(c.id));
    }
    // An empty id has no link, and neither a link without an id nor one of another scheme gives an
    // id back.
    EXPECT_FALSE(KestranePersonLinker::personLink(QString()));
    EXPECT_FALSE(KestranePersonLinker::personId(QStringLiteral("kestrane-person://")));
    EXPECT_FALSE(KestranePersonLinker::personId(QStringLiteral("https://p-1")));
}

TEST(KestranePersonLinkerTests, TappedLinksResolveToTheExactPersonOrGoToTheDesktop)
{
    // The ids are chosen to be easily confused: "team" is the first part of "team/lead", and "ABC"
    // and "abc" differ just in case. Only an exact comparison of the decoded id picks the right
    // one.
    const QList<KestranePersonReference> people = {person("team", "Team Lead"), person("team/lead", "Ann Marsh"),
                                                   person("ABC", "Wei Chen"), person("abc", "Other Person")};
    QList<qsizetype> opened;
    // The callback receives an index into people, so the order of that list matters: "team/lead"
    // is 1 and "ABC" is 2.
    const KestranePersonOpenURLAction action(people, [&](qsizetype index) { opened.append(index); });
    using Result = KestranePersonOpenURLAction::Result;

    EXPECT_EQ(action.resolve(*KestranePersonLinker::personLink(QStringLiteral("team/lead"))), Result::handled);
    EXPECT_EQ(action.resolve(*KestranePersonLinker::personLink(QStringLiteral("ABC"))), Result::handled);
    EXPECT_EQ(opened, QList<qsizetype>({1, 2}));

    // An unescaped id with a slash names its first part only: not the other person.
    opened.clear();
    EXPECT_EQ(action.resolve(QStringLiteral("kestrane-person://team/lead")), Result::handled);
    EXPECT_EQ(opened, QList<qsizetype>({0}));
    opened.clear();
    // An id that nobody has isn't handled, and the callback isn't called.
    EXPECT_EQ(action.resolve(QStringLiteral("kestrane-person://nobody")), Result::systemAction);
    // The scheme is compared with its case, so this one isn't taken for a person link although
    // "team" exists.
    EXPECT_EQ(action.resolve(QStringLiteral("Kestrane-Person://team")), Result::systemAction);
    EXPECT_EQ(action.resolve(QStringLiteral("kestrane-person:")), Result::systemAction);
    EXPECT_EQ(action.resolve(QStringLiteral("https://example.com")), Result::systemAction);
    EXPECT_EQ(action.resolve(QStringLiteral("no scheme")), Result::systemAction);
    EXPECT_TRUE(opened.isEmpty());

    // Without a host callback a person link is still handled, and opens nothing.
    const KestranePersonOpenURLAction inert(people, nullptr);
    EXPECT_EQ(inert.resolve(*KestranePersonLinker::personLink(QStringLiteral("team"))), Result::handled);
}

// Calls the action itself rather than resolve, so the step that passes a link on to the desktop
// runs as well.
TEST(KestranePersonLinkerTests, OnlyWebAndMailLinksReachTheDesktop)
{
    PersonLinkerUrlRecorder recorder;
    // Covers the refused schemes too: a link that got through would land in the recorder and fail
    // the comparison instead of opening something.
    const QStringList schemes = {"http", "https", "mailto", "file", "javascript", "ftp", "kestrane-person", "smb"};
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");

    const KestranePersonOpenURLAction action({person("p", "Ann Marsh")}, nullptr);
    // Four of the ten get through. The scheme's case doesn't matter for web links, so HTTPS
    // passes. The link to nobody is left over by resolve but has no web or mail scheme, so it
    // stops there; the one to "p" is handled and opens nothing.
    for (const char* link : {"https://example.com/a", "http://example.com/b", "mailto:ann@example.com",
                             "HTTPS://example.com/c", "file:///etc/passwd", "javascript:alert(1)", "ftp://x/y",
                             "smb://server/share", "kestrane-person://nobody", "kestrane-person://p"})
        action(QString::fromUtf8(link));

    // The handlers are global to the process and point at a local object, so they have to go
    // before the test returns.
    for (const QString& scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
    EXPECT_EQ(recorder.opened, QList<QUrl>({QUrl(QStringLiteral("https://example.com/a")),
                                            QUrl(QStringLiteral("http://example.com/b")),
                                            QUrl(QStringLiteral("mailto:ann@example.com")),
                                            QUrl(QStringLiteral("HTTPS://example.com/c"))}));
}

TEST(KestranePersonLinkerTests, LinkedPeopleTextOpensThePersonTapped)
{
    // The email isn't needed for linking. Reading it in the callback shows that the host gets its
    // own object back, not just an id and a name.
    struct Person {
        QString personId;
        std::optional<QString> name;
        QString email;
    };
    const QList<Person> people = {{QStringLiteral("p-ann"), QStringLiteral("Ann Marsh"), QStringLiteral("a@x")},
                                  {QStringLiteral("p-wei"), QStringLiteral("Wei Chen"), QStringLiteral("w@x")}};
    QList<QString> openedEmails;
    Host host;
    auto* layout = new QVBoxLayout(&host);
    auto* text = KestraneLinkedPeopleText::create<Person>(
        QStringLiteral("Follow up with Wei Chen about *rebar*"), people,
        [&](const Person& p) { openedEmails.append(p.email); });
    layout->addWidget(text);
    host.resize(400, 80);
    host.showAndWait();

    KestraneAttributedTextView* view = text->textView();
    EXPECT_EQ(view->plainText(), QStringLiteral("Follow up with Wei Chen about *rebar*")); // no markdown
    // "Wei" starts at offset 15, so 16 is inside the name.
    const QPoint onName = view->pointOfPosition(16).toPoint();
    EXPECT_EQ(view->linkAt(onName), QStringLiteral("kestrane-person://p-wei"));
    QTest::mouseClick(view, Qt::LeftButton, {}, onName);
    EXPECT_EQ(openedEmails, QList<QString>({QStringLiteral("w@x")}));
    // Offset 2 is in "Follow", which is plain text, so the count stays at 1.
    QTest::mouseClick(view, Qt::LeftButton, {}, view->pointOfPosition(2).toPoint());
    EXPECT_EQ(openedEmails.size(), 1);
}

#include "KestranePersonLinkerTests.moc"
