#include "presentation/bridge/data_folder_status.h"

#include "infrastructure/storage/objectbox_store.h"
#include "presentation/bridge/app_services.h"

#include <QDir>

namespace orvanto {

DataFolderStatus::DataFolderStatus(bool readOnly, QString folder, QObject *parent)
    : QObject(parent), m_readOnly(readOnly), m_folder(std::move(folder))
{ }

DataFolderStatus *DataFolderStatus::create(QQmlEngine *, QJSEngine *)
{
    const AppServices *services = AppServices::current();
    if (!services)
        return new DataFolderStatus(false, {});
    const ObjectBoxStore &store = services->store();
    return new DataFolderStatus(store.isReadOnly(), QDir::toNativeSeparators(store.directory()));
}

} // namespace orvanto
