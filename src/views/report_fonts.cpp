/*
 * Picks report fonts whose drawn text reads back as the same characters. GlyphReadings builds,
 * once per raw font, a table from each glyph to the lowest code point that maps to it. read_back
 * lays a text out on one line, reads each glyph through that table and puts the characters back in
 * left-to-right order. texts_read_back runs this on the regular and bold forms of a font, and
 * report_families tries each installed Latin and Chinese pair in list order until one passes.
 */
#include "views/report_fonts.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>

namespace orvalis {

const QStringList& report_latin_families()
{
    static const QStringList families = {QStringLiteral("DejaVu Sans"), QStringLiteral("Segoe UI"),
                                         QStringLiteral("Arial"), QStringLiteral("Liberation Sans")};
    return families;
}

const QStringList& report_chinese_families()
{
    // Noto CJK draws 工日大小行方非页 and more with its radicals' glyphs; it stays last, for a
    // system that has nothing else.
    static const QStringList families = {
        QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Microsoft YaHei"),
        QStringLiteral("SimHei"),              QStringLiteral("DengXian"),          QStringLiteral("SimSun"),
        QStringLiteral("Noto Sans CJK SC"),    QStringLiteral("Source Han Sans SC")};
    return families;
}

const QHash<quint32, char16_t>& GlyphReadings::of(const QRawFont& font)
{
    // Family and style together form the key, so a bold face gets its own table. A table is built
    // once per key and kept in readings_ for every later call.
    const QString key = font.familyName() + QLatin1Char('|') + font.styleName();
    auto found = readings_.find(key);
    if (found != readings_.end())
        return *found;
    // Every code point below U+10000 but the surrogates, in ascending order, as the engine
    // walks them.
    QString all;
    all.reserve(0x10000 - 0x800);
    // The scan starts at 1, so U+0000 is never a reading. Lone surrogates are skipped, since they
    // are not characters on their own.
    for (char32_t code = 1; code < 0x10000; ++code) {
        if (code < 0xD800 || code > 0xDFFF)
            all.append(QChar(char16_t(code)));
    }
    const QList<quint32> glyphs = font.glyphIndexesForString(all);
    QHash<quint32, char16_t> readings;
    // The characters are scanned in ascending order, so the first code point stored for a glyph is
    // its lowest. Glyph 0, the missing glyph, is never stored.
    for (qsizetype k = 0; k < glyphs.size() && k < all.size(); ++k) {
        if (glyphs[k] != 0 && !readings.contains(glyphs[k]))
            readings.insert(glyphs[k], all[k].unicode());
    }
    return *readings_.insert(key, std::move(readings));
}

QString GlyphReadings::read_back(const QFont& font, const QString& text)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    // Runs come grouped by font, not in drawing order: the glyphs' positions give it back.
    QList<QPair<double, char16_t>> drawn;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QHash<quint32, char16_t>& readings = of(run.rawFont());
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype k = 0; k < glyphs.size() && k < positions.size(); ++k)
            drawn.append({positions[k].x(), readings.value(glyphs[k], 0)});
    }
    // A stable sort keeps glyphs that share an x position in their run order.
    std::stable_sort(drawn.begin(), drawn.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QString back;
    for (const auto& [x, code] : drawn) {
        // White space is dropped to match `expected` in texts_read_back, which strips it the same
        // way.
        if (code != 0 && !QChar(code).isSpace())
            back.append(QChar(code));
        else if (code == 0)
            back.append(QChar::ReplacementCharacter); // a glyph with no reading
    }
    return back;
}

QFont report_font(QFont font, const QStringList& families)
{
    if (!families.isEmpty())
        font.setFamilies(families);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

bool texts_read_back(GlyphReadings& readings, const QFont& font, const QStringList& texts)
{
    QFont bold = font;
    bold.setBold(true);
    for (const QString& text : texts) {
        QString expected = text;
        expected.removeIf([](QChar c) { return c.isSpace(); });
        // Bold is checked as well, because the bold face has its own cmap and may map glyphs
        // differently.
        for (const QFont& drawn : {font, bold}) {
            if (readings.read_back(drawn, text) != expected)
                return false;
        }
    }
    return true;
}

QStringList report_families(const QStringList& texts)
{
    const QStringList installed = QFontDatabase::families();
    QStringList latin;
    QStringList chinese;
    for (const QString& family : report_latin_families()) {
        if (installed.contains(family))
            latin << family;
    }
    for (const QString& family : report_chinese_families()) {
        if (installed.contains(family))
            chinese << family;
    }
    GlyphReadings readings;
    QStringList first;
    for (const QString& western : latin) {
        for (const QString& eastern : chinese) {
            const QStringList families{western, eastern};
            // Keeps the first installed pair, whether or not it passes, as the fallback.
            if (first.isEmpty())
                first = families;
            // One GlyphReadings serves every pair, so a family shared between pairs builds its
            // table only once.
            if (texts_read_back(readings, report_font(QFont(), families), texts))
                return families;
        }
    }
    if (first.isEmpty())
        return latin.isEmpty() ? chinese.mid(0, 1) : latin.mid(0, 1);
    return first;
}

} // namespace orvalis
