// A station's sender alone, for the test that kills it mid-batch: empties the outboxes of a
// folder into a central database and ends (status 0) once nothing is queued.
//   central_send_child HOST PORT DATABASE USER FOLDER [BATCH_ROWS]
// Each state it reaches is one line on standard output: "<phase> <queued>".

#include "central/outbox_sender.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

using namespace orvalis;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 6) {
        std::fprintf(stderr, "usage: central_send_child HOST PORT DATABASE USER FOLDER [BATCH_ROWS]\n");
        return 2;
    }
    CentralSettings settings;
    settings.host = arguments[1];
    settings.port = arguments[2].toInt();
    settings.database = arguments[3];
    settings.user = arguments[4];
    settings.sslmode = QStringLiteral("disable");
    const int batch = arguments.size() > 6 ? arguments[6].toInt() : OutboxSender::DEFAULT_BATCH_ROWS;

    OutboxSenderThread sender(settings, arguments[5], batch);
    QObject::connect(sender.sender(), &OutboxSender::state_changed, &app, [&app](const CentralState& state) {
        std::printf("%d %lld\n", int(state.phase), static_cast<long long>(state.queued));
        std::fflush(stdout);
        if (state.phase == CentralState::Online && state.queued == 0)
            app.quit();
        if (state.phase == CentralState::PasswordNeeded)
            app.exit(3);
    });
    sender.start();
    const int status = app.exec();
    sender.stop();
    return status;
}
