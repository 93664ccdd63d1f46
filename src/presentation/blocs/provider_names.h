#pragma once

#include <QHash>
#include <QString>

namespace orvanto {

class ObjectBoxStore;

// What a person reads for a provider: a custom endpoint by the name it was given, a built-in
// service by its id. Programs keep reading ids (JSON output, command-line options).
class ProviderNames
{
public:
    ProviderNames() = default;
    // The endpoints stored now. A store that cannot be read leaves every provider named by its id:
    // the names are for reading, and nothing may fail for want of one.
    [[nodiscard]] static ProviderNames fromStore(ObjectBoxStore &store);

    void add(const QString &providerId, const QString &name);
    // The endpoint's name; the id for a built-in service, an endpoint without a name or one that
    // was removed.
    [[nodiscard]] QString nameOf(const QString &providerId) const;

private:
    QHash<QString, QString> m_names;
};

} // namespace orvanto
