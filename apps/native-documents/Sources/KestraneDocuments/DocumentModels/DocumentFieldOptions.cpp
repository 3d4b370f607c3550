/*
 * Turns a chosen reference into the JSON object that a field stores.
 */
#include <KestraneDocuments/DocumentModels/DocumentFieldOptions.h>

namespace KestraneDocuments {

DocumentJSON DocumentReferenceOption::value() const
{
    // The label is stored beside the id because DocumentJSON::display() shows an object by its
    // "label".
    return DocumentJSON::fromObject({{QStringLiteral("id"), DocumentJSON::fromString(id)},
                                     {QStringLiteral("label"), DocumentJSON::fromString(label)},
                                     {QStringLiteral("kind"), DocumentJSON::fromString(QString::fromLatin1(
                                                                  KestraneFoundation::wireString(kind)))}});
}

} // namespace KestraneDocuments
