#pragma once
// A strict reader of the INI form the catalogue files use: sections in file order, each key
// once per section, `=` or `:`, case-sensitive keys, indented continuation lines, whole-line
// `#`/`;` comments, a DEFAULT section that fills missing keys, no interpolation.

#include <QByteArray>
#include <QString>
#include <map>
#include <stdexcept>
#include <vector>

namespace orvalis {

class IniFormatError : public std::runtime_error {
public:
    IniFormatError(int line, const QString& problem)
        : std::runtime_error(problem.toStdString()), line(line), problem(problem) {}
    int line;
    QString problem;
};

struct IniSection {
    QString name;
    int line = 0;                    // where its header stands
    std::map<QString, QString> keys; // DEFAULT's keys already merged in
};

// Sections other than DEFAULT, in file order. Throws IniFormatError.
std::vector<IniSection> parse_ini(const QByteArray& content);

} // namespace orvalis
