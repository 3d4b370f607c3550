/*
 * Checks the attendee list of a document: how a person is coded and labelled, how typed text
 * becomes an email, phone or name, and how DocumentPeopleModel loads, adds, removes and matches
 * people. The model talks to a held client that records each call and leaves it waiting, so a test
 * can look at the model in mid-call, then fill in an answer or error and run the task to its end.
 * That makes overlapping loads and late answers repeatable. Calls are addressed by their position
 * in one shared list, which makes the order of calls part of each test.
 */
#include <KestraneDocuments/DocumentPeople/DocumentPeopleModel.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/JSONCoding.h>

#include <KestraneTestSupport/TaskRunner.h>

#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <stdexcept>

namespace {

using namespace KestraneDocuments;

// The name has no default, so each caller must choose between no name and an empty one; label()
// treats the two differently.
DocumentPerson peoplePerson(const QString& id, std::optional<QString> name, std::optional<QString> email = std::nullopt,
                            std::optional<QString> phone = std::nullopt, bool isSelf = false)
{
    return DocumentPerson{id, std::move(name), std::move(email), std::move(phone), QStringLiteral("active"), isSelf};
}

// A client whose calls wait until the test answers them.
struct HeldPeopleClient {
    // One recorded call: what the model sent, and the answer the test fills in. Set the error or
    // result together with answered before the event loop runs again, as wait() looks at nothing
    // until the flag is true.
    struct Pending {
        QString operation;
        std::optional<QString> name, email, phone;
        bool answered = false;
        std::exception_ptr error;
        DocumentPeopleSnapshot snapshot;
        DocumentPerson person;
    };
    // Shared between this object and the closures handed to the model, so a call made through the
    // client shows up here.
    std::shared_ptr<std::vector<std::shared_ptr<Pending>>> calls = std::make_shared<std::vector<std::shared_ptr<Pending>>>();

    // Polls with a short sleep, which gives control back to the event loop between looks. The
    // shared pointer is taken by value, so the coroutine keeps the record alive while suspended.
    // An error is thrown only after the call is answered, as a real client would fail in
    // mid-flight.
    static QCoro::Task<void> wait(std::shared_ptr<Pending> pending)
    {
        while (!pending->answered)
            co_await KestraneFoundation::sleepFor(std::chrono::milliseconds(1));
        if (pending->error)
            std::rethrow_exception(pending->error);
    }

    // Each closure records its call before the first suspension, so the record exists as soon as
    // the model has started the call. After the wait the closures use just the local record and
    // not the captured list, because a capture lives in the closure and not in the coroutine
    // frame.
    DocumentPeopleClient client()
    {
        auto held = calls;
        return DocumentPeopleClient{
            [held]() -> QCoro::Task<DocumentPeopleSnapshot> {
                auto pending = std::make_shared<Pending>();
                pending->operation = QStringLiteral("load");
                held->push_back(pending);
                co_await wait(pending);
                co_return pending->snapshot;
            },
            [held](std::optional<QString> name, std::optional<QString> email,
                   std::optional<QString> phone) -> QCoro::Task<DocumentPerson> {
                auto pending = std::make_shared<Pending>();
                pending->operation = QStringLiteral("add");
                pending->name = name;
                pending->email = email;
                pending->phone = phone;
                held->push_back(pending);
                co_await wait(pending);
                co_return pending->person;
            },
            [held](QString personId) -> QCoro::Task<void> {
                auto pending = std::make_shared<Pending>();
                pending->operation = QStringLiteral("remove");
                // Removal has no field of its own: the person's id travels in name, and the tests
                // read it back from there.
                pending->name = personId;
                held->push_back(pending);
                co_await wait(pending);
            }};
    }
    // The index counts calls of all three kinds in the order made. The reference stays good when
    // later calls grow the list, because the list holds pointers to the records.
    Pending& at(std::size_t i) { return *calls->at(i); }
};

// The model's initialiser uses held and captures this to read current, so both members must stay
// declared before it, and a fixture must not be copied or moved once built.
struct PeopleFixture {
    HeldPeopleClient held;
    bool current = true;
    DocumentPeopleModel model{QStringLiteral("art-1"), held.client(), [this] { return current; }};

    // Runs one whole load. The call is recorded as soon as load() starts, so it is the last in the
    // list. The model must not be saving: load() then sends nothing, and the last record would
    // belong to another call.
    void loadList(std::vector<DocumentPerson> people, bool canEdit = true)
    {
        auto loading = model.load();
        const std::size_t index = held.calls->size() - 1;
        held.at(index).snapshot = DocumentPeopleSnapshot{std::move(people), canEdit, false};
        held.at(index).answered = true;
        KestraneTestSupport::runTask(std::move(loading));
    }
};

} // namespace

TEST(DocumentPerson, CodingAndLabel)
{
    using KestraneFoundation::Json;
    // An unknown key is ignored and a null name reads as no name, so encoding leaves both out.
    // Blanks around an identity are kept; only an identity made of nothing but blanks is refused.
    const auto read = KestraneFoundation::decodeJSON<DocumentPerson>(
        Json::parse(R"({"personId":" p1 ","name":null,"email":"a@b.co","state":"invited","isSelf":false,"x":1})"));
    EXPECT_EQ(read.personId, " p1 ");
    EXPECT_EQ(read.state, "invited");
    EXPECT_EQ(KestraneFoundation::encodeJSONBytes(read),
              R"({"personId":" p1 ","email":"a@b.co","state":"invited","isSelf":false})");
    try {
        KestraneFoundation::decodeJSON<DocumentPerson>(Json::parse(R"({"personId":" \n","state":"a","isSelf":true})"));
        ADD_FAILURE() << "a blank identity was read";
    } catch (const KestraneFoundation::JSONDecodingError& e) {
        EXPECT_EQ(e.reason(), "Person identity is required");
    }
    // isSelf is required; leaving it out is an error and does not mean false.
    EXPECT_THROW(KestraneFoundation::decodeJSON<DocumentPerson>(Json::parse(R"({"personId":"p","state":"a"})")),
                 KestraneFoundation::JSONDecodingError);

    // The label goes by presence and not by content: an empty name still wins over an email. Then
    // come email, phone and a fixed text.
    EXPECT_EQ(peoplePerson("p", QString(), QStringLiteral("e")).label(), "");
    EXPECT_EQ(peoplePerson("p", std::nullopt, QStringLiteral("e")).label(), "e");
    EXPECT_EQ(peoplePerson("p", std::nullopt, std::nullopt, QStringLiteral("+1")).label(), "+1");
    EXPECT_EQ(peoplePerson("p", std::nullopt).label(), "Unidentified attendee");
}

TEST(DocumentAttendeeEntry, E164AndClassify)
{
    // With a plus, the digits are kept as they are and must number 8 to 15. Without one, ten
    // digits get +1, and eleven are taken when the first is 1, so "1 415 555 0100" gives
    // +14155550100 while the same number after a 2 gives nothing. Digits of other scripts do not
    // count, which is why the last row fails despite having ten.
    const std::vector<std::pair<const char*, std::optional<QString>>> phones{
        {"(415) 555-0100", QStringLiteral("+14155550100")},
        {"+415 555 0100", QStringLiteral("+4155550100")},
        {"1 415 555 0100", QStringLiteral("+14155550100")},
        {"+44 20 7946 0958", QStringLiteral("+442079460958")},
        {"+49 30 1234567", QStringLiteral("+49301234567")},
        {"+1234567", std::nullopt},
        {"+12345678", QStringLiteral("+12345678")},
        {"+123456789012345", QStringLiteral("+123456789012345")},
        {"+1234567890123456", std::nullopt},
        {"555 0100 12", std::nullopt},
        {"2 415 555 0100", std::nullopt},
        {"٤١٥٥٥٥٠١٠٠", std::nullopt},
    };
    for (const auto& [typed, expected] : phones)
        EXPECT_EQ(DocumentAttendeeEntry::e164(QString::fromUtf8(typed)), expected) << typed;

    using E = DocumentAttendeeEntry;
    // Text with an at sign is an email or nothing; it never falls back to a name. Text with
    // letters is a name even with a digit in it, as "Unit 4B" shows. Digits with phone punctuation
    // must normalise, so "555-01" is refused, while "--" has no digit and passes as a name.
    const std::vector<std::pair<const char*, std::optional<E>>> entries{
        {"   ", std::nullopt},
        {" Ann@Example.COM ", E{E::Kind::email, QStringLiteral("ann@example.com")}},
        {"ann@example", std::nullopt},
        {"ann @example.com", std::nullopt},
        {"a@b@c.com", std::nullopt},
        {"Unit 4B", E{E::Kind::name, QStringLiteral("Unit 4B")}},
        {"Zoë", E{E::Kind::name, QStringLiteral("Zoë")}},
        {"(415) 555-0100", E{E::Kind::phone, QStringLiteral("+14155550100")}},
        {"555-01", std::nullopt},
        {"--", E{E::Kind::name, QStringLiteral("--")}},
    };
    for (const auto& [typed, expected] : entries)
        EXPECT_EQ(E::classify(QString::fromUtf8(typed)), expected) << typed;
}

TEST(DocumentPeopleModel, LoadsSupersedeAndRefuse)
{
    PeopleFixture f;
    EXPECT_FALSE(f.model.canAdd()) << "nothing loaded yet";
    // Both loads are started before either is answered, and the older one is answered first, so
    // its result reaches a model that already waits for the newer one.
    auto first = f.model.load();
    auto second = f.model.load();
    ASSERT_EQ(f.held.calls->size(), 2u);
    f.held.at(0).snapshot = DocumentPeopleSnapshot{std::vector<DocumentPerson>{peoplePerson("old", QStringLiteral("Old"))}, true, false};
    f.held.at(0).answered = true;
    KestraneTestSupport::runTask(std::move(first));
    EXPECT_FALSE(f.model.snapshot()) << "the older answer is dropped";
    EXPECT_TRUE(f.model.loading()) << "the newer load still runs";
    f.held.at(1).snapshot = DocumentPeopleSnapshot{std::vector<DocumentPerson>{}, true, true};
    f.held.at(1).answered = true;
    KestraneTestSupport::runTask(std::move(second));
    EXPECT_FALSE(f.model.loading());
    // An empty list still counts as loaded, so adding is allowed; before the first load it was
    // not.
    EXPECT_TRUE(f.model.snapshot()->people->empty());
    EXPECT_TRUE(f.model.canAdd());

    // A failure shows its sentence and keeps the list; it blocks adding.
    auto failing = f.model.load();
    f.held.at(2).error = std::make_exception_ptr(std::runtime_error("down"));
    f.held.at(2).answered = true;
    KestraneTestSupport::runTask(std::move(failing));
    EXPECT_EQ(f.model.error(), "Couldn’t load attendees. Connect and try again.");
    EXPECT_TRUE(f.model.snapshot());
    EXPECT_FALSE(f.model.canAdd());

    // A cancellation and a page that moved on leave no message.
    std::stop_source cancelled;
    auto stopped = f.model.load(cancelled.get_token());
    // Starting a load clears the message of the failed one. The same check after the task ends
    // then shows that the stopped load set none.
    EXPECT_EQ(f.model.error(), std::nullopt);
    cancelled.request_stop();
    f.held.at(3).error = std::make_exception_ptr(std::runtime_error("late"));
    f.held.at(3).answered = true;
    KestraneTestSupport::runTask(std::move(stopped));
    EXPECT_EQ(f.model.error(), std::nullopt);

    // Without a document id nothing is sent. This model shares the client, so the count of four
    // (two loads, the failed one and the stopped one) would reveal a call.
    DocumentPeopleModel without(std::nullopt, f.held.client(), [] { return true; });
    KestraneTestSupport::runTask(without.load());
    EXPECT_FALSE(without.loading());
    EXPECT_EQ(f.held.calls->size(), 4u);

    f.loadList({}, false);
    EXPECT_FALSE(f.model.canAdd()) << "read-only list";
    // An editable list makes adding possible again, so the refusal that follows can come only from
    // current.
    f.loadList({});
    f.current = false;
    EXPECT_FALSE(f.model.canAdd()) << "the page moved on";
}

TEST(DocumentPeopleModel, AddsAndRemoves)
{
    PeopleFixture f;
    // p1 is listed twice on purpose: adding must leave both entries alone, and removing must take
    // both.
    f.loadList({peoplePerson("me", QStringLiteral("Me"), std::nullopt, std::nullopt, true), peoplePerson("p1", QStringLiteral("Ann")),
                peoplePerson("p2", QStringLiteral("Bo")), peoplePerson("p1", QStringLiteral("Ann again"))});
    const std::size_t before = f.held.calls->size();
    EXPECT_FALSE(KestraneTestSupport::runTask(f.model.add(QStringLiteral(" "), QStringLiteral("\n"), QString())));
    EXPECT_EQ(f.held.calls->size(), before) << "blank fields send nothing";

    // Fields are trimmed, an empty one is sent as absent, and the phone goes out normalised.
    auto adding = f.model.add(QStringLiteral(" Cy "), QString(), QStringLiteral("(415) 555-0100"));
    EXPECT_TRUE(f.model.saving());
    EXPECT_FALSE(f.model.canAdd());
    auto& add = f.held.at(before);
    EXPECT_EQ(add.name, "Cy");
    EXPECT_EQ(add.email, std::nullopt);
    EXPECT_EQ(add.phone, "+14155550100");
    // A load while saving does nothing.
    KestraneTestSupport::runTask(f.model.load());
    EXPECT_EQ(f.held.calls->size(), before + 1);
    // The answer carries an id already listed. From me, p1, p2, p1 the old p2 is taken out and the
    // new one appended, which gives me, p1, p1, p2.
    add.person = peoplePerson("p2", QStringLiteral("Bo Cy"));
    add.answered = true;
    EXPECT_TRUE(KestraneTestSupport::runTask(std::move(adding)));
    EXPECT_FALSE(f.model.saving());
    QStringList ids;
    for (const DocumentPerson& person : *f.model.snapshot()->people)
        ids << person.personId;
    EXPECT_EQ(ids, (QStringList{"me", "p1", "p1", "p2"})) << "a listed person moves to the end";

    // The address is trimmed but keeps its capitals here, unlike in classify(), which lowers them.
    auto typed = f.model.add(QString(), QStringLiteral(" Ann@Example.com "), QStringLiteral("555-01"));
    EXPECT_EQ(f.held.at(before + 1).email, "Ann@Example.com");
    EXPECT_EQ(f.held.at(before + 1).phone, "555-01") << "kept as typed when it cannot be normalised";
    f.held.at(before + 1).error = std::make_exception_ptr(std::runtime_error("no"));
    f.held.at(before + 1).answered = true;
    EXPECT_FALSE(KestraneTestSupport::runTask(std::move(typed)));
    EXPECT_EQ(f.model.error(), "Couldn’t save this attendee. Your entry is still here. Refresh and try again.");
    // Loads the same four people again, which clears the message left by the failed add.
    f.loadList(*f.model.snapshot()->people);

    // The first person is marked as self. Nothing answers a call here, so the refusal has to come
    // without asking the client.
    EXPECT_FALSE(KestraneTestSupport::runTask(f.model.remove((*f.model.snapshot()->people)[0]))) << "not oneself";
    const std::size_t removeAt = f.held.calls->size();
    auto removing = f.model.remove(peoplePerson("p1", QStringLiteral("Ann")));
    EXPECT_EQ(f.held.at(removeAt).name, "p1");
    f.held.at(removeAt).answered = true;
    EXPECT_TRUE(KestraneTestSupport::runTask(std::move(removing)));
    EXPECT_EQ(f.model.snapshot()->people->size(), 2u) << "both entries of p1 go";

    // An answer for a page that moved on changes nothing but ends saving.
    auto late = f.model.remove(peoplePerson("p2", QStringLiteral("Bo")));
    // The page moves on after the call is sent, so the failure arrives for a page no longer shown.
    // The list stays at me and p2.
    f.current = false;
    f.held.at(removeAt + 1).error = std::make_exception_ptr(std::runtime_error("late"));
    f.held.at(removeAt + 1).answered = true;
    EXPECT_FALSE(KestraneTestSupport::runTask(std::move(late)));
    EXPECT_FALSE(f.model.saving());
    EXPECT_EQ(f.model.error(), std::nullopt);
    EXPECT_EQ(f.model.snapshot()->people->size(), 2u);
}

TEST(DocumentPeopleModel, Matching)
{
    PeopleFixture f;
    f.loadList({peoplePerson("me", QStringLiteral("Me"), QStringLiteral("me@x.com"), std::nullopt, true),
                peoplePerson("p1", QStringLiteral(" Ann "), QStringLiteral("Ann@X.com"), QStringLiteral("(415) 555-0100")),
                peoplePerson("p2", QStringLiteral("Bo"), QStringLiteral(" bo@x.com"))});
    struct Case {
        std::optional<QString> name, email, phone;
        bool attending;
        std::optional<QString> attendee;
    };
    // A given email decides alone: a matching name does not help when the address differs. An
    // empty email counts as not given, so the phone is tried, and both sides are normalised to
    // +14155550100. The typed address is trimmed and compared without regard to case, but Bo's
    // stored address keeps its leading blank and is not found. The user's own entry counts as
    // attending, yet attendee() does not return it.
    const std::vector<Case> cases{
        {std::nullopt, QStringLiteral("  ANN@x.com "), std::nullopt, true, QStringLiteral("p1")},
        {std::nullopt, QStringLiteral("bo@x.com"), std::nullopt, false, std::nullopt},
        {QStringLiteral("Ann"), QStringLiteral("other@x.com"), std::nullopt, false, std::nullopt},
        {QStringLiteral(" ann "), std::nullopt, std::nullopt, true, QStringLiteral("p1")},
        {QStringLiteral("x"), QString(), QStringLiteral("+1 415 555 0100"), true, QStringLiteral("p1")},
        {std::nullopt, QStringLiteral("me@x.com"), std::nullopt, true, std::nullopt},
        {QStringLiteral(""), std::nullopt, std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.model.isAttending(c.name, c.email, c.phone), c.attending);
        const auto found = f.model.attendee(c.name, c.email, c.phone);
        EXPECT_EQ(found ? std::optional<QString>(found->personId) : std::nullopt, c.attendee);
    }
}
