#include "presentation/bridge/search_controller.h"

#include "presentation/blocs/search_bloc.h"
#include "presentation/bridge/app_services.h"

#include <QJSEngine>

namespace orvanto {

SearchController::SearchController(ObjectBoxStore *store, QObject *parent) : QObject(parent)
{
    if (!store)
        return;
    m_bloc = std::make_unique<SearchBloc>(*store);
    connect(m_bloc.get(), &BlocBase::stateChanged, this, &SearchController::applyState);
}

SearchController::~SearchController()
{
    if (m_bloc) {
        disconnect(m_bloc.get(), nullptr, this, nullptr);
        m_bloc->close();
    }
}

SearchController *SearchController::create(QQmlEngine *, QJSEngine *jsEngine)
{
    AppServices *services = AppServices::current();
    if (!services) {
        jsEngine->throwError(QStringLiteral("SearchController: the app's services are not set up"));
        return nullptr;
    }
    return new SearchController(&services->store());
}

QString SearchController::query() const
{
    return m_bloc ? m_bloc->state().query() : QString();
}

bool SearchController::searching() const
{
    return m_bloc && !m_bloc->state().isFinished();
}

bool SearchController::truncated() const
{
    return m_bloc && m_bloc->state().isTruncated();
}

void SearchController::search(const QString &text)
{
    if (m_bloc)
        m_bloc->add(SearchChats{text});
}

void SearchController::applyState()
{
    const SearchState &state = m_bloc->state();
    switch (state.change()) {
    case SearchState::Change::Started:
        m_results.clear();
        break;
    case SearchState::Change::HitsAdded:
        m_results.append(state.hits(), m_results.rowCount());
        break;
    case SearchState::Change::Finished:
    case SearchState::Change::Initial:
        break;
    }
    Q_EMIT stateChanged();
}

} // namespace orvanto
