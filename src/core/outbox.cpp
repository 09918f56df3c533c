/*
 * Makes outbox identifiers and times: random identifiers, name-based ones for file rows, and the
 * current UTC time.
 */
#include "core/outbox.h"

#include <QDateTime>

namespace orvalis::outbox {

QString new_id()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString row_id(const QUuid& file_id, char what, qint64 key)
{
    // 'v' with key 42 gives the name "v42", which is hashed under the file's namespace.
    const QByteArray name = QByteArray(1, what) + QByteArray::number(key);
    return QUuid::createUuidV5(file_id, name).toString(QUuid::WithoutBraces);
}

QString now_text()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

} // namespace orvalis::outbox
