#pragma once
// What the central database holds, read back for the office: every instrument of every
// station, and one instrument's named sets and values written into a file of the page's own
// shape, so the data browser shows them with the same table, statistics, charts, exports and
// report as the instrument's own file. The reader lives on a thread of its own with its own
// connection, and listens for the server's word that changes arrived, so what is shown follows
// the stations without the window ever waiting for the server.

#include "central/central_settings.h"
#include "config/workflow.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class QThread;
class QTimer;

namespace orvalis {

struct CentralInstrument {
    QString serial_number;
    Workflow workflow = Workflow::Coating;
    int stations = 0;   // the stations its changes came from
    int named_sets = 0; // as named now, one per name over the stations
    qint64 values = 0;  // not deleted
    std::optional<QDateTime> last_value; // when the newest of them was stored
    friend bool operator==(const CentralInstrument&, const CentralInstrument&) = default;
};

// Every instrument the stations sent changes for, by serial number.
QList<CentralInstrument> central_instruments(QSqlDatabase& server);

// Writes the instrument's named sets and values, over every station, into `path` (made in the
// page's shape when missing), replacing what it held, in one transaction: a reader of the file
// sees the old copy or the new one. Named sets by their present name, a name from several
// stations once, in the order first made; values in the order they were stored. Throws
// CentralError (the server) or DatabaseError (the file).
void write_central_copy(QSqlDatabase& server, const QString& serial_number, Workflow workflow, const QString& path);

// The reader on its thread. Its slots are called queued (through CentralViewThread).
class CentralViewer : public QObject {
    Q_OBJECT
public:
    CentralViewer(const CentralSettings& settings, const std::atomic_bool& stop);
    ~CentralViewer() override;

public slots:
    void set_password(const QString& password);
    // Lists the instruments now, and again whenever changes arrive.
    void list();
    // Keeps a copy of this instrument at `path`, written now and again when its changes arrive.
    void follow(const QString& serial_number, orvalis::Workflow workflow, const QString& path);

signals:
    void listed(const QList<orvalis::CentralInstrument>& instruments);
    // The copy at `path` holds what the server had just now.
    void copied(const QString& serial_number, const QString& path);
    // The server could not be read; `password` when it asks for one.
    void failed(const QString& error, bool password);

private:
    bool ensure_connected();
    void changes_arrived(const QString& serial_numbers);
    void refresh();
    void lost(const QString& error, bool password);

    CentralSettings settings_;
    const std::atomic_bool& stop_;
    QString password_;
    QString connection_name_;
    QSqlDatabase server_;
    QTimer* settle_ = nullptr; // gathers a burst of notifications into one read
    QTimer* retry_ = nullptr;
    bool list_wanted_ = false;
    QString serial_;
    Workflow workflow_ = Workflow::Coating;
    QString path_;
    bool copy_wanted_ = false;
};

// Starts a CentralViewer on its own thread; stopping returns within the connection time-out.
class CentralViewThread {
public:
    explicit CentralViewThread(const CentralSettings& settings);
    ~CentralViewThread();
    CentralViewThread(const CentralViewThread&) = delete;
    CentralViewThread& operator=(const CentralViewThread&) = delete;

    void start();
    void stop();
    void set_password(const QString& password);
    void list();
    void follow(const QString& serial_number, Workflow workflow, const QString& path);
    // For connecting to its signals; lives on the reader's thread.
    CentralViewer* viewer() const { return viewer_; }

private:
    std::atomic_bool stop_{false};
    std::unique_ptr<QThread> thread_;
    CentralViewer* viewer_ = nullptr;
};

} // namespace orvalis

Q_DECLARE_METATYPE(orvalis::CentralInstrument)
