#pragma once

#include <QString>
#include <QUrl>

namespace orvanto {

struct EndpointAddress
{
    QUrl url;      // the usable base address when `error` is empty
    QString error; // why the text is refused, for the person who typed it
};

// Reads a base address as a person types it. Takes http:// and https:// addresses with a host and
// no query or fragment; drops surrounding spaces, trailing slashes and one trailing "/v1" (servers
// often document their address with it, and the requests add it themselves). With a key, plain
// http:// is refused unless the host is this computer.
[[nodiscard]] EndpointAddress parseEndpointAddress(const QString &text, bool withKey);

} // namespace orvanto
