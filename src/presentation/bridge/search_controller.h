#pragma once

#include "presentation/bridge/search_result_model.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace orvanto {

class ObjectBoxStore;
class SearchBloc;

// The sidebar's search as QML sees it: a query in, results appended as the scan goes. Created
// by the QML engine on first lookup.
class SearchController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(orvanto::SearchResultModel *results READ results CONSTANT)
    Q_PROPERTY(QString query READ query NOTIFY stateChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY stateChanged)
    Q_PROPERTY(bool truncated READ truncated NOTIFY stateChanged)

public:
    explicit SearchController(ObjectBoxStore *store, QObject *parent = nullptr);
    ~SearchController() override;

    static SearchController *create(QQmlEngine *engine, QJSEngine *scriptEngine);

    [[nodiscard]] SearchResultModel *results() { return &m_results; }
    [[nodiscard]] QString query() const;
    [[nodiscard]] bool searching() const;
    [[nodiscard]] bool truncated() const;

    // Searches for the text (a blank text clears the results).
    Q_INVOKABLE void search(const QString &text);

Q_SIGNALS:
    void stateChanged();

private:
    void applyState();

    std::unique_ptr<SearchBloc> m_bloc;
    SearchResultModel m_results;
};

} // namespace orvanto
