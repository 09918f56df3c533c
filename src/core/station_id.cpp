/*
 * Returns the station's UUID from a file in the given folder, making and writing it once when no
 * readable one is there. Concurrent callers race on an exclusive create: one writes, and the
 * others find the file present and poll read_id every 10 ms until the winner's text appears. A
 * failed write removes the file and throws, so a later call can try again.
 */
#include "core/station_id.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QUuid>

#include <stdexcept>

namespace orvalis {

namespace {

const QString FILE_NAME = QStringLiteral("station-id");

QString read_id(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // At most 64 bytes are read, enough for the UUID text and the newline written below, which
    // trimmed drops; text that is not a UUID gives an empty result, as a missing file does.
    const QUuid id = QUuid::fromString(QString::fromLatin1(file.read(64)).trimmed());
    return id.isNull() ? QString() : id.toString(QUuid::WithoutBraces);
}

} // namespace

QString station_id(const QString& folder)
{
    if (!QDir().mkpath(folder))
        throw std::runtime_error(QStringLiteral("cannot create folder %1").arg(QDir::toNativeSeparators(folder)).toStdString());
    const QString path = QDir(folder).filePath(FILE_NAME);
    // A maker that lost the race may read the file between its creation and its one write:
    // a few tries cover that moment.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (const QString id = read_id(path); !id.isEmpty())
            return id;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            const QByteArray text = id.toLatin1() + '\n';
            if (file.write(text) != text.size() || !file.flush()) {
                const QString cause = file.errorString();
                file.close();
                file.remove();
                throw std::runtime_error(
                    QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), cause).toStdString());
            }
            return id;
        }
        // NewOnly failing while no file exists means the folder refuses the file, not that another
        // maker won, so waiting would not help.
        if (!QFile::exists(path))
            throw std::runtime_error(QStringLiteral("cannot create %1: %2")
                                         .arg(QDir::toNativeSeparators(path), file.errorString())
                                         .toStdString());
        QThread::msleep(10);
    }
    throw std::runtime_error(
        QStringLiteral("%1 does not hold a station identifier").arg(QDir::toNativeSeparators(path)).toStdString());
}

} // namespace orvalis
