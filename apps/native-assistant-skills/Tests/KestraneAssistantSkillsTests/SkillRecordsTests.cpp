// Reading and writing skills and libraries, and the rules on them.
#include <KestraneAssistantSkills/AssistantSkills/AssistantSkill.h>
#include <KestraneAssistantSkills/AssistantSkills/SkillLibrary.h>

#include <KestraneFoundation/JSONCoding.h>

#include <gtest/gtest.h>

using KestraneAssistantSkills::AssistantSkill;
using KestraneAssistantSkills::SkillLibrary;
using KestraneFoundation::decodeJSONBytes;
using KestraneFoundation::encodeJSONBytes;
using KestraneFoundation::Json;
using KestraneFoundation::JSONDecodingError;
using KestraneFoundation::parseJSON;

namespace {

// Parses afresh on each call, so a test may erase or overwrite keys in its own copy. The key named
// extra is unknown to the skill type and has to be ignored when reading.
Json recordsSkillJSON()
{
    return parseJSON(std::string_view(R"({"id":"A","name":"Summary","command":"sum","description":"d",
        "prompt":"p","scope":"project","projectId":"P","revision":3,"canEdit":true,"invocation":"/project/sum",
        "extra":1})"));
}

// A personal skill at revision 1 with no project. The invocation is a parameter because it is
// stored text, not worked out from scope and command.
AssistantSkill recordsSkill(const QString& invocation = QStringLiteral("/sum"))
{
    return {QStringLiteral("A"), QStringLiteral("Summary"), QStringLiteral("sum"), {}, QStringLiteral("p"),
            QStringLiteral("personal"), std::nullopt, 1, true, invocation};
}

} // namespace

TEST(SkillRecords, ReadsAllFieldsAndWritesThemBack)
{
    const auto skill = KestraneFoundation::decodeJSON<AssistantSkill>(recordsSkillJSON());
    EXPECT_EQ(skill.projectId, QStringLiteral("P"));
    EXPECT_EQ(skill.revision, 3);
    EXPECT_TRUE(skill.canEdit);
    EXPECT_EQ(skill.invocation, "/project/sum");
    // Reading back what was written has to give an equal value, which catches a field that is read
    // but not written.
    EXPECT_EQ(KestraneFoundation::decodeJSONBytes<AssistantSkill>(encodeJSONBytes(skill)), skill);
}

TEST(SkillRecords, AbsentOrNullProjectIsLeftOutWhenWritten)
{
    // A missing key and an explicit null both read as no project. Writing has one form for that
    // state, the missing key.
    for (const bool writeNull : {false, true}) {
        Json json = recordsSkillJSON();
        if (writeNull)
            json["projectId"] = nullptr;
        else
            json.erase("projectId");
        const auto skill = KestraneFoundation::decodeJSON<AssistantSkill>(json);
        EXPECT_FALSE(skill.projectId.has_value());
        EXPECT_FALSE(parseJSON(encodeJSONBytes(skill)).contains("projectId"));
    }
}

TEST(SkillRecords, ABadRequiredFieldFailsTheWholeLibrary)
{
    // Apart from the first entry, each pair names a field and the bad value put in it. Values are
    // not converted: the text "3" is no revision, and the number 1 is no boolean.
    const std::vector<std::pair<const char*, Json>> cases{
        {"canEdit", Json()}, // removed below
        {"revision", nullptr},
        {"revision", "3"},
        {"canEdit", 1},
        {"invocation", nullptr},
        {"name", 5},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The index, not the value, marks the case that removes its key. A null value has to stay
        // usable as a case of its own.
        Json bad = recordsSkillJSON();
        if (i == 0)
            bad.erase(cases[i].first);
        else
            bad[cases[i].first] = cases[i].second;
        // A good skill stands beside the bad one, so the exception shows that the bad entry is not
        // just skipped.
        Json library = {{"skills", Json::array({recordsSkillJSON(), bad})}, {"projects", Json::array()}};
        EXPECT_THROW(decodeJSONBytes<SkillLibrary>(KestraneFoundation::serializeJSON(library)), JSONDecodingError)
            << "case " << i;
    }
}

TEST(SkillRecords, LibraryOptionalsAndProjects)
{
    // Both optional fields are missing here, and they must still be missing after writing.
    const auto bare = decodeJSONBytes<SkillLibrary>(R"({"skills":[],"projects":[{"id":"X","name":"Site"}]})");
    EXPECT_FALSE(bare.organizationId.has_value());
    EXPECT_FALSE(bare.defaultSkillIds.has_value());
    EXPECT_EQ(bare.projects, (std::vector<SkillLibrary::Project>{{QStringLiteral("X"), QStringLiteral("Site")}}));
    const auto written = parseJSON(encodeJSONBytes(bare));
    EXPECT_FALSE(written.contains("defaultSkillIds"));
    EXPECT_FALSE(written.contains("organizationId"));

    // An empty list of defaults is not the same as no list: the optional is filled and holds
    // nothing.
    const auto empty = decodeJSONBytes<SkillLibrary>(R"({"skills":[],"projects":[],"defaultSkillIds":[]})");
    ASSERT_TRUE(empty.defaultSkillIds.has_value());
    EXPECT_TRUE(empty.defaultSkillIds->empty());

    // Skills and projects are both required. A missing key fails, and null does not stand in for
    // an empty list.
    EXPECT_THROW(decodeJSONBytes<SkillLibrary>(R"({"skills":[]})"), JSONDecodingError);
    EXPECT_THROW(decodeJSONBytes<SkillLibrary>(R"({"skills":null,"projects":[]})"), JSONDecodingError);
}

TEST(SkillRecords, EqualityAndHashCoverEveryField)
{
    // The two variants differ from the original in one field each, so a comparison that left that
    // field out would fail here.
    const auto skill = recordsSkill();
    auto newer = skill;
    newer.revision = 2;
    auto locked = skill;
    locked.canEdit = false;
    EXPECT_NE(skill, newer);
    EXPECT_NE(skill, locked);
    EXPECT_EQ(qHash(skill), qHash(recordsSkill()));
    // Equality alone would allow two different skills to share a hash. This checks that the
    // revision does take part in it.
    EXPECT_NE(qHash(skill), qHash(newer));
}

TEST(SkillRecords, ScopeLabel)
{
    // Each word gets a capital and its other letters become lower case, so an unknown scope such
    // as "TEAM space" still gives a readable label. An empty scope gives an empty label.
    const std::vector<std::pair<QString, QString>> cases{{"personal", "Personal"},
                                                         {"project", "Project"},
                                                         {"organization", "Organization"},
                                                         {"TEAM space", "Team Space"},
                                                         {"", ""}};
    for (const auto& [scope, label] : cases) {
        auto skill = recordsSkill();
        skill.scope = scope;
        EXPECT_EQ(skill.scopeLabel(), label) << scope.toStdString();
    }
}

TEST(SkillRecords, InvocationOfDefaultSkills)
{
    // The two skills differ in id alone, so the results below depend on the id and not on the
    // command.
    auto skill = recordsSkill(QStringLiteral("/project/sum"));
    auto other = skill;
    other.id = QStringLiteral("B");
    SkillLibrary library;
    EXPECT_EQ(library.invocation(skill), "/project/sum");
    library.defaultSkillIds = std::vector<QString>{QStringLiteral("A")};
    // A default skill is invoked by its bare command, /sum, without the scope in front. Without a
    // list of defaults, or outside it, the stored invocation is used.
    EXPECT_EQ(library.invocation(skill), "/sum");
    EXPECT_EQ(library.invocation(other), "/project/sum");
}

TEST(SkillRecords, InsertingReplacesOnlyALeadingSlashToken)
{
    const auto skill = recordsSkill();
    // No invocation means the skill's own, /sum. A filled but empty one is used as given, so the
    // old token goes and nothing replaces it.
    struct Case {
        QString text;
        std::optional<QString> invocation;
        QString expected;
    };
    // Blanks before a leading slash are dropped with the token, and the one whitespace character
    // after it becomes a space. So "/su  please" keeps its second space, and a newline or tab
    // turns into a space. Text that does not start with a slash token is kept whole behind "/sum
    // ", including its own leading blanks and any later slash.
    const std::vector<Case> cases{
        {"", std::nullopt, "/sum "},
        {"  /su", std::nullopt, "/sum "},
        {"/su please", std::nullopt, "/sum please"},
        {"/su  please", std::nullopt, "/sum  please"},
        {"/su\nnext", std::nullopt, "/sum next"},
        {"\n /old\tx", std::nullopt, "/sum x"},
        {"hello /su", std::nullopt, "/sum hello /su"},
        {"  hello", std::nullopt, "/sum   hello"},
        {"/su rest", QString(), " rest"},
        {"/su rest", QStringLiteral("/project/sum"), "/project/sum rest"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(skill.inserting(c.text, c.invocation), c.expected) << c.text.toStdString();
}
