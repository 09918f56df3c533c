/*
 * Turns catalogue text into sections in two passes. The line loop builds raw sections, keeping
 * each value as a list of lines so that continuation and blank lines can be added later. Each
 * section is then flattened: DEFAULT's keys go in first, the section's own keys overwrite them,
 * and each value's lines are joined with newlines. `current` points at the section receiving keys
 * and `value` at the value a more indented line would extend. Every breach of the format throws
 * IniFormatError with the 1-based line, or 0 for text that is not UTF-8.
 */
#include "config/ini_reader.h"

#include <QSet>
#include <QStringDecoder>
#include <QStringList>
#include <optional>

namespace orvalis {

namespace {

const QString DEFAULT_SECTION = QStringLiteral("DEFAULT");

struct RawSection {
    QString name;
    int line = 0;
    std::map<QString, QStringList> keys; // a value's lines, continuation lines included
};

QString decode_utf8(const QByteArray& content)
{
    QByteArray bytes = content;
    // A leading byte-order mark is dropped so it does not become part of the first line.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // hasError after the call reports any invalid sequence, so text that is not UTF-8 is refused
    // rather than read with replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw IniFormatError(0, QStringLiteral("the text is not UTF-8"));
    return text;
}

int indent_of(const QString& line)
{
    int i = 0;
    // Any whitespace character counts one, a tab included.
    while (i < line.size() && line[i].isSpace())
        ++i;
    return i;
}

} // namespace

std::vector<IniSection> parse_ini(const QByteArray& content)
{
    const QString text = decode_utf8(content);
    // Each line's trailing \r is removed below, so CRLF and LF files read alike.
    QStringList lines = text.split(QLatin1Char('\n'));

    std::vector<RawSection> sections;
    // Looked up by hash: comparing each header with every earlier one made a large file
    // take minutes.
    QSet<QString> section_names;
    std::optional<RawSection> defaults;
    RawSection* current = nullptr;
    QStringList* value = nullptr; // the value that a continuation line would extend
    int value_indent = 0;
    int blank_lines = 0;          // blank lines inside a value count only if it continues

    for (int index = 0; index < lines.size(); ++index) {
        const int number = index + 1;
        QString line = lines[index];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        // Comment lines are skipped even inside a value and do not count as blank lines.
        if (trimmed.startsWith(QLatin1Char('#')) || trimmed.startsWith(QLatin1Char(';')))
            continue;
        if (trimmed.isEmpty()) {
            ++blank_lines;
            continue;
        }
        const int indent = indent_of(line);
        // A line continues the value only when it is indented more than its key line. Example:
        // after "k = a", the lines "", "  b" give "a\n\nb". Blank lines followed by a
        // non-continuation line are dropped when blank_lines is reset.
        if (value && indent > value_indent) {
            for (; blank_lines > 0; --blank_lines)
                value->append(QString());
            value->append(trimmed);
            continue;
        }
        blank_lines = 0;
        value = nullptr;

        if (trimmed.startsWith(QLatin1Char('['))) {
            if (!trimmed.endsWith(QLatin1Char(']')) || trimmed.size() < 3)
                throw IniFormatError(number, QStringLiteral("malformed section header"));
            const QString name = trimmed.mid(1, trimmed.size() - 2);
            // DEFAULT is tracked by `defaults` and other names by the hash set, so a repeat of
            // either is refused.
            const bool seen = (name == DEFAULT_SECTION && defaults) || section_names.contains(name);
            if (seen)
                throw IniFormatError(number, QStringLiteral("section [%1] repeated").arg(name));
            if (name == DEFAULT_SECTION) {
                defaults = RawSection{name, number, {}};
                current = &*defaults;
            } else {
                section_names.insert(name);
                sections.push_back(RawSection{name, number, {}});
                current = &sections.back();
            }
            continue;
        }

        if (!current)
            throw IniFormatError(number, QStringLiteral("line outside any section"));
        const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
        const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
        // Whichever separator comes first wins: "a:b=c" gives key "a" and value "b=c".
        qsizetype separator = equals < 0 ? colon : (colon < 0 ? equals : std::min(equals, colon));
        if (separator < 0)
            throw IniFormatError(number, QStringLiteral("line is neither a section, a key nor a comment"));
        const QString key = trimmed.left(separator).trimmed();
        if (key.isEmpty())
            throw IniFormatError(number, QStringLiteral("entry without a key"));
        if (current->keys.count(key))
            throw IniFormatError(number, QStringLiteral("key %1 repeated in section [%2]").arg(key, current->name));
        // The value is trimmed, and it may be empty.
        value = &(current->keys[key] = QStringList{trimmed.mid(separator + 1).trimmed()});
        value_indent = indent;
    }

    std::vector<IniSection> result;
    result.reserve(sections.size());
    auto joined = [](const QStringList& parts) { return parts.join(QLatin1Char('\n')); };
    for (const RawSection& raw : sections) {
        IniSection section{raw.name, raw.line, {}};
        // DEFAULT is merged only after all lines are read, so it applies to every section whether
        // it stands before or after them.
        if (defaults)
            for (const auto& [key, parts] : defaults->keys)
                section.keys[key] = joined(parts);
        for (const auto& [key, parts] : raw.keys)
            section.keys[key] = joined(parts);
        result.push_back(std::move(section));
    }
    return result;
}

} // namespace orvalis
