#pragma once
// A failure of the central database: connecting, a statement, a migration. what() is the
// server's own message (libpq's or PostgreSQL's text), passed on unchanged.

#include <QString>

#include <stdexcept>

namespace orvalis {

class CentralError : public std::runtime_error {
public:
    explicit CentralError(const QString& server_text, const QString& driver_text = QString());
    QString server_text() const { return server_text_; }
    QString driver_text() const { return driver_text_; }
    // libpq asked for a password it was not given, or the server refused the one given.
    bool password_needed() const;

private:
    QString server_text_;
    QString driver_text_;
};

// Whether a server or libpq text says a password is missing or wrong.
bool is_password_request(const QString& text);

} // namespace orvalis
