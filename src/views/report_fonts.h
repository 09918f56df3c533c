#pragma once
// Fonts for the report whose text a PDF reader gives back as drawn. Qt's PDF engine tells
// readers which character each embedded glyph stands for by the lowest code point the font maps
// to that glyph; a font that draws "大" and the Kangxi radical "⼤" with one glyph reads back as
// the radical, and a glyph the shaper took from elsewhere (a CJK font's digits) reads back as
// nothing. So the report picks, from lists of families, fonts in which its texts come back.

#include <QFont>
#include <QHash>
#include <QString>
#include <QStringList>

QT_BEGIN_NAMESPACE
class QRawFont;
QT_END_NAMESPACE

namespace orvalis {

// The families tried, in order: a Latin one for letters and digits, then one for Chinese.
// Debian's and Windows' own, by name.
const QStringList& report_latin_families();
const QStringList& report_chinese_families();

// Glyph → the lowest code point below U+10000 that a font maps to it: the reading the PDF
// engine writes for that glyph. Kept per font, as each is built from the whole cmap.
class GlyphReadings {
public:
    // The characters a PDF reader finds for `text` drawn on one line in `font`, in the order
    // drawn; white space left out (readers place spaces by the gaps).
    QString read_back(const QFont& font, const QString& text);

private:
    const QHash<quint32, char16_t>& of(const QRawFont& font);
    QHash<QString, QHash<quint32, char16_t>> readings_;
};

// `font` in the families (when any) and without ligatures: a ligature's glyph reads back as
// one compatibility character ("ﬂ" for "fl"), or as nothing.
QFont report_font(QFont font, const QStringList& families);

// True when every text drawn in `font` (and in its bold form) reads back as itself.
bool texts_read_back(GlyphReadings& readings, const QFont& font, const QStringList& texts);

// The first pair of installed families, a Latin one then a Chinese one, in which every text
// reads back, for QFont::setFamilies. When no pair does, the first installed pair (the texts
// still look right); empty when neither list has an installed family.
QStringList report_families(const QStringList& texts);

} // namespace orvalis
