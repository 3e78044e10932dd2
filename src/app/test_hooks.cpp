/*
 * Rereads the environment on every call and matches whole names, case and spaces included.
 */
#include "app/test_hooks.h"

#ifdef RADIO_TEST_HOOKS
#include <QByteArray>
#include <QList>

bool testFault(const char* name) {
    const QList<QByteArray> faults = qgetenv("RADIO_TEST_FAULT").split(',');
    return faults.contains(QByteArray(name));
}
#endif
