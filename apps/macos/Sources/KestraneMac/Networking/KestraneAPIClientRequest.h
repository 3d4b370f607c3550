#pragma once

// The generic JSON call of KestraneAPIClient. Included by the sources that
// define endpoint operations; it brings the JSON coding with it.

#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneFoundation/JSONCoding.h>

namespace KestraneMac {

// Decodes an answer body; any failure, an empty body included, is invalidResponse.
template <class Response>
Response decodeAPIResponse(const QByteArray& data)
{
    try {
        return KestraneFoundation::decodeJSONBytes<Response>(data);
    } catch (const std::exception&) {
        throw KestraneAPIError::invalidResponse();
    }
}

template <class Response>
QCoro::Task<Response> KestraneAPIClient::request(QString path, QByteArray method, APIRequestOptions options)
{
    const QByteArray data = co_await requestData(std::move(path), std::move(method), std::nullopt, std::move(options));
    co_return decodeAPIResponse<Response>(data);
}

template <class Response, class Body>
QCoro::Task<Response> KestraneAPIClient::request(QString path, QByteArray method, Body body, APIRequestOptions options)
{
    QByteArray encoded = KestraneFoundation::encodeJSONBytes(body);
    const QByteArray data = co_await requestData(std::move(path), std::move(method), std::move(encoded), std::move(options));
    co_return decodeAPIResponse<Response>(data);
}

} // namespace KestraneMac
