#include "core/xls_writer.h"

#include "core/biff_workbook.h"

#include <QSaveFile>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>
#include <mutex>

namespace orvalis {
namespace {

// The compound-file container around the Workbook stream, built in memory. Every
// output is closed before it is released; libgsf reports a failed close through the
// output's error as well as through the result, so both are checked.
class CompoundFile {
public:
    CompoundFile()
    {
        static std::once_flag once;
        std::call_once(once, [] { gsf_init(); });
        sink_ = gsf_output_memory_new();
        container_ = sink_ ? gsf_outfile_msole_new(sink_) : nullptr;
        stream_ = container_ ? gsf_outfile_new_child(container_, "Workbook", FALSE) : nullptr;
    }

    ~CompoundFile()
    {
        if (sink_ && !gsf_output_is_closed(sink_))
            gsf_output_set_error(sink_, 0, "workbook abandoned");
        for (GsfOutput* output : {stream_, GSF_OUTPUT(container_), sink_}) {
            if (!output)
                continue;
            if (!gsf_output_is_closed(output))
                gsf_output_close(output);
            g_object_unref(output);
        }
    }

    CompoundFile(const CompoundFile&) = delete;
    CompoundFile& operator=(const CompoundFile&) = delete;

    QByteArray build(const QByteArray& workbook)
    {
        if (!stream_)
            throw XlsError("cannot create the workbook container");
        if (!gsf_output_write(stream_, gsize(workbook.size()), reinterpret_cast<const guint8*>(workbook.constData())))
            fail(stream_);
        // A stream under 4,096 bytes would go to the compound file's mini stream, which
        // some readers mishandle; zeros after the last EOF record keep it in full sectors.
        if (workbook.size() < MINI_STREAM_CUTOFF) {
            const QByteArray padding(MINI_STREAM_CUTOFF - workbook.size(), '\0');
            if (!gsf_output_write(stream_, gsize(padding.size()), reinterpret_cast<const guint8*>(padding.constData())))
                fail(stream_);
        }
        close(stream_);
        // Closing the container closes the sink it wraps.
        close(GSF_OUTPUT(container_));
        if (!gsf_output_is_closed(sink_))
            close(sink_);
        if (gsf_output_error(sink_))
            fail(sink_);
        const gsf_off_t size = gsf_output_size(sink_);
        return QByteArray(reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink_))),
                          qsizetype(size));
    }

private:
    static constexpr qsizetype MINI_STREAM_CUTOFF = 4096;

    [[noreturn]] static void fail(GsfOutput* output)
    {
        const GError* error = gsf_output_error(output);
        throw XlsError(QStringLiteral("cannot build the workbook container: %1")
                           .arg(error && error->message ? QString::fromUtf8(error->message)
                                                        : QStringLiteral("write failed")));
    }

    static void close(GsfOutput* output)
    {
        if (!gsf_output_close(output) || gsf_output_error(output))
            fail(output);
    }

    GsfOutput* sink_ = nullptr;
    GsfOutfile* container_ = nullptr;
    GsfOutput* stream_ = nullptr;
};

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

void export_xls(const QString& path, const QStringList& headers, const QList<QStringList>& rows)
{
    const QByteArray workbook = biff_workbook(headers, rows);
    QByteArray bytes;
    {
        CompoundFile container;
        bytes = container.build(workbook);
    }
    save(path, bytes);
}

} // namespace orvalis
