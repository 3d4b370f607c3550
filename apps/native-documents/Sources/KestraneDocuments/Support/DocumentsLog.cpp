/*
 * Holds one logging category, built on first use and shared by later calls.
 */
#include <KestraneDocuments/Support/DocumentsLog.h>

namespace KestraneDocuments {

const QLoggingCategory& documentsLog()
{
    static const QLoggingCategory category("com.kestrane.document-cache");
    return category;
}

} // namespace KestraneDocuments
