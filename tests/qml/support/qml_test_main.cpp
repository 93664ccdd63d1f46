/*
 * Starts the QML test program, with style and fonts prepared before a test loads.
 */
#include "qml_test_setup.h"

#include <QObject>
#include <QtQuickTest>

namespace {

class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable() { orvanto::test::prepareQmlApplication(); }
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(orvanto_qml, Setup)

#include "qml_test_main.moc"
