/*
 * Reads a field definition from JSON, checks that it is usable for its kind, and writes it back.
 * fromJSON decodes the fields, clears a default option that cannot apply, then runs the rules of
 * the kind, where a broken rule throws a contract error naming the failed check. toJSON does not
 * repeat those checks, so a definition put together in code is written as it stands.
 */
#include <KestraneDocuments/DocumentModels/DocumentDefinition.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>
#include <KestraneDocuments/DocumentModels/RecordCoding.h>

#include <QSet>

#include <cmath>

namespace KestraneDocuments {

using namespace KestraneFoundation;

namespace {

auto definitionFields()
{
    using D = DocumentDefinition;
    // Reading and writing share this list, so a member left out of it is neither read nor written.
    return std::tuple{
        field("type", &D::type),
        field("required", &D::required),
        field("allowsNotApplicable", &D::allowsNotApplicable),
        field("instructions", &D::instructions),
        field("format", &D::format),
        field("maxLength", &D::maxLength),
        field("options", &D::options),
        field("unit", &D::unit),
        field("minimum", &D::minimum),
        field("maximum", &D::maximum),
        field("referenceKind", &D::referenceKind),
        field("resolverKey", &D::resolverKey),
        field("defaultOptionId", &D::defaultOptionId),
        field("maxCount", &D::maxCount),
        field("columns", &D::columns),
        field("minRows", &D::minRows),
        field("maxRows", &D::maxRows),
    };
}

// A default choice only means something for a single select that offers it.
void normaliseDefaultOption(DocumentDefinition& d)
{
    if (!d.defaultOptionId)
        return;
    // A default that cannot apply is cleared, not refused: "c" among the options "a" and "b" loads
    // as no default. newRowValue() depends on this, since it does not look at the options.
    bool offered = false;
    if (d.type == DocumentComponentKind::singleSelect && d.options) {
        for (const auto& option : *d.options) {
            if (option.id == *d.defaultOptionId) {
                offered = true;
                break;
            }
        }
    }
    if (!offered)
        d.defaultOptionId.reset();
}

void checkOptions(const DocumentDefinition& d)
{
    if (!d.options)
        throwContractInvalid("options");
    // An empty list passes only with a resolver key; a missing list fails even with one.
    if (d.options->empty() && !d.resolverKey)
        throwContractInvalid("options");
    // Ids must be unique because an answer stores the id alone; labels may repeat.
    QSet<QString> ids;
    for (const auto& option : *d.options) {
        if (option.id.isEmpty() || option.label.isEmpty())
            throwContractInvalid("options");
        if (ids.contains(option.id))
            throwContractInvalid("options");
        ids.insert(option.id);
    }
}

void checkRange(const DocumentDefinition& d)
{
    // Finiteness comes first because comparisons with NaN are false, so a NaN limit would slip
    // through the range test. Equal limits pass, and either one may be missing.
    if (d.minimum && !std::isfinite(*d.minimum))
        throwContractInvalid("minimum");
    if (d.maximum && !std::isfinite(*d.maximum))
        throwContractInvalid("maximum");
    if (d.minimum && d.maximum && *d.minimum > *d.maximum)
        throwContractInvalid("range");
}

void checkColumns(const DocumentDefinition& d)
{
    if (!d.columns || d.columns->empty())
        throwContractInvalid("columns");
    QSet<QString> keys;
    for (const auto& column : *d.columns) {
        // Keys must be present and unique, because cells name their column by key and a lookup
        // takes the first match.
        if (column.key.isEmpty() || isGroup(column.definition.type))
            throwContractInvalid("columns");
        if (keys.contains(column.key))
            throwContractInvalid("columns");
        keys.insert(column.key);
    }
    // Both row limits are required, and their presence is tested before they are dereferenced. 0
    // and 0 pass; 3 and 2 do not.
    if (!d.minRows || !d.maxRows || *d.minRows < 0 || *d.maxRows < *d.minRows)
        throwContractInvalid("columns");
}

void checkKindRules(const DocumentDefinition& d)
{
    // Each kind looks only at the fields it needs, so a stray one, such as a unit on a note,
    // passes without an error.
    switch (d.type) {
    case DocumentComponentKind::note:
        if (!d.format || !d.maxLength || *d.maxLength <= 0)
            throwContractInvalid("note_definition");
        break;
    case DocumentComponentKind::checkbox:
        break;
    case DocumentComponentKind::singleSelect:
    case DocumentComponentKind::multiSelect:
        checkOptions(d);
        break;
    case DocumentComponentKind::integer:
    case DocumentComponentKind::decimal:
        checkRange(d);
        break;
    case DocumentComponentKind::date:
    case DocumentComponentKind::datetime:
        if (d.unit)
            throwContractInvalid("date_unit");
        break;
    case DocumentComponentKind::duration:
        if (!d.unit || (*d.unit != u"seconds" && *d.unit != u"minutes" && *d.unit != u"hours"))
            throwContractInvalid("duration_unit");
        break;
    case DocumentComponentKind::reference:
        if (!d.referenceKind)
            throwContractInvalid("reference_kind");
        break;
    case DocumentComponentKind::attachments:
        if (!d.maxCount || *d.maxCount <= 0)
            throwContractInvalid("max_count");
        break;
    case DocumentComponentKind::table:
    case DocumentComponentKind::repeatableGroup:
        checkColumns(d);
        break;
    }
}

} // namespace

DocumentValue DocumentDefinition::newRowValue() const
{
    // The answer is the option's id, not its label. In a definition read from JSON, a default that
    // is still set belongs to a single select that offers it, so no further check is made.
    if (defaultOptionId)
        return DocumentValue{DocumentValueState::answered, DocumentJSON::fromString(*defaultOptionId)};
    return DocumentValue::unanswered;
}

DocumentDefinition DocumentDefinition::fromJSON(const Json& json, const JSONPath& path)
{
    auto definition = decodeRecordFields<DocumentDefinition>(json, path, definitionFields());
    normaliseDefaultOption(definition);
    checkKindRules(definition);
    return definition;
}

Json DocumentDefinition::toJSON() const
{
    return encodeRecordFields(*this, definitionFields());
}

} // namespace KestraneDocuments
