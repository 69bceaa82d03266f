#pragma once

#include <QString>
#include <QtGlobal>

// The tests' data folder (tests/data), named by CTest in TARVEX_TEST_DATA_DIR.
inline QString test_data_path(const QString& name)
{
    const QString dir = qEnvironmentVariable("TARVEX_TEST_DATA_DIR");
    if (dir.isEmpty())
        qFatal("TARVEX_TEST_DATA_DIR is not set: run the tests through ctest");
    return dir + QLatin1Char('/') + name;
}
