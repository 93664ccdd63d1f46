#pragma once

#include "core/bloc/bloc.h"
#include "presentation/blocs/usage_events.h"
#include "presentation/blocs/usage_state.h"

namespace orvanto {

class ObjectBoxStore;

// Sums the stored cost estimates by provider, model and day. The store must outlive the
// controller.
class UsageBloc : public Bloc<UsageState>
{
public:
    explicit UsageBloc(ObjectBoxStore &store, QObject *parent = nullptr);
    ~UsageBloc() override;

private:
    QCoro::Task<> onLoadUsage(LoadUsage event);

    ObjectBoxStore &m_store;
};

} // namespace orvanto
