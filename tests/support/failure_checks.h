/*
 * Failure helpers for tests: `text_of` turns a carried exception into its message.
 * `QVERIFY_FAILS_WITH` runs a statement and compares the text of a caught error of the given kind
 * with the expected text. If nothing is thrown, the caught text stays empty, so the check fails
 * unless the expected text is empty. An error of another kind is not caught and leaves the macro.
 */
#pragma once
#include "comm/communication_error.h"

#include <QString>
#include <QTest>

namespace orvalis::test {

// A carried failure's message.
inline QString text_of(const std::exception_ptr& failure)
{
    // The message comes back as a standard string and is read as UTF-8.
    return QString::fromStdString(failure_message(failure));
}

} // namespace orvalis::test

// Checks that `statement` fails with an error of `Kind` whose text is exactly `text`.
#define QVERIFY_FAILS_WITH(statement, Kind, text)                                                            \
    do {                                                                                                     \
        QString caught_;                                                                                     \
        try {                                                                                                \
            statement;                                                                                       \
        } catch (const Kind& error_) {                                                                       \
            caught_ = error_.what();                                                                         \
        }                                                                                                    \
        QCOMPARE(caught_, QString(text));                                                                    \
    } while (false)
