#pragma once

#include <QString>

namespace KestraneDocuments {

// An identifier as one path segment: letters, digits and @ ! $ & ' ( ) * + , -
// . : = _ ~ stay; every other byte of its UTF-8 form becomes %XX (upper-case
// hex), "/" included. Always encodes: a lone surrogate, which has no UTF-8
// form, goes out as the three bytes of its code unit rather than leaving the
// segment empty or raw. An empty identifier, "." and "..", which no encoding
// keeps one segment of their own, fail with DocumentContractError
// invalid("path_segment").
QString percentEncodedPathSegment(const QString& identifier);

// A query name or value: letters, digits and - . _ ~ ! $ ' ( ) * , ; : @ / ?
// stay; every other byte of its UTF-8 form becomes %XX, "+", "&" and "="
// included, so a cursor reaches the service exactly as it was sent.
QString percentEncodedQueryComponent(const QString& value);

// "/api/v4/artifacts/" followed by the encoded artifact identifier.
QString artifactServicePath(const QString& artifactId);

} // namespace KestraneDocuments
