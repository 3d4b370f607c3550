/*
 * Turns URLs into JSON text and back, and decides whether a host is the local machine from its
 * text alone, with no name lookup.
 */
#include <KestraneDocuments/CaptureLifecycleModels/LifecycleURLCoding.h>

#include <QStringList>

namespace KestraneDocuments {

using KestraneFoundation::Json;
using KestraneFoundation::JSONPath;

Json LifecycleURLCoder::encode(const QUrl& url) const
{
    // Fully encoded text writes a blank in a path as %20, which the strict parse in decode
    // accepts.
    return url.toString(QUrl::FullyEncoded).toStdString();
}

QUrl LifecycleURLCoder::decode(const Json& json, const JSONPath& path) const
{
    if (!json.is_string())
        KestraneFoundation::throwJSONTypeMismatch(path, "URL string", json);
    const QString text = QString::fromStdString(json.get_ref<const std::string&>());
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        KestraneFoundation::throwJSONError(path, "malformed URL");
    return url;
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QUrl hands IPv6 hosts back without brackets and in compressed form.
    if (host == QLatin1String("::1"))
        return true;
    // Any address of 127.0.0.0/8, as four decimal octets.
    const QStringList octets = host.split(QLatin1Char('.'));
    // Split keeps empty pieces, so "127..0.1" has four and is refused in the loop below, while the
    // short form "127.1" has two and is refused here.
    if (octets.size() != 4)
        return false;
    for (const QString& octet : octets) {
        if (octet.isEmpty() || octet.size() > 3)
            return false;
        for (const QChar c : octet) {
            // toInt would accept a sign, as in "+12", so each character must be a plain digit.
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        if (octet.toInt() > 255)
            return false;
    }
    return octets.first().toInt() == 127;
}

} // namespace KestraneDocuments
