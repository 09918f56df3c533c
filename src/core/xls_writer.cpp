#include "core/xls_writer.h"

#include "core/biff_workbook.h"
#include "core/compound_file.h"

#include <QSaveFile>

namespace orvalis {
namespace {

// QSaveFile writes beside the target and renames only after every byte is on disk,
// so a failed save leaves no half-written workbook behind.
void save(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw XlsError(QStringLiteral("cannot create %1: %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw XlsError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace

void export_xls(const QString& path, const QStringList& headers, const QList<QStringList>& rows,
                const QList<XlsSheet>& more)
{
    QByteArray workbook = biff_workbook(headers, rows, more);
    // A stream under 4,096 bytes would belong in the container's mini stream, which some
    // readers mishandle; zeros after the last EOF record keep it a regular stream.
    if (workbook.size() < COMPOUND_MINI_STREAM_CUTOFF)
        workbook.append(COMPOUND_MINI_STREAM_CUTOFF - workbook.size(), '\0');
    QByteArray bytes;
    try {
        bytes = compound_file(QStringLiteral("Workbook"), workbook);
    } catch (const CompoundFileError& e) {
        throw XlsError(QStringLiteral("cannot build the workbook container: %1").arg(QString::fromUtf8(e.what())));
    }
    save(path, bytes);
}

} // namespace orvalis
