#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvanto {

// The two addresses of the settings page's about block. They are settings of ours:
// ORVANTO_GITHUB_URL and ORVANTO_WEBSITE_URL override the defaults.
class AboutLinks : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString githubUrl READ githubUrl CONSTANT)
    Q_PROPERTY(QString websiteUrl READ websiteUrl CONSTANT)

public:
    using QObject::QObject;

    [[nodiscard]] static QString githubUrl();
    [[nodiscard]] static QString websiteUrl();
    // Only a well-formed web address goes to the system browser.
    [[nodiscard]] Q_INVOKABLE static bool canOpen(const QString &address);
};

} // namespace orvanto
