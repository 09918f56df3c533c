#include "central/central_error.h"

namespace orvalis {

CentralError::CentralError(const QString& server_text, const QString& driver_text)
    : std::runtime_error((server_text.isEmpty() ? driver_text : server_text).toStdString()),
      server_text_(server_text.isEmpty() ? driver_text : server_text),
      driver_text_(driver_text)
{
}

bool CentralError::password_needed() const
{
    return is_password_request(server_text_) || is_password_request(driver_text_);
}

bool is_password_request(const QString& text)
{
    // libpq's own words: no password at hand for a login that needs one, or one the server refused.
    return text.contains(QLatin1String("no password supplied"))
           || text.contains(QLatin1String("password authentication failed"));
}

} // namespace orvalis
