/*
 * Renders a CentralState as one status line in English or Chinese. central_state_text picks the
 * language, and each renderer switches on the phase, adding the queued count, the local time the
 * link went offline and the last error where that phase has them.
 */
#include "central/central_state.h"

#include <QLocale>

namespace orvalis {

namespace {

// Grouped thousands in English ("1,234"); Chinese writes the bare number.
QString count_text(qint64 count, bool chinese)
{
    // English groups thousands whatever the system locale is, so 1234 gives "1,234"; Chinese gets
    // "1234".
    return chinese ? QString::number(count) : QLocale(QLocale::English).toString(count);
}

QString english(const CentralState& state)
{
    const QString queued = count_text(state.queued, false);
    switch (state.phase) {
    case CentralState::Disabled:
        return QStringLiteral("Central database: not configured");
    case CentralState::Connecting:
        // A zero queue drops the count: with 0 queued this reads "connecting", with 3 queued
        // "connecting (3 queued)".
        return state.queued == 0 ? QStringLiteral("Central database: connecting")
                                 : QStringLiteral("Central database: connecting (%1 queued)").arg(queued);
    case CentralState::Online:
        return state.queued == 0 ? QStringLiteral("Central database: connected, nothing queued")
                                 : QStringLiteral("Central database: sending (%1 queued)").arg(queued);
    case CentralState::Offline: {
        // Without a valid offline_since the time is left out. With one, only hours and minutes of
        // local time appear, and a known error follows after a dash.
        QString text = state.offline_since.isValid()
            ? QStringLiteral("Central database: offline since %1, %2 queued")
                  .arg(state.offline_since.toLocalTime().toString(QStringLiteral("HH:mm")), queued)
            : QStringLiteral("Central database: offline, %1 queued").arg(queued);
        if (!state.error.isEmpty())
            text += QStringLiteral(" — ") + state.error;
        return text;
    }
    case CentralState::PasswordNeeded:
        return QStringLiteral("Central database: password needed, %1 queued").arg(queued);
    }
    // Reached only for a phase value outside the enum, which gives an empty string.
    return {};
}

QString chinese(const CentralState& state)
{
    const QString queued = count_text(state.queued, true);
    switch (state.phase) {
    case CentralState::Disabled:
        return QStringLiteral("中央数据库：未配置");
    case CentralState::Connecting:
        return state.queued == 0 ? QStringLiteral("中央数据库：正在连接")
                                 : QStringLiteral("中央数据库：正在连接（%1 条待发送）").arg(queued);
    case CentralState::Online:
        return state.queued == 0 ? QStringLiteral("中央数据库：已连接，无待发送")
                                 : QStringLiteral("中央数据库：正在发送（%1 条待发送）").arg(queued);
    case CentralState::Offline: {
        QString text = state.offline_since.isValid()
            ? QStringLiteral("中央数据库：自 %1 起离线，%2 条待发送")
                  .arg(state.offline_since.toLocalTime().toString(QStringLiteral("HH:mm")), queued)
            : QStringLiteral("中央数据库：离线，%1 条待发送").arg(queued);
        if (!state.error.isEmpty())
            text += QStringLiteral("——") + state.error;
        return text;
    }
    case CentralState::PasswordNeeded:
        return QStringLiteral("中央数据库：需要密码，%1 条待发送").arg(queued);
    }
    return {};
}

} // namespace

QString central_state_text(const CentralState& state, bool in_chinese)
{
    return in_chinese ? chinese(state) : english(state);
}

} // namespace orvalis
