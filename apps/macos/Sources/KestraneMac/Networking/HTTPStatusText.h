#pragma once

#include <QString>

namespace KestraneMac {

// The standard short description of an HTTP status (RFC 9110 and the common
// registered extensions), every word capitalised: 404 gives "Not Found". An
// unregistered status gives the name of its class ("Client Error").
QString standardHTTPStatusText(int statusCode);

} // namespace KestraneMac
