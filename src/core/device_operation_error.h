#pragma once
// A failure of a page operation that runs in the background, carried to the GUI thread
// with the text the operator reads in either language.

#include <QString>

#include <stdexcept>

namespace orvalis {

class DeviceOperationError : public std::runtime_error {
public:
    DeviceOperationError(const QString& chinese_text, const QString& english_text)
        : std::runtime_error(chinese_text.toStdString()), chinese(chinese_text), english(english_text)
    {
    }

    QString chinese;
    QString english;
};

} // namespace orvalis
